// The program's serial port: opens a numbered port at 115200 bit/s 8N1,
// receives on a background thread into an 8,192-byte input ring and raises
// the bytes-available event on the window thread; handlers take the bytes
// one at a time or in blocks, or let the reader answer acknowledgements
// with the next line of a list. Failures raise KovaError with the fixed texts of the layer.
// Every member is called from the window thread.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TApdComPort;

// Error texts of the layer.
inline constexpr const char* kErrBadId = "ie_BadId - Specified comport doesn't exist";
inline constexpr const char* kErrOpen = "ie_Open - device already open";
inline constexpr const char* kErrNoComNumber = "The ComNumber property of the TApdComPort has not been set";
inline constexpr const char* kErrNotOpen = "ie_NOpen - device not open";
inline constexpr const char* kErrBufferEmpty = "Buffer is empty";
inline constexpr const char* kErrOutputTooSmall = "Output buffer too small for block";
inline constexpr const char* kErrPutBlock = "Failed to put entire block";
// Texts of the layer's table for other open failures.
inline constexpr const char* kErrTooManyFiles = "Too many open files";
inline constexpr const char* kErrInvalidHandle = "Invalid file handle";
inline constexpr const char* kErrNoMemory = "Insufficient memory";

// Port number n names the device /dev/ttyUSB<n-1> (Windows: \\.\COMn). Tests
// and the demo map numbers to pseudo-terminals; an empty function restores
// the default naming.
void SetPortPathResolver(std::function<std::string(int)> resolver);
std::string PortPath(int number);

class TApdComPort : public QObject {
  Q_OBJECT
 public:
  explicit TApdComPort(QObject* parent = nullptr);
  ~TApdComPort() override;

  // Fixed properties.
  static constexpr uint32_t Baud = 115200;
  static constexpr uint16_t DataBits = 8;
  static constexpr uint16_t StopBits = 1;
  static constexpr uint16_t InSize = 4096;
  static constexpr uint16_t OutSize = 512;
  static constexpr bool DTR = true;
  static constexpr bool RTS = false;
  static constexpr bool AutoOpen = true;
  static constexpr bool PromptForPort = true;
  static constexpr int kBufferSize = 8192;
  static constexpr int kHandlerWaitMs = 3000;

  uint16_t ComNumber() const;
  void SetComNumber(uint16_t n);
  bool Open() const;
  void SetOpen(bool open);

  void PutString(std::string_view s);
  void PutChar(char c);
  bool CharReady();
  char GetChar();
  // Takes up to `max` waiting bytes in arrival order into `dst` under one
  // lock and returns how many: GetChar for a block, with the same rules
  // (inside the handler they count as consumed when it returns; nothing
  // while a close is pending). Nothing waiting is no error: it returns 0.
  size_t GetBlock(char* dst, size_t max);
  void FlushInBuffer();
  // Blocks until received bytes wait or `ms` have passed; true when bytes
  // wait. No event runs meanwhile: for short waits inside a handler.
  bool WaitForBytes(int ms);

  // Lines sent one per answer, answered where the answer is read. From
  // StartPacedLines until StopPacedLines (or a close), while lines before
  // `end` are left, each read of the reader thread goes to `answers` (on that
  // thread, under the port's lock) and is consumed there: no event, nothing
  // stored. When it completes the answer to the line in flight, the next line
  // goes out at once. When that line cannot go (the driver has no room, or
  // the write failed) the read is delivered as usual and the handler sends
  // the line itself with SendNextPacedLine. Once every line has gone out,
  // reads are delivered as usual. Each line goes out once and in order,
  // whichever thread sends it. `answers` must outlive the pacing.
  class PacedAnswers {
   public:
    virtual ~PacedAnswers() = default;
    // lines[index] has gone out.
    virtual void LineSent(size_t index) = 0;
    // True when `read` completes the answer to the line in flight.
    virtual bool Answered(std::string_view read) = 0;
  };
  void StartPacedLines(std::vector<std::string> lines, size_t end, PacedAnswers* answers);
  void StopPacedLines();
  // Sends lines[next] and counts it; false (nothing sent) when no line
  // before `end` is left. Fails like PutString.
  bool SendNextPacedLine();
  // True when a line is owed: its answer came but the reader could not send it.
  bool PacedLineOwed() const;
  // How many lines have gone out since StartPacedLines.
  size_t PacedLinesSent() const;

  // The bytes-available event; runs on the window thread, never re-entered.
  std::function<void(TApdComPort* CP, uint16_t Count)> OnTriggerAvail;

  // What PutString wrote since the port was last opened (the first
  // kWriteLogSize writes; ACKs to the logger's ENQ are not kept), and when it
  // last wrote anything.
  static constexpr size_t kWriteLogSize = 32;
  const std::vector<std::string>& WrittenSinceOpen() const;
  std::chrono::steady_clock::time_point LastWriteTime() const;

  // True when the device reported a hang-up (the logger was unplugged or the
  // other end of the line closed) since the port was last opened.
  bool HungUp() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
