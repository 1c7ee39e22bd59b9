// The loader's answers as the port's reader thread sees them during an
// upload: it frames them (LoaderAnswers), notes refusals and times, and the
// owner's thread reads what it noted.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "link/byte_link.h"
#include "protocol/firmware.h"

class UploadAnswerReader final : public ByteLink::PacedAnswers {
 public:
  using Clock = std::chrono::steady_clock;

  // What came with the loader's '#' (from the '#' on), before line 0 goes out.
  void AfterPrompt(std::string_view with);
  void LineSent(size_t index) override;
  bool Answered(std::string_view read) override;

  // Indices of the lines whose answer held a '!', in order.
  std::vector<size_t> Refusals() const;
  // When the line in flight went out.
  Clock::time_point LastLineSentAt() const;

 private:
  mutable std::mutex mu_;
  kova::LoaderAnswers answers_;
  size_t inFlight_ = 0;
  std::vector<size_t> refusals_;
  Clock::time_point sentAt_ = Clock::now();
};
