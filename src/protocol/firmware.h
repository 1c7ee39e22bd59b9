// Firmware upload: how the loader's answers are read, and what the session
// tells while it waits for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kova {

// Reads the loader's answers to the lines of an upload: one answer releases
// one line, whatever its bytes, and the framing depends neither on timing nor
// on how the bytes are cut into reads.
//  - A line end is CR, LF or CR LF. A LF right after a CR belongs to that
//    same end, also when it comes in a later read, after the next line has
//    gone out, or among bytes that answer nothing.
//  - A mark is an ASCII byte other than a letter, digit, blank (space, tab)
//    or line end: '*', '!', '#', '>', ACK, ... Until the loader has ended an
//    answer at a line end, an answer whose first byte is a mark is whole at
//    that byte, and a line end right after the mark belongs to it: "*",
//    "!", "*\r\n" and "!\r\n" are one answer each.
//  - Any other answer ends at its line end and may be nothing but the line
//    end: "OK\r", "OK\r\n", "\r", "\r\n". From the first such answer on the
//    loader is one of lines: marks are text, and only line ends end answers
//    (so "\r\n>" is one answer, wherever the reads cut it).
//  - The loader's first answer without a '!' tells whether it answers with
//    a bare line end. When that answer had text or a mark, a line end that
//    comes alone while a line awaits its answer is idle noise, not an answer.
//  - Bytes that arrive while no line awaits its answer answer nothing.
//  - '!' anywhere in an answer refuses its line.
// The loader's prompt '#' and what came with it are the caller's: it drops
// them and hands them to AfterPrompt() before the first line goes out, so
// that a LF completing a CR among them is not taken for an answer. A line end
// that comes in a later read than a bare '#' is the answer to the first line:
// a loader that answers with line ends alone cannot be told from a prompt's
// late line end, and waiting for an answer that has already come would stop
// the upload for good.
class LoaderAnswers {
 public:
  // The loader's prompt has been read and dropped: `with` is what came with
  // it, from the '#' on. The framing starts afresh from there.
  void AfterPrompt(std::string_view with);
  // A line has gone out: the bytes that follow are its answer.
  void LineSent();
  // Bytes of one read. True when they complete the answer to the line in
  // flight; Refused() then tells whether that answer held a '!'.
  bool Feed(std::string_view bytes);
  bool Refused() const { return refused_; }
  bool LineInFlight() const { return inFlight_; }
  // Bytes that answered nothing and ended no answer (noise, bytes after an
  // answer in the read that completed it).
  size_t StrayBytes() const { return stray_; }

 private:
  bool inFlight_ = false;
  bool started_ = false;  // the answer in flight has bytes
  bool refused_ = false;  // ... and a '!' among them
  bool lines_ = false;    // the loader has ended an answer at a line end
  bool afterCr_ = false;  // the last byte was the CR of a line end
  bool markEnd_ = false;  // the last byte was a mark that made an answer whole
  std::optional<bool> bareAnswers_;  // the first answer without '!' was a bare line end
  size_t stray_ = 0;
};

// The status text tells what an upload waits for once the logger has been silent
// this long since the line or command that awaits its answer.
inline constexpr std::chrono::seconds kUploadQuietNotice{3};

}  // namespace kova
