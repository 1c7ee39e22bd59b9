// The line to a logger as the exchange sees it: a numbered port that is
// opened and closed, bytes written, bytes taken as they arrive (announced by
// the bytes-available event, which runs on the exchange's thread and is
// never re-entered), a hang-up, and lines sent one per answer. TApdComPort
// is the real port; the emulator offers an in-memory one.
#pragma once

#include <QStringList>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

// Error texts of the layer, raised as KovaError by every link.
inline constexpr const char* kErrBadId = "ie_BadId - Specified comport doesn't exist";
inline constexpr const char* kErrOpen = "ie_Open - device already open";
inline constexpr const char* kErrNoComNumber = "The ComNumber property of the TApdComPort has not been set";
inline constexpr const char* kErrNotOpen = "ie_NOpen - device not open";
inline constexpr const char* kErrBufferEmpty = "Buffer is empty";
inline constexpr const char* kErrOutputTooSmall = "Output buffer too small for block";
inline constexpr const char* kErrPutBlock = "Failed to put entire block";

class ByteLink {
 public:
  virtual ~ByteLink() = default;

  virtual uint16_t ComNumber() const = 0;
  virtual void SetComNumber(uint16_t n) = 0;
  virtual bool Open() const = 0;
  // Opening a port without a number asks OnChoosePort; closing inside the
  // bytes-available event takes effect when the event returns.
  virtual void SetOpen(bool open) = 0;

  virtual void PutString(std::string_view s) = 0;
  virtual void PutChar(char c) = 0;
  virtual bool CharReady() = 0;
  virtual char GetChar() = 0;
  // Takes up to `max` waiting bytes in arrival order; 0 when none wait.
  virtual size_t GetBlock(char* dst, size_t max) = 0;
  virtual void FlushInBuffer() = 0;

  // Lines sent one per answer, answered where the answer is read. From
  // StartPacedLines until StopPacedLines (or a close), while lines before
  // `end` are left, what arrives goes to `answers` and is consumed there: no
  // event, nothing stored. When it completes the answer to the line in
  // flight, the next line goes out at once. When that line cannot go, the
  // bytes are delivered as usual and the handler sends the line itself with
  // SendNextPacedLine. Once every line has gone out, bytes are delivered as
  // usual. Each line goes out once and in order. `answers` must outlive the
  // pacing.
  class PacedAnswers {
   public:
    virtual ~PacedAnswers() = default;
    // lines[index] has gone out.
    virtual void LineSent(size_t index) = 0;
    // True when `read` completes the answer to the line in flight.
    virtual bool Answered(std::string_view read) = 0;
  };
  virtual void StartPacedLines(std::vector<std::string> lines, size_t end, PacedAnswers* answers) = 0;
  virtual void StopPacedLines() = 0;
  // Sends lines[next] and counts it; false (nothing sent) when no line
  // before `end` is left. Fails like PutString.
  virtual bool SendNextPacedLine() = 0;
  // True when a line is owed: its answer came but could not be answered.
  virtual bool PacedLineOwed() const = 0;
  // How many lines have gone out since StartPacedLines.
  virtual size_t PacedLinesSent() const = 0;

  // What PutString wrote since the port was last opened (the first
  // kWriteLogSize writes; ACKs to the logger's ENQ are not kept), and when it
  // last wrote anything.
  static constexpr size_t kWriteLogSize = 32;
  virtual const std::vector<std::string>& WrittenSinceOpen() const = 0;
  virtual std::chrono::steady_clock::time_point LastWriteTime() const = 0;

  // True when the line reported a hang-up (the logger was unplugged or the
  // other end closed) since the port was last opened.
  virtual bool HungUp() const = 0;

  // The bytes-available event: Count bytes wait.
  std::function<void(ByteLink* CP, uint16_t Count)> OnTriggerAvail;
  // Asked when a port without a number is opened: the index of the chosen
  // entry of `ports` ("COMn"), none to choose nothing (the opening fails).
  std::function<std::optional<int>(const QStringList& ports)> OnChoosePort;
  // An error that ended the bytes-available event (or a reopening after it).
  std::function<void(const std::exception& e)> OnHandlerError;

 protected:
  // Runs a step of the link's own as an event handler runs (the watchdog
  // waits meanwhile); an error it raises goes to OnHandlerError.
  template <class F>
  void RunAsHandler(F&& step) {
    ++HandlerDepth();
    try {
      step();
    } catch (const std::exception& e) {
      if (OnHandlerError) OnHandlerError(e);
    }
    --HandlerDepth();
  }
};
