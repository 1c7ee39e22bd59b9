#include "protocol/firmware.h"

namespace kova {

void LoaderAnswers::LineSent() {
  inFlight_ = true;
  started_ = false;
  content_ = false;
  crHeld_ = false;
  refused_ = false;
}

bool LoaderAnswers::Feed(std::string_view bytes) {
  if (bytes.empty()) return false;
  // An answer whose read ended in a carriage return: a line feed first in
  // this read finishes it as its line end; anything else shows that the
  // carriage return was no line end (noise after a bare answer), and the
  // answer was complete. The bytes of this read answer nothing then.
  if (crHeld_) {
    crHeld_ = false;
    inFlight_ = false;
    if (bytes.front() == '\n') {
      lineEnds_ = true;
      stray_ += bytes.size() - 1;
    } else {
      stray_ += bytes.size();
    }
    return true;
  }
  size_t i = 0;
  // The rest of a bare answer: its line end arrives with the next read.
  if (tailOpen_ && !lineEnds_) {
    tailOpen_ = false;
    const size_t lf = bytes.find('\n');
    if (lf != std::string_view::npos) {
      lineEnds_ = true;
      stray_ += lf + 1;
      i = lf + 1;
    }
  }
  tailOpen_ = false;
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (!inFlight_) {
      ++stray_;
      continue;
    }
    started_ = true;
    if (c != '\r') content_ = true;
    if (c == '!') refused_ = true;
    if (c == '\n') {
      lineEnds_ = true;
      inFlight_ = false;
      // What follows in this read came before the next line went out.
      stray_ += bytes.size() - i - 1;
      return true;
    }
  }
  if (inFlight_ && started_ && !lineEnds_) {
    if (bytes.back() != '\r') {
      inFlight_ = false;
      tailOpen_ = true;
      return true;
    }
    crHeld_ = content_;
  }
  return false;
}

}  // namespace kova
