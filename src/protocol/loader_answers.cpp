#include "protocol/firmware.h"

namespace kova {

void LoaderAnswers::LineSent() {
  inFlight_ = true;
  started_ = false;
  refused_ = false;
}

bool LoaderAnswers::Feed(std::string_view bytes) {
  if (bytes.empty()) return false;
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
    if (c == '!') refused_ = true;
    if (c == '\n') {
      lineEnds_ = true;
      inFlight_ = false;
      // What follows in this read came before the next line went out.
      stray_ += bytes.size() - i - 1;
      return true;
    }
  }
  if (inFlight_ && started_ && !lineEnds_ && bytes.back() != '\r') {
    inFlight_ = false;
    tailOpen_ = true;
    return true;
  }
  return false;
}

}  // namespace kova
