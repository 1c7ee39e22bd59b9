// Firmware upload: how the loader's answers are read, and what the session
// tells while it waits for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace kova {

// Reads the loader's answers to the lines of an upload. Whatever its bytes,
// an answer releases the next line, and one answer releases one line:
//  - an answer ends at its line feed;
//  - while the loader has sent no line feed at all, an answer ends with the
//    read that brings it (a bare "*" or "!"), unless that read ends in a
//    carriage return, which a line feed may follow: the next read tells
//    (a line feed first finishes the answer; anything else, such as a
//    carriage return of idle noise, shows the answer was complete);
//  - when the read after such a bare answer brings a line feed, the bytes up
//    to it finish that answer (its text arrived in two pieces) and answer
//    nothing else; from then on answers end at line feeds.
// Bytes that arrive while no line awaits its answer answer nothing.
class LoaderAnswers {
 public:
  // A line has gone out: the bytes that follow are its answer.
  void LineSent();
  // Bytes of one read. True when they complete the answer to the line in
  // flight; Refused() then tells whether that answer held a '!'.
  bool Feed(std::string_view bytes);
  bool Refused() const { return refused_; }
  bool LineInFlight() const { return inFlight_; }
  // Bytes that answered nothing (noise, the tail of an earlier answer).
  size_t StrayBytes() const { return stray_; }

 private:
  bool inFlight_ = false;
  bool started_ = false;   // the answer in flight has bytes
  bool content_ = false;   // ... other than carriage returns
  bool crHeld_ = false;    // ... and its last read ended in a carriage return
  bool refused_ = false;   // ... and a '!' among them
  bool lineEnds_ = false;  // the loader ends its answers with line feeds
  bool tailOpen_ = false;  // the last answer was bare: a line feed may finish it
  size_t stray_ = 0;
};

// The status text tells what an upload waits for once the logger has been silent
// this long since the line or command that awaits its answer.
inline constexpr std::chrono::seconds kUploadQuietNotice{3};

}  // namespace kova
