#include "protocol/record_decoder.h"

namespace kova {

void StartDecodePass(DecoderMemory& m, int year) {
  m = DecoderMemory{};
  m.RecordYear = year;
}

bool DecodeRecord(char* /*line*/, DecoderMemory& m, int /*millisecondMode*/) { return m.TimeInconsistent == 1; }

}  // namespace kova
