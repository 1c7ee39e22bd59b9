// A logger that answers late, in pieces, in another form, or that drops what
// arrives while it sends: the window and kova, on the same core, wait for it
// alike and write the same bytes. Each form of logger is one row, run once
// through the window and once through kova, each against the emulator on a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "link/watchdog.h"
#include "support/emulator_app.h"
#include "support/kova_process.h"

namespace {

using ms = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Declared ahead so that Form's callbacks can take a Patience&, while Patience itself needs Form
// complete as its parameter type.
class Patience;

// One row of the suite: logger edits the emulator's Options before the fixture's SetUp, and window
// and kova are the bodies of the two TEST_P cases. gtest builds a fresh fixture for each case, so
// nothing the window case does carries into the kova case.
struct Form {
  const char* name;
  std::function<void(kova::sim::Options&)> logger;
  std::function<void(Patience&)> window;  // what the person does, and what holds then
  std::function<void(Patience&)> kova;    // kova's run, and what holds then
};

// Each row named in the test's output by its name.
void PrintTo(const Form& form, std::ostream* os) { *os << form.name; }

// The using-declarations make protected members of EmulatorApp and AppFixture public, because the
// row lambdas in kForms are free functions that receive only a Patience&.
class Patience : public EmulatorApp, public ::testing::WithParamInterface<Form> {
 protected:
  void SetUp() override {
    // The row edits options first, so that EmulatorApp::SetUp, called next, starts from the row's
    // settings; with the two calls swapped, the edits would come after SetUp had already run.
    GetParam().logger(options);
    EmulatorApp::SetUp();
  }

 public:
  using EmulatorApp::logger;
  using EmulatorApp::RunUntil;
  using EmulatorApp::UseShortImage;
  using EmulatorApp::WaitUntil;
  using AppFixture::ui;

  // ---- the window
  // Starts and waits, as long as the logger takes, for the connect to end.
  void Linked(int msLimit = 40000) {
    // A fatal ASSERT here returns from Linked only, not from the test, so the row's later checks
    // still run and report.
    Start();
    ASSERT_TRUE(RunUntil([] { return Form1->Session->LinkUp == 1 && Form1->Session->StepInFlight() == nullptr; }, msLimit));
    // Marking only after the link is up and nothing is in flight keeps the connect's own commands
    // out of CommandsSinceMark.
    Mark();
  }
  // Nothing in flight any more, however long it takes.
  bool Settled(int msLimit) {
    // Both conditions must hold: no step in flight and the port closed. The function returns false
    // when the limit passes, so callers decide whether that is fatal.
    return RunUntil([] { return Form1->Session->StepInFlight() == nullptr && !Form1->Session->ApdComPort1->Open(); }, msLimit);
  }
  void AnswerSeconds(const QString& seconds) {
    // Queues the typed answer for the next input prompt; the hook below runs while that prompt is
    // open.
    ui.inputAnswers = {seconds};
    ui.whileInputOpen = [this] {
      // The capture step may not exist yet, so it is null-checked before its answered state is
      // read.
      EXPECT_TRUE(WaitUntil([] {
        const kova::CaptureStep* c = Form1->Session->Capture();
        return c != nullptr && c->ValuesAnswered();
      }));
    };
  }
  bool MemoHas(const QRegularExpression& re) const {
    // Scans every memo line and returns on the first match; an empty memo gives false.
    for (int i = 0; i < Form1->Memo1->Count(); ++i) {
      if (re.match(QString::fromStdString(Form1->Memo1->Line(i))).hasMatch()) return true;
    }
    return false;
  }

  // ---- kova
  Kova& RunKova(QStringList args, int msLimit = 90000) {
    // args is a by-value copy, so the appended --port and slave path do not reach the caller.
    // Holding each run in a unique_ptr keeps the returned reference valid when later RunKova calls
    // grow runs_.
    runs_.push_back(std::make_unique<Kova>(args << QStringLiteral("--port") << QString::fromStdString(logger->SlavePath()),
                                           work.path()));
    Kova& k = *runs_.back();
    // EXPECT rather than ASSERT: a run that overruns still returns k, so the caller's checks of
    // code and err print what happened.
    EXPECT_TRUE(k.Finish(msLimit));
    return k;
  }
  // The image file of the test image's first `n` lines and its end record.
  QString ImageFile(int n) {
    QFile in(QStringLiteral(KOVA_SOURCE_DIR "/resources/firmware/kova-test-image.hex"));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = in.readAll().split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
    const QString path = work.filePath(QStringLiteral("image.hex"));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // n is expected to stay below the count of non-end lines; otherwise lines[i] would run past
    // the data.
    for (int i = 0; i < n; ++i) out.write(lines[i].trimmed() + "\r\n");
    // The end record is always written last, whatever n is, so the file is a complete image for
    // the loader.
    out.write(lines.back().trimmed() + "\r\n");
    return path;
  }

  // ---- the logger
  std::vector<std::string> Commands() {
    // Returns a copy of every command the emulated logger has taken so far, in order.
    return logger->WithLogger([](kova::sim::Logger& l) { return l.Commands(); });
  }
  // What the logger took since the mark (the connect is before it).
  void Mark() { mark_ = Commands().size(); }
  std::vector<std::string> CommandsSinceMark() {
    const std::vector<std::string> all = Commands();
    // The min keeps the start inside the vector if the list is ever shorter than the mark. For
    // example, with mark_ = 4 and 6 commands, the last two are returned.
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end());
  }
  // The commands after the connect's own ("m", perhaps the link's 'm', "p",
  // "p"): of all, or of those since the mark.
  std::vector<std::string> CommandsAfterConnect(bool sinceMark = false) {
    std::vector<std::string> all = sinceMark ? CommandsSinceMark() : Commands();
    // ps counts "p" commands, and i stops just past the second one.
    size_t ps = 0, i = 0;
    while (i < all.size() && ps < 2) ps += all[i++] == "p" ? 1 : 0;
    // For example, {"m","m","p","p","t"} stops at i = 4 and gives {"t"}. A list with fewer than
    // two "p" is consumed entirely and gives an empty result.
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(i), all.end());
  }
  static std::vector<std::string> WithoutClock(std::vector<std::string> commands) {
    for (std::string& c : commands) {
      // Only 20-character commands that start with 's' are rewritten; every other command passes
      // through unchanged, so the expected lists can ignore the clock's digits.
      if (c.size() == 20 && c[0] == 's') c = "s";  // "s" with the computer's clock
    }
    return commands;
  }

  // The working folder for every kova run, and where ImageFile and cap.csv are written.
  QTemporaryDir work;

 private:
  // The command count at the last Mark; 0 means CommandsSinceMark returns everything.
  size_t mark_ = 0;
  std::vector<std::unique_ptr<Kova>> runs_;
};

// Ten days ahead at 08:30, computed once at start-up. The kova row builds the same day in
// yyyy-MM-dd form, so both sides expect "l" followed by this text.
const QString kReserved = QDate::currentDate().addDays(10).toString(QStringLiteral("MM/dd")) + QStringLiteral(" 08:30");

const Form kForms[] = {
    {"ClockAnswered1500msLate", [](kova::sim::Options& o) { o.reply_delay['t'] = ms(1500); },
     [](Patience& p) {
       p.Linked();
       Form1->Session->Timer1->SetInterval(1000);  // the tick runs meanwhile
       Form1->Button16Click();                     // "時間表示"
       ASSERT_TRUE(p.Settled(10000));
       EXPECT_TRUE(p.MemoHas(QRegularExpression(QStringLiteral("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$"))));
       // A single "t" since the mark: the 1.5 s wait ends with the late answer, not with a second
       // request.
       EXPECT_EQ(p.CommandsSinceMark(), std::vector<std::string>{"t"});
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("clock"), QStringLiteral("--show")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       EXPECT_TRUE(QString::fromUtf8(k.out()).contains(QStringLiteral("difference"))) << k.out().toStdString();
       // Each kova run connects anew, so the comparison begins after that run's own connect
       // commands.
       EXPECT_EQ(p.CommandsAfterConnect(), std::vector<std::string>{"t"});
     }},
    {"StatusAnswered2500msLate",
     [](kova::sim::Options& o) {
       o.reply_delay['p'] = ms(2500);
       o.settings.buzzer = 1;
     },
     [](Patience& p) {
       p.Linked();
       EXPECT_EQ(Form1->Label19->Caption(), QStringLiteral("BZ-OFF"));
       // Changes the buzzer setting inside the emulator only, so the label can change only through
       // the late "p" answer read by the VER press.
       p.logger->WithLogger([](kova::sim::Logger& l) { l.settings().buzzer = 0; });
       Form1->Button8Click();  // "VER": the tick comes back after 2 s
       ASSERT_TRUE(p.Settled(10000));
       EXPECT_EQ(Form1->Label19->Caption(), QStringLiteral("BZ-ON"));
       EXPECT_EQ(p.CommandsSinceMark(), std::vector<std::string>{"p"});
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("set"), QStringLiteral("buzzer=on")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       EXPECT_TRUE(QString::fromUtf8(k.out()).contains(QRegularExpression(QStringLiteral("buzzer +on")))) << k.out().toStdString();
       // Kova writes "z0" and then reads the status twice, each read waiting out the 2.5 s delay.
       EXPECT_EQ(p.CommandsAfterConnect(), (std::vector<std::string>{"z0", "p", "p"}));
     }},
    {"TheCapturesClosingPromptLate", [](kova::sim::Options& o) { o.reply_delay[' '] = ms(1500); },
     [](Patience& p) {
       p.Linked();
       Form1->Session->Timer1->SetInterval(1000);
       p.AnswerSeconds(QStringLiteral("5"));
       Form1->Button40Click();
       ASSERT_TRUE(p.Settled(20000));
       // The memo's line count must equal the newline count of kova's cap.csv, checked further
       // down.
       EXPECT_EQ(Form1->Memo1->Count(), 2 + 999 + 1);
       // The late closing " " is sent exactly once.
       EXPECT_EQ(p.CommandsSinceMark(), (std::vector<std::string>{"n", "x", " "}));
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("capture"), QStringLiteral("5"), QStringLiteral("-o"), QStringLiteral("cap.csv")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       QFile f(p.work.filePath(QStringLiteral("cap.csv")));
       ASSERT_TRUE(f.open(QIODevice::ReadOnly));
       EXPECT_EQ(f.readAll().count('\n'), 2 + 999 + 1);
     }},
    {"AReservedStartWhoseLIsAnswered12sLate", [](kova::sim::Options& o) { o.reply_delay['l'] = ms(12000); },
     [](Patience& p) {
       p.Linked();
       // The reservation state and the short clock text are set directly, before the combo change
       // fires the handler that sends them.
       Form1->Session->ReservationState = 1;
       Form1->Session->ClockShort = kReserved.toStdString();
       Form1->ComboBox4->SetText(QStringLiteral("予約開始"));
       Form1->ComboBox4Change();
       ASSERT_TRUE(p.Settled(30000));
       EXPECT_EQ(Patience::WithoutClock(p.CommandsSinceMark()),
                 (std::vector<std::string>{"s", "l" + kReserved.toStdString(), "f", "t"}));
       // A 12 s silence on "l" raises no message in the window.
       EXPECT_TRUE(p.ui.messages.empty());
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("start"), QStringLiteral("at"),
                            QDate::currentDate().addDays(10).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T08:30")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       EXPECT_EQ(Patience::WithoutClock(p.CommandsAfterConnect()),
                 (std::vector<std::string>{"s", "l" + kReserved.toStdString(), "f", "t"}));
       // A script's limit shorter than the logger's silence: what went out
       // and what did not, exactly.
       Kova& limited = p.RunKova({QStringLiteral("start"), QStringLiteral("at"),
                                  QDate::currentDate().addDays(10).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T08:30"),
                                  QStringLiteral("--timeout"), QStringLiteral("2")});
       // With --timeout 2, shorter than the 12 s delay, kova exits with 5. Its error lists "s" and
       // the "l" line as sent, and "f" and "t" as not sent.
       EXPECT_EQ(limited.code(), 5) << limited.err().toStdString();
       EXPECT_TRUE(limited.err().contains(QStringLiteral("\"; not sent: \"f\", \"t\""))) << limited.err().toStdString();
       EXPECT_TRUE(limited.err().contains(QStringLiteral("sent: \"s"))) << limited.err().toStdString();
       EXPECT_TRUE(limited.err().contains(QStringLiteral("\"l") + kReserved + QStringLiteral("\""))) << limited.err().toStdString();
     }},
    {"TheConnectAnswered11sLate", [](kova::sim::Options& o) { o.reply_delay['m'] = ms(11000); },
     [](Patience& p) {
       // The limit is raised to 60 s to allow for the 11 s delay on "m".
       p.Linked(60000);
       // "m" went out once, and the link's own 'm': never again for the wait.
       EXPECT_EQ(p.Commands(), (std::vector<std::string>{"m", "m", "p", "p"}));
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("status")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       EXPECT_EQ(p.Commands(), (std::vector<std::string>{"m", "m", "p", "p"}));
     }},
    {"AHalfDuplexLoggerDropsTheLinksOwnM",
     [](kova::sim::Options& o) {
       // A slow line: the answer to "m" is still going out when the program's
       // own 'm' (its reaction to the first bytes) arrives.
       o.wire = {9600, ms(1)};
       // Together with the 9600 baud wire, makes the logger drop what arrives while it is still
       // sending.
       o.half_duplex = ms(0);
     },
     [](Patience& p) {
       p.Linked(10000);
       // Only one "m" reaches the logger; the dropped log shows the link's own 'm' being lost.
       EXPECT_EQ(p.Commands(), (std::vector<std::string>{"m", "p", "p"}));
       EXPECT_FALSE(p.logger->WithLogger([](kova::sim::Logger& l) { return l.DroppedLog(); }).empty());
       EXPECT_EQ(Form1->Label18->Caption(), QStringLiteral("001"));
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("status")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       EXPECT_EQ(p.Commands(), (std::vector<std::string>{"m", "p", "p"}));
     }},
    {"TheClockInAnotherForm", [](kova::sim::Options& o) { o.clock_form = "%Y-%m-%dT%H:%M:%S"; },
     [](Patience& p) {
       p.Linked();
       Form1->Button16Click();
       ASSERT_TRUE(p.Settled(10000));
       EXPECT_TRUE(p.MemoHas(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))));
     },
     [](Patience& p) {
       Kova& show = p.RunKova({QStringLiteral("clock"), QStringLiteral("--show")});
       EXPECT_EQ(show.code(), 0) << show.err().toStdString();
       EXPECT_TRUE(QString::fromUtf8(show.out()).contains(QRegularExpression(QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d"))))
           << show.out().toStdString();
       // Marking between the two runs makes CommandsAfterConnect(true) skip the clock run and the
       // second run's connect.
       p.Mark();
       // A command that changed the logger never fails for the answer's form.
       Kova& start = p.RunKova({QStringLiteral("start"), QStringLiteral("now")});
       EXPECT_EQ(start.code(), 0) << start.err().toStdString();
       EXPECT_EQ(Patience::WithoutClock(p.CommandsAfterConnect(true)), (std::vector<std::string>{"s", "t"}));
     }},
    {"ADownloadThatFallsSilentAfter1960Of6000",
     [](kova::sim::Options& o) {
       o.records.count = 6000;
       // The dump stops after 1960 of the 6000 records and never resumes.
       o.dump_silent_after = 1960;
     },
     [](Patience& p) {
       p.Linked();
       // Shortens the quiet time to 300 ms, so the silence is reported well inside the 10 s limit.
       kova::Watchdog().quiet = ms(300);
       Form1->Button30Click();
       ASSERT_TRUE(p.RunUntil([] { return Form1->StatusLabel->text().contains(QStringLiteral("から記録が届いていません")); }, 10000));
       Form1->StopButtonClick();  // what arrived is listed and kept
       EXPECT_EQ(Form1->Session->DataLineCount, 1960);
       Form1->StopButtonClick();  // the rest of the answer is let go
       EXPECT_TRUE(p.Settled(1000));
       // The 1960 kept records plus two lines before them, the same count kova writes to
       // KOVA001.csv.
       EXPECT_EQ(Form1->Memo1->Count(), 2 + 1960);
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("download"), QStringLiteral("--timeout"), QStringLiteral("2")});
       // Exit code 6 from a download cut short; what arrived is still written to KOVA001.csv.
       EXPECT_EQ(k.code(), 6) << k.err().toStdString();
       EXPECT_TRUE(k.err().contains(QStringLiteral("1960 of 6000 records arrived; written to KOVA001.csv"))) << k.err().toStdString();
       EXPECT_TRUE(k.err().contains(QStringLiteral("sent: \"D\""))) << k.err().toStdString();
       QFile f(p.work.filePath(QStringLiteral("KOVA001.csv")));
       ASSERT_TRUE(f.open(QIODevice::ReadOnly));
       EXPECT_EQ(f.readAll().count('\n'), 2 + 1960);
     }},
    {"ALoaderAnsweringOKAndACarriageReturnByteByByte",
     [](kova::sim::Options& o) {
       o.loader_good = "OK\r";
       o.loader_bad = "!\r";
       o.loader_answer_bytewise = true;
       // Both the good and the bad answer arrive one byte at a time with 5 ms gaps, so a reader
       // must join the pieces before matching them.
       o.loader_answer_split_gap = ms(5);
     },
     [](Patience& p) {
       p.Linked();
       p.ui.questionAnswers.push_back(true);
       Form1->Button37Click();  // "Start"
       // The short image is chosen after the loader is entered and before Update is pressed.
       p.UseShortImage(20);
       Form1->Button39Click();  // "Update"
       ASSERT_TRUE(p.RunUntil([] { return Form1->Session->UpdateState == LoggerSession::UpdateStage::None; }, 20000));
       const auto lines = p.logger->WithLogger([](kova::sim::Logger& l) { return l.LoaderLines(); });
       EXPECT_EQ(lines.size(), 20u);
       EXPECT_TRUE(p.ui.MessageTexts().back().startsWith(QStringLiteral("ファームウェアの更新が完了しました。20 行")));
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("update"), p.ImageFile(20), QStringLiteral("--yes"), QStringLiteral("--loader-wait"),
                            QStringLiteral("0.2")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       EXPECT_EQ(p.logger->WithLogger([](kova::sim::Logger& l) { return l.LoaderLines(); }).size(), 20u);
     }},
    {"ALoaderThatTakesHalfASecondToStart", [](kova::sim::Options& o) { o.loader_ready = ms(500); },
     [](Patience& p) {
       p.Linked();
       p.ui.questionAnswers.push_back(true);
       Form1->Button37Click();
       const auto entered = Clock::now();
       p.UseShortImage(5);
       // The person reads the window before pressing "Update".
       ASSERT_TRUE(p.WaitUntil([&] { return Clock::now() - entered > ms(700); }));
       Form1->Button39Click();
       ASSERT_TRUE(p.RunUntil([] { return Form1->Session->UpdateState == LoggerSession::UpdateStage::None; }, 20000));
       EXPECT_EQ(p.logger->WithLogger([](kova::sim::Logger& l) { return l.LoaderLines(); }).size(), 5u);
     },
     [](Patience& p) {
       // The loader is given its time before 'e' (2 s unless --loader-wait says otherwise).
       Kova& k = p.RunKova({QStringLiteral("update"), p.ImageFile(5), QStringLiteral("--yes")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       EXPECT_EQ(p.logger->WithLogger([](kova::sim::Logger& l) { return l.LoaderLines(); }).size(), 5u);
     }},
    {"StandBy", [](kova::sim::Options&) {},
     [](Patience& p) {
       p.Linked();
       Form1->Button14Click();  // "StandBy"
       ASSERT_TRUE(p.Settled(5000));
       EXPECT_EQ(p.CommandsSinceMark(), std::vector<std::string>{"f"});
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("standby")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       EXPECT_EQ(p.CommandsAfterConnect(), std::vector<std::string>{"f"});
       // After standby the emulator's run setting is 0.
       EXPECT_EQ(p.logger->WithLogger([](kova::sim::Logger& l) { return l.settings().run; }), 0);
     }},
    {"TheMonitorEndsWithAStatusRead", [](kova::sim::Options&) {},
     [](Patience& p) {
       p.Linked();
       Form1->Button10Click();  // "モニタ": a poll every 300 ms
       // Waits for at least two "n" polls and no step in flight, so the second press lands between
       // polls.
       ASSERT_TRUE(p.RunUntil([&] {
         const auto c = p.CommandsSinceMark();
         return std::count(c.begin(), c.end(), "n") >= 2 && Form1->Session->StepInFlight() == nullptr;
       }, 10000));
       Form1->Button10Click();  // "もどる"
       // Closing the monitor must end with a status read "p".
       ASSERT_TRUE(p.RunUntil([&] { return !p.CommandsSinceMark().empty() && p.CommandsSinceMark().back() == "p"; }, 10000));
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("monitor"), QStringLiteral("--count"), QStringLiteral("2")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       const auto c = p.CommandsAfterConnect();
       ASSERT_FALSE(c.empty());
       // Kova's monitor also begins with a poll "n" and ends with "p".
       EXPECT_EQ(c.front(), "n");
       EXPECT_EQ(c.back(), "p");
     }},
    {"TheWaitOptionIsWrittenBack", [](kova::sim::Options& o) { o.settings.wait_flag = 1; },
     [](Patience& p) {
       p.Linked();
       const auto c = p.Commands();
       // The wait flag read at connect is written back as "k1".
       const auto k1 = std::find(c.begin(), c.end(), "k1");
       ASSERT_NE(k1, c.end());
       // A status read "p" must follow "k1".
       EXPECT_NE(std::find(k1, c.end(), "p"), c.end());
       EXPECT_TRUE(Form1->CheckBox2->Checked());
     },
     [](Patience& p) {
       Kova& k = p.RunKova({QStringLiteral("status")});
       EXPECT_EQ(k.code(), 0) << k.err().toStdString();
       const auto c = p.Commands();
       const auto k1 = std::find(c.begin(), c.end(), "k1");
       ASSERT_NE(k1, c.end());
       EXPECT_NE(std::find(k1, c.end(), "p"), c.end());
     }},
};

}  // namespace

// Each row yields two cases, the window and kova, each against its own emulator.
TEST_P(Patience, TheWindow) { GetParam().window(*this); }
TEST_P(Patience, Kova) { GetParam().kova(*this); }

// Rows are named by Form::name, so each name must be a unique, valid test identifier.
INSTANTIATE_TEST_SUITE_P(Forms, Patience, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& row) { return std::string(row.param.name); });
