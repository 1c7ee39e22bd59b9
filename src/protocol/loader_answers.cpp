#include "protocol/firmware.h"

namespace kova {
namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Any ASCII byte but a letter, digit, blank or line end.
bool IsMark(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80 || IsLineEnd(c) || c == ' ' || c == '\t') return false;
  return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

}  // namespace

void LoaderAnswers::AfterPrompt(std::string_view with) {
  *this = LoaderAnswers{};
  Feed(with);
}

void LoaderAnswers::LineSent() {
  inFlight_ = true;
  started_ = false;
  refused_ = false;
}

bool LoaderAnswers::Feed(std::string_view bytes) {
  bool completed = false;
  auto complete = [&] {
    inFlight_ = false;
    completed = true;
  };
  for (const char c : bytes) {
    if (c == '\n' && afterCr_) {
      afterCr_ = false;  // the LF of a CR LF
      continue;
    }
    afterCr_ = false;
    if (IsLineEnd(c)) {
      afterCr_ = c == '\r';
      if (markEnd_) {
        markEnd_ = false;  // the line end of an answer that was whole at its mark
      } else if (inFlight_ && (started_ || bareAnswers_ != false)) {
        if (!refused_ && !bareAnswers_) bareAnswers_ = !started_;
        lines_ = true;
        complete();
      } else {
        ++stray_;  // no line awaits an answer, or idle noise of a loader that answers with text
      }
      continue;
    }
    markEnd_ = false;
    if (!inFlight_) {
      ++stray_;
      continue;
    }
    if (c == '!') refused_ = true;
    if (!started_ && !lines_ && IsMark(c)) {
      if (!refused_ && !bareAnswers_) bareAnswers_ = false;
      markEnd_ = true;
      complete();
      continue;
    }
    started_ = true;
  }
  return completed;
}

}  // namespace kova
