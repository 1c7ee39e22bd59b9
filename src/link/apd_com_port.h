// The program's serial port: opens a numbered port at 115200 bit/s 8N1,
// receives on a background thread into an 8,192-byte input ring and raises
// the bytes-available event on the owner's thread; handlers take the bytes
// one at a time or in blocks, or let the reader answer acknowledgements
// with the next line of a list. Failures raise KovaError with the fixed texts of the layer.
// Every member is called from the owner's thread.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/byte_link.h"

class TApdComPort;

// Texts of the layer's table for other open failures (the texts every link
// raises are in link/byte_link.h).
inline constexpr const char* kErrTooManyFiles = "Too many open files";
inline constexpr const char* kErrInvalidHandle = "Invalid file handle";
inline constexpr const char* kErrNoMemory = "Insufficient memory";

// Port number n names the device /dev/ttyUSB<n-1> (Windows: \\.\COMn). Tests
// and the demo map numbers to pseudo-terminals; an empty function restores
// the default naming.
void SetPortPathResolver(std::function<std::string(int)> resolver);
std::string PortPath(int number);

class TApdComPort : public QObject, public ByteLink {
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

  uint16_t ComNumber() const override;
  void SetComNumber(uint16_t n) override;
  bool Open() const override;
  void SetOpen(bool open) override;

  void PutString(std::string_view s) override;
  void PutChar(char c) override;
  bool CharReady() override;
  char GetChar() override;
  // GetChar for a block, with the same rules (inside the handler the bytes
  // count as consumed when it returns; nothing while a close is pending),
  // taken under one lock.
  size_t GetBlock(char* dst, size_t max) override;
  void FlushInBuffer() override;
  // Blocks until received bytes wait or `ms` have passed; true when bytes
  // wait. No event runs meanwhile: for short waits inside a handler.
  bool WaitForBytes(int ms);

  // Paced lines: each read of the reader thread goes to the answer reader
  // (on that thread, under the port's lock), which also sends the next line.
  void StartPacedLines(std::vector<std::string> lines, size_t end, PacedAnswers* answers) override;
  void StopPacedLines() override;
  bool SendNextPacedLine() override;
  bool PacedLineOwed() const override;
  size_t PacedLinesSent() const override;

  const std::vector<std::string>& WrittenSinceOpen() const override;
  std::chrono::steady_clock::time_point LastWriteTime() const override;
  bool HungUp() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};
