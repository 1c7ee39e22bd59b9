// Decoding of the logger's record lines into time-stamped data lines, in place
// in the 128-byte reply line buffer.
#pragma once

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

// Clears the memory at the start of a pass; `year` is the year of Label15.
void StartDecodePass(DecoderMemory& m, int year);

// Decodes the NUL-terminated record in `line` (a buffer of 128 bytes) into its
// data line. Returns true when the pass has met an irregular record.
// Beyond the logger's own format: lower-case hex digits count as hex digits
// in every field; a missing digit (a short record, or no thousandths digit in
// millisecond mode) reads as 0; the year is printed with four digits, held
// to 0..9999, so the time stamp keeps its fixed positions.
bool DecodeRecord(char* line, DecoderMemory& m, int millisecondMode);

}  // namespace kova
