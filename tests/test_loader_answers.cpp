// How the loader's answers are framed during an upload: one answer releases
// one line, at the byte that completes it, whatever the answer's form and
// however its bytes are cut into reads; idle line ends of a loader that
// answers with text release nothing.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/firmware.h"

namespace {

struct Answer {
  std::string bytes;
  size_t release;  // the offset of the byte that completes it
  bool refused = false;
};

struct Form {
  const char* what;
  std::vector<Answer> answers;  // to the lines in order
};

// Where reads end: after these offsets of every answer (and wherever the
// bytes sent so far end); with `at_answer_end`, also after each answer's last
// byte. Without any, a read takes all that has come.
struct Cuts {
  std::set<size_t> after;
  bool at_answer_end = false;
};

// An upload of one line per answer against a loader that answers each line
// as it arrives; the next line goes out when a read completes the answer in
// flight. Empty when every read completed exactly the answers it had to, with
// the right refusals; otherwise the first fault.
std::string Upload(const Form& form, const Cuts& cuts, std::string_view with_prompt = "#") {
  struct Byte {
    char c;
    size_t answer, offset;
  };
  std::vector<Byte> wire;
  size_t head = 0, sent = 0;
  kova::LoaderAnswers framer;
  framer.AfterPrompt(with_prompt);
  auto send = [&] {
    framer.LineSent();
    const std::string& bytes = form.answers[sent].bytes;
    for (size_t i = 0; i < bytes.size(); ++i) wire.push_back({bytes[i], sent, i});
    ++sent;
  };
  send();
  while (head < wire.size()) {
    size_t end = head;
    while (end < wire.size()) {
      const Byte& b = wire[end++];
      const bool last = b.offset + 1 == form.answers[b.answer].bytes.size();
      if (cuts.after.count(b.offset) != 0 || (cuts.at_answer_end && last)) break;
    }
    std::string read;
    bool releases = false;
    for (size_t i = head; i < end; ++i) {
      read += wire[i].c;
      releases |= wire[i].answer == sent - 1 && wire[i].offset == form.answers[sent - 1].release;
    }
    head = end;
    const bool inFlight = framer.LineInFlight();
    const bool completed = framer.Feed(read);
    if (completed != (inFlight && releases)) {
      return "line " + std::to_string(sent - 1) + (completed ? " released early by " : " not released by ") +
             testing::PrintToString(read);
    }
    if (!completed) continue;
    if (framer.Refused() != form.answers[sent - 1].refused) return "refusal of line " + std::to_string(sent - 1);
    if (sent < form.answers.size()) send();
  }
  if (sent < form.answers.size() || framer.LineInFlight()) return "stalled at line " + std::to_string(sent - 1);
  return {};
}

}  // namespace

// Every form, whole, byte by byte, and cut after each offset (with and
// without a cut at the end of each answer, so that the tail of one answer
// also arrives together with the next one, after the next line went out).
TEST(LoaderAnswers, EachFormInAnyPiecesReleasesOneLinePerAnswer) {
  const Form forms[] = {
      {"bare marks", {{"*", 0}, {"*", 0}, {"!", 0, true}, {"*", 0}}},
      {"marks with a line end", {{"*\r\n", 0}, {"!\r\n", 0, true}, {"*\r\n", 0}, {"*\r\n", 0}}},
      {"ACK and a bare refusal", {{"\x06", 0}, {"!", 0, true}, {"\x06", 0}}},
      {"OK CR", {{"OK\r", 2}, {"OK\r", 2}, {"!\r", 1, true}, {"OK\r", 2}}},
      {"CR alone", {{"\r", 0}, {"\r", 0}, {"!\r", 1, true}, {"\r", 0}}},
      {"LF alone", {{"\n", 0}, {"\n", 0}, {"\n", 0}}},
      {"OK CR LF", {{"OK\r\n", 2}, {"NG!\r\n", 3, true}, {"OK\r\n", 2}, {"OK\r\n", 2}}},
      {"CR LF alone", {{"\r\n", 0}, {"\r\n", 0}, {"!\r\n", 1, true}, {"\r\n", 0}}},
      {"a mark after the line end", {{"\r\n>", 0}, {"\r\n>", 0}, {"!\r\n>", 1, true}, {"\r\n>", 0}}},
      {"a refusal first, then text answers", {{"!\r\n", 0, true}, {"OK\r\n", 2}, {"!\r\n", 1, true}, {"OK\r\n", 2}}},
      // Idle line ends around the answers of a loader that answers with text or marks.
      {"marks among idle CRs", {{"*\r\r", 0}, {"\r*\r", 1}, {"\r\n\r!\r", 3, true}, {"\r\r*", 2}}},
      {"text among idle CRs", {{"OK\r\n", 2}, {"\r\rOK\r\n", 4}, {"\n\rNG!\r\r", 5, true}, {"\rOK\r", 3}}},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    size_t longest = 0;
    for (const Answer& a : form.answers) longest = std::max(longest, a.bytes.size());
    std::vector<Cuts> cuttings = {{}, {}};
    for (size_t o = 0; o < longest; ++o) {
      cuttings[1].after.insert(o);  // every byte on its own
      cuttings.push_back({{o}, false});
      cuttings.push_back({{o}, true});
    }
    for (const Cuts& cuts : cuttings) {
      EXPECT_EQ(Upload(form, cuts), "") << "cut after " << testing::PrintToString(cuts.after)
                                        << (cuts.at_answer_end ? " and at each end" : "");
    }
  }
}

// What came with the prompt is dropped by the caller and handed over: a LF
// that completes a CR among it answers nothing; a line end that comes later
// than a bare '#' is the first line's answer (it may be a loader answering
// with line ends alone). Bytes before the first line answer nothing.
TEST(LoaderAnswers, PromptTailAndStrayBytes) {
  const Form cr{"CR alone", {{"\r", 0}, {"\r", 0}}};
  EXPECT_EQ(Upload(cr, {}, "#"), "");
  EXPECT_EQ(Upload(cr, {}, "#\r\n"), "");

  kova::LoaderAnswers a;
  EXPECT_FALSE(a.Feed("*\r\n"));  // no line in flight yet: stray
  a.AfterPrompt("#\r");
  a.LineSent();
  EXPECT_FALSE(a.Feed("\n"));  // the LF of that CR
  EXPECT_TRUE(a.Feed("*"));
  // After the last answer nothing more is one, and a stray CR still takes its LF.
  EXPECT_FALSE(a.Feed("*\r"));
  a.LineSent();
  EXPECT_FALSE(a.Feed("\n"));
  EXPECT_TRUE(a.Feed("!"));
  EXPECT_TRUE(a.Refused());
  EXPECT_EQ(a.StrayBytes(), 4u);  // '#', CR, '*', CR
}
