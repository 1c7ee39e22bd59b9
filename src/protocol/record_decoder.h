// Decoding of the logger's record lines into time-stamped data lines, in place
// in the 128-byte reply line buffer.
#pragma once

#include <string_view>

namespace kova {

// What the decoder remembers between the records of one pass.
struct DecoderMemory {
  int RecordYear = 0;
  int RecordMonth = 0;
  int PrevRecordMonth = 0;
  int YearCounter = 0;
  int PrevYearCounter = 0;
  int YearCarry = 0;
  int DateKey = 0;
  int TimeKey = 0;
  int PrevDateKey = 0;
  int PrevTimeKey = 0;
  int TimeInconsistent = 0;
};

// Clears the memory at the start of a pass; `year` is the start year of the status reply.
void StartDecodePass(DecoderMemory& m, int year);

// Decodes the NUL-terminated record in `line` (a buffer of 128 bytes) into its
// data line. Returns true when the pass has met an irregular record.
// Beyond the logger's own format: lower-case hex digits count as hex digits
// in every field; a missing digit (a short record, or no thousandths digit in
// millisecond mode) reads as 0; the year is printed with four digits, held
// to 0..9999, so the time stamp keeps its fixed positions.
// After the 16 digits: any character at 16 (a blank too) makes 16-17 the
// hundredths field and position 7 the tenths; any character at 18 makes
// 18-19 the fifth value. A field reads its leading hex digits (at most two),
// so a field of blanks reads 0.
bool DecodeRecord(char* line, DecoderMemory& m, int millisecondMode);

// The values of one data line, as the decoder prints them.
struct DataLineFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int hundredths = 0, thousandths = 0;
  int x = 0, y = 0, z = 0;
  int t = 0;               // integer part of the temperature, already corrected
  bool minusZero = false;  // b7 was -1: printed " -0." whatever t is
  char tenths = '0';
  int fifth = 0;           // printed only when not 0
};

// Prints the data line layout "%04d/%2d/%2d %2d:%2d:%2d.%2d%1d,%3d,%3d,%3d,%3d.%c"
// (" -0.%c" for minusZero, ",%2d" and the fifth value when it is not 0) into
// `out`, which holds at least kDataLineMax bytes, and returns its length.
// No terminator is written. The year must lie in 0..9999.
inline constexpr int kDataLineMax = 192;  // any int values fit
int PrintDataLine(char* out, const DataLineFields& f);

// A record line as the logger sends it: 16 hexadecimal digits (either case),
// then whatever the logger appends (hundredths, fifth value, thousandths,
// blanks). The decoder reads what follows by its own rules. Any other line
// that arrives during a download is not a record.
bool IsRecordLine(std::string_view line);

}  // namespace kova
