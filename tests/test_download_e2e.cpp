// Recorded-data downloads end to end: the four buttons against the emulated
// logger over a pseudo-terminal, the records stored while they arrive and
// listed as data lines at the closing prompt. The data lines are compared
// with the emulator's own decoding of the fields it sent.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTimer>
#include <climits>

#include "base/codec.h"
#include "platform/clock.h"
#include "support/emulator_app.h"

namespace {

using kova::sim::Fault;
using kova::sim::RecordPlan;
using namespace std::chrono_literals;

// "//↓Irregular Record //" in code page 932.
const std::string kMarker = "//\x81\xABIrregular Record //";
const std::string kHeaderG = "date time,x(G),y(G),z(G),temperature(C)";

// The data lines and marker lines the listing should hold for a plan.
std::vector<std::string> ExpectedListing(const RecordPlan& plan, int year, bool msMode = false) {
  std::vector<std::string> out;
  for (auto& r : kova::sim::ExpectedDataLines(plan, msMode, year)) {
    if (r.irregular) out.push_back(kMarker);
    out.push_back(std::move(r.line));
  }
  return out;
}

bool AnyIrregular(const RecordPlan& plan) {
  for (const auto& r : kova::sim::ExpectedDataLines(plan, false, 2010)) {
    if (r.irregular) return true;
  }
  return false;
}

// Line by line, with the first difference and both counts in the failure.
::testing::AssertionResult SameLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  const size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; ++i) {
    if (got[i] != want[i]) {
      return ::testing::AssertionFailure() << "line " << i << ": got \"" << got[i] << "\", want \"" << want[i] << "\" ("
                                           << got.size() << " vs " << want.size() << " lines)";
    }
  }
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "line count " << got.size() << ", want " << want.size();
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every position ProgressBar1 takes, in order.
struct ProgressLog {
  std::vector<int> positions;
  QMetaObject::Connection c;
  explicit ProgressLog(QProgressBar* bar)
      : c(QObject::connect(bar, &QProgressBar::valueChanged, [this](int v) { positions.push_back(v); })) {}
  ~ProgressLog() { QObject::disconnect(c); }
};

// Paint events of the list's text area.
struct PaintCounter : QObject {
  int paints = 0;
  explicit PaintCounter(TMemo* memo) { memo->findChild<QAbstractScrollArea*>()->viewport()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class DownloadE2E : public EmulatorApp {
 protected:
  void TearDown() override {
    kova::SetClockForTests({});
    EmulatorApp::TearDown();
  }

  void UsePlan(const RecordPlan& plan) {
    logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = plan; });
  }

  // Waits on the event loop, woken by every event instead of polling every
  // 10 ms, so that the wait does not slow a long transfer down.
  template <class F>
  static bool WaitForEvents(F done, int ms = 5000) {
    QTimer tick;
    tick.start(20);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
  }
  static bool Finished() { return !Form1->Session->DownloadActive() && !Form1->Session->ApdComPort1->Open(); }

  // Presses a download button and waits until the closing prompt has been
  // handled; returns the command the logger received.
  std::string Download(TButton* button, int ms = 30000) {
    NewlyReceived();
    button->click();
    EXPECT_TRUE(Form1->Session->DownloadActive());
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);  // no tick can close the port mid-transfer
    EXPECT_TRUE(WaitForEvents(Finished, ms));
    return NewlyReceived();
  }

  static int ShownYear() { return Form1->Label15->Caption().toInt(); }

  // A status read, as the periodic one: its "@C" line announces the
  // logger's record count for the next download.
  void Announce() {
    Form1->Session->Timer1->SetInterval(0);
    Form1->Session->ApdComPort1->SetOpen(true);
    Form1->Session->ApdComPort1->PutString("p");
    ASSERT_TRUE(WaitForEvents([] { return !Form1->Session->ApdComPort1->Open() && Form1->Session->Timer1->Interval() == 1000; }));
  }
};

// Positions the bar took while records arrived (the rest came while listing).
std::vector<int> ReceptionPart(const std::vector<int>& positions, size_t listingSteps) {
  return {positions.begin(), positions.end() - static_cast<long>(std::min(listingSteps, positions.size()))};
}

// Rising, and ending at `last`.
::testing::AssertionResult RisesTo(const std::vector<int>& positions, int last) {
  if (positions.empty() || positions.back() != last) return ::testing::AssertionFailure() << "does not end at " << last;
  if (!std::is_sorted(positions.begin(), positions.end(), std::less_equal<int>())) {
    return ::testing::AssertionFailure() << "does not rise";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(DownloadE2E, ListsEveryRecordAsDecodedFromTheFieldsTheLoggerSent) {
  StartLinked();
  const int year = ShownYear();
  ASSERT_EQ(year, 2010);
  const std::vector<std::string> headers = {"Start Year=2010 @1G=10", kHeaderG};

  RecordPlan empty;
  empty.count = 0;
  RecordPlan plain;
  plain.count = 250;
  RecordPlan fields;  // hundredths, fifth values and a temperature sweep through zero
  fields.count = 400;
  fields.step = 730ms;
  fields.fifth = true;
  fields.temp_start = -30;
  RecordPlan backwards;  // time runs back once, and a hundredths field of 100 or more
  backwards.count = 120;
  backwards.hundredths = true;
  backwards.back_at = {30};
  backwards.bad_hundredths_at = {90};
  RecordPlan badHundredths;  // flagged without a mark on the line itself
  badHundredths.count = 20;
  badHundredths.hundredths = true;
  badHundredths.bad_hundredths_at = {5};

  // The last pass repeats a regular one: a new pass starts with a clear decoder memory.
  for (const RecordPlan* plan : {&empty, &plain, &fields, &backwards, &badHundredths, &plain}) {
    SCOPED_TRACE(plan->count);
    UsePlan(*plan);
    Announce();
    ui.messages.clear();
    ASSERT_EQ(Download(Form1->Button30), "D");
    EXPECT_TRUE(SameLines(Form1->Memo1->Lines(), Concat(headers, ExpectedListing(*plan, year))));
    EXPECT_EQ(Form1->Session->RecordCount, plan->count);
    EXPECT_EQ(Form1->Session->DataLineCount, plan->count);
    EXPECT_TRUE(Form1->Label33->Caption().startsWith(QStringLiteral("%1rec ").arg(plan->count)));
    if (AnyIrregular(*plan)) {
      EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{QStringLiteral("時間不整合")});
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
    EXPECT_FALSE(Form1->Memo1->isHidden());
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  }
}

// Every form the logger may give a dump, against the same program: what the
// person sees is the data lines the emulator expects of the lines it sent,
// the logger's other lines before them, and one message with its icon.
TEST_F(DownloadE2E, EveryFormOfADumpIsListedAndReportedAsThePersonSeesIt) {
  StartLinked();
  const int year = ShownYear();
  ASSERT_EQ(year, 2010);
  RecordPlan plain;
  plain.count = 250;
  auto with = [&plain](std::string suffix, bool hundredths = false) {
    RecordPlan p = plain;
    p.suffix = std::move(suffix);
    p.hundredths = hundredths;
    return p;
  };
  RecordPlan none = plain;
  none.count = 0;
  const QString notANumber = QStringLiteral(
      "'20X4' は整数ではありません.\n"
      "記録 250 件を受信しましたが、開始年が分からないため一覧にできませんでした。");
  struct Case {
    const char* what;
    RecordPlan plan;
    std::vector<std::string> header, trailer;  // the logger's lines around the records
    std::optional<long> reportedCount;
    std::optional<std::string> reportedYear;
    bool listed;  // the records are listed (the year is a number)
    QString label13;
    int barMax;
    QString message;  // empty: none
    MsgIcon icon;
  } cases[] = {
      {"plain", plain, {}, {}, {}, {}, true, "250", 250, {}, MsgIcon::None},
      {"a trailing blank", with(" "), {}, {}, {}, {}, true, "250", 250, {}, MsgIcon::None},
      {"two blanks", with("  "), {}, {}, {}, {}, true, "250", 250, {}, MsgIcon::None},
      {"hundredths and padding", with("  ", true), {}, {}, {}, {}, true, "250", 250, {}, MsgIcon::None},
      {"hex digits and padding", with("32  "), {}, {}, {}, {}, true, "250", 250, {}, MsgIcon::None},
      {"header and trailer lines",
       plain,
       {"KOVA DATA DUMP", "ID 001"},
       {"END"},
       {},
       {},
       true,
       "250",
       250,
       QStringLiteral("記録の形でない行が 2 行あり、見出しとデータ行の間に受信した順に表示しました。"),
       MsgIcon::Information},
      {"no data",
       none,
       {"No data"},
       {},
       {},
       {},
       true,
       "0",
       0,
       QStringLiteral("記録の形でない行が 1 行あり、見出しとデータ行の間に受信した順に表示しました。"),
       MsgIcon::Information},
      {"fewer than announced, ended by the prompt",
       plain,
       {},
       {},
       300,
       {},
       true,
       "300",
       300,
       QStringLiteral(
           "ロガーが知らせた記録は 300 件、送られてきた記録は 250 件でした。受信した 250 件はすべて一覧にしました。"),
       MsgIcon::Information},
      {"4294967295 announced",
       plain,
       {},
       {},
       4294967295L,
       {},
       true,
       "4294967295",
       INT_MAX,
       QStringLiteral("ロガーが知らせた記録は 4294967295 件、送られてきた記録は 250 件でした。"
                      "受信した 250 件はすべて一覧にしました。"),
       MsgIcon::Information},
      {"a year that is no number", plain, {}, {}, {}, "20X4", false, "250", 250, notANumber, MsgIcon::Stop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logger->WithLogger([&](kova::sim::Logger& l) {
      l.options().records = c.plan;
      l.options().dump_header = c.header;
      l.options().dump_trailer = c.trailer;
      l.settings().reported_count = c.reportedCount;
      l.settings().reported_year_text = c.reportedYear;
    });
    Announce();
    EXPECT_EQ(Form1->Label13->Caption(), c.label13);
    EXPECT_EQ(Form1->ProgressBar1->Max(), c.barMax);
    ui.messages.clear();
    Form1->SetHeight(400);
    const int height = Form1->Height();
    ASSERT_EQ(Download(Form1->Button30), "D");

    const std::string yearText = c.reportedYear.value_or(std::to_string(year));
    std::vector<std::string> want =
        Concat({"Start Year=" + yearText + " @1G=10", kHeaderG}, Concat(c.header, c.trailer));
    if (c.listed) want = Concat(want, ExpectedListing(c.plan, year));
    EXPECT_TRUE(SameLines(Form1->Memo1->Lines(), want));
    if (c.message.isEmpty()) {
      EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text.toStdString();
    } else {
      ASSERT_EQ(ui.messages.size(), 1u);
      // Records that could not be listed are kept as they came.
      const QString kept = c.listed ? QString()
                                    : QStringLiteral("\n受信した記録は受信したままの形で「%1」に保存しました。")
                                          .arg(QDir::toNativeSeparators(Form1->Session->LastKeptPath));
      EXPECT_EQ(ui.messages[0].text, c.message + kept);
      EXPECT_EQ(ui.messages[0].icon, c.icon);
    }
    // The records stay stored as they came, listed or not.
    ASSERT_EQ(Form1->Session->RecordCount, c.plan.count);
    for (long i = 0; i < c.plan.count; ++i) {
      ASSERT_EQ(Form1->Session->RecordLines[static_cast<size_t>(i)], kova::sim::RecordLine(c.plan, i, false)) << i;
    }
    EXPECT_EQ(Form1->Session->DataLineCount, c.listed ? c.plan.count : 0);
    EXPECT_TRUE(Form1->Label33->Caption().startsWith(QStringLiteral("%1rec ").arg(Form1->Session->DataLineCount)));
    // The window is given back whatever the end.
    EXPECT_FALSE(Form1->Session->DownloadActive());
    EXPECT_FALSE(Form1->Memo1->isHidden());
    EXPECT_TRUE(Form1->ProgressBar1->isHidden());
    EXPECT_EQ(Form1->Height(), height);
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  }
  // The dump after a year that was no number lists again once "@Y" is one.
  logger->WithLogger([&](kova::sim::Logger& l) { l.settings().reported_year_text.reset(); });
  Announce();
  ui.messages.clear();
  ASSERT_EQ(Download(Form1->Button30), "D");
  EXPECT_TRUE(
      SameLines(Form1->Memo1->Lines(), Concat({"Start Year=2010 @1G=10", kHeaderG}, ExpectedListing(plain, year))));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DownloadE2E, YearTurnsWithTheMonthAndTheCounterWrapKeepsTimeRunningForward) {
  RecordPlan wrap;
  wrap.count = 30;
  wrap.start = {2013, 12, 31, 23, 50, 0, 0};
  wrap.step = 60s;
  wrap.counter_base = 3;
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = wrap; });
  StartLinked();
  ASSERT_EQ(Form1->Label15->Caption(), QStringLiteral("2013"));
  ASSERT_EQ(Download(Form1->Button3), "G");
  const auto& lines = Form1->Memo1->Lines();
  ASSERT_EQ(lines.size(), 32u);
  EXPECT_EQ(lines[0], "Start Year=2013");
  EXPECT_EQ(lines[11], "2013/12/31 23:59:00.000" + lines[11].substr(23));
  EXPECT_EQ(lines[12], "2014/01/01 00:00:00.000" + lines[12].substr(23));
  EXPECT_EQ(lines[31].substr(0, 10), "2014/01/01");
  EXPECT_TRUE(ui.messages.empty());  // no record marked across the wrap
  EXPECT_TRUE(SameLines({lines.begin() + 2, lines.end()}, ExpectedListing(wrap, 2013)));
}

TEST_F(DownloadE2E, TwoHundredFiftyRecordsWithARepeatedTime) {
  RecordPlan plan;
  plan.count = 250;
  plan.hundredths = true;
  plan.repeat_at = {100};
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = plan; });
  StartLinked();
  ASSERT_EQ(Form1->ProgressBar1->Max(), 250);  // from "@C"
  Form1->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
  Form1->SetHeight(420);
  ASSERT_TRUE(QTest::qWaitFor([] { return Form1->Height() == 420; }));
  const int heightBefore = Form1->Height();
  Form1->Session->SetValue(kova::Shown::Scale, QStringLiteral("50"));
  Form1->Session->SetValue(kova::Shown::DeviceId, QStringLiteral("042"));

  // The transfer takes 1 h 2 min 5 s by the clock: whole hours are not counted.
  const double t0 = kova::EncodeDateTime(2024, 5, 1, 10, 0, 0, 0);
  double now = t0;
  kova::SetClockForTests([&now] { return now; });
  ProgressLog progress(Form1->ProgressBar1);
  PaintCounter memoPaints(Form1->Memo1);
  NewlyReceived();
  Form1->Button30->click();
  now = t0 + (3600 + 2 * 60 + 5) / 86400.0;
  // During the transfer: the window shrinks to the progress bar, the list is hidden.
  EXPECT_EQ(Form1->Height(), 196);  // ProgressBar1's top (151) + 45
  EXPECT_TRUE(Form1->Memo1->isHidden());
  EXPECT_FALSE(Form1->ProgressBar1->isHidden());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  ASSERT_TRUE(WaitForEvents(Finished));
  EXPECT_EQ(NewlyReceived(), "D");

  // Listing: the marker line before the repeated record and every later one.
  const std::vector<std::string> want = ExpectedListing(plan, 2010);
  EXPECT_EQ(want[100], kMarker);
  EXPECT_EQ(static_cast<unsigned char>(want[101][0]), 0x81);
  EXPECT_EQ(want.size(), 250u + 150u);
  EXPECT_TRUE(SameLines(Form1->Memo1->Lines(), Concat({"Start Year=2010 @1G=10", kHeaderG}, want)));
  EXPECT_EQ(ui.MessageTexts(), std::vector<QString>{QStringLiteral("時間不整合")});

  // Progress: up with the stored records (once per delivery), then down in
  // hundreds while listing (v = 252 - i: 200 at i = 52, 100 at i = 152; 252 never).
  EXPECT_TRUE(RisesTo(ReceptionPart(progress.positions, 2), 250));
  ASSERT_GE(progress.positions.size(), 3u);
  EXPECT_EQ(std::vector<int>(progress.positions.end() - 2, progress.positions.end()), (std::vector<int>{200, 100}));

  EXPECT_EQ(Form1->Label33->Caption(), QStringLiteral("250rec 125sec"));
  EXPECT_EQ(Form1->Label24->Caption(), kova::FromCp932(want.back()));
  EXPECT_EQ(Form1->Session->DataTitle, QStringLiteral("50042"));
  EXPECT_EQ(Form1->Session->DataLineCount, 250);
  EXPECT_TRUE(Form1->ProgressBar1->isHidden());
  EXPECT_FALSE(Form1->Memo1->isHidden());
  EXPECT_EQ(Form1->Height(), heightBefore);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  // The list was painted once it was shown, not once per line.
  ASSERT_TRUE(QTest::qWaitFor([&] { return memoPaints.paints >= 1; }));
  QCoreApplication::processEvents();
  EXPECT_LE(memoPaints.paints, 3);
}

TEST_F(DownloadE2E, FourButtonsDifferInCommandHeadersAndWindowHeight) {
  RecordPlan plan;
  plan.count = 3;
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = plan; });
  StartLinked();
  struct Case {
    TButton* button;
    const char* command;
    std::string header1, header2;
    int heightDuring;  // 0: unchanged
    bool setsTitle;
  } cases[] = {
      {Form1->Button3, "G", "Start Year=2010", kHeaderG, 160, false},
      {Form1->Button28, "G", "Start Year=2010", "Date,Xaxis,Yaxis,Zaxis,Temp", 0, false},
      {Form1->Button30, "D", "Start Year=2010 @1G=10", kHeaderG, 196, true},
      {Form1->Button47, "C", "Start Year=2010 @1G=10", kHeaderG, 160, true},
  };
  Form1->Session->SetValue(kova::Shown::Scale, QStringLiteral("20"));
  Form1->Session->SetValue(kova::Shown::DeviceId, QStringLiteral("007"));
  const std::vector<std::string> data = ExpectedListing(plan, 2010);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + c.header2);
    Form1->SetHeight(400);
    const int before = Form1->Height();
    Form1->Session->DataTitle = QStringLiteral("unchanged");
    NewlyReceived();
    c.button->click();
    EXPECT_EQ(Form1->Height(), c.heightDuring != 0 ? c.heightDuring : before);
    EXPECT_TRUE(Form1->Memo1->isHidden());
    ASSERT_TRUE(WaitForEvents(Finished));
    EXPECT_EQ(NewlyReceived(), c.command);
    EXPECT_TRUE(SameLines(Form1->Memo1->Lines(), Concat({c.header1, c.header2}, data)));
    EXPECT_EQ(Form1->Height(), before);
    EXPECT_FALSE(Form1->Memo1->isHidden());
    EXPECT_EQ(Form1->Session->DataTitle, c.setsTitle ? QStringLiteral("20007") : QStringLiteral("unchanged"));
  }
}

TEST_F(DownloadE2E, ShortReplyLinesStandBetweenTheHeadersAndTheData) {
  RecordPlan plan;
  plan.count = 200;
  logger->WithLogger([&](kova::sim::Logger& l) {
    l.options().records = plan;
    using K = kova::sim::Fault::Kind;
    l.options().faults = {
        {K::kLongLine, "D", 3, 0, 1},    // "@G " before the records: shown
        {K::kLongLine, "D", 1, 0, 1},    // "@": dropped
        {K::kEnqInLine, "D", 37, 0, 1},  // ENQ inside some record lines: answered, the line unchanged
    };
  });
  StartLinked();
  // A command queued before the transfer is sent at the records' prompt; its
  // reply is still received as part of the download.
  SetFixed(Form1->Session->PendingCommand1, "o");
  const std::string sent = Download(Form1->Button30);
  const long enqs = logger->WithLogger([](kova::sim::Logger& l) { return l.EnqsSent(); });
  EXPECT_GT(enqs, 0);
  EXPECT_EQ(sent, "D" + std::string(static_cast<size_t>(enqs), '\x06') + "o");
  EXPECT_TRUE(SameLines(Form1->Memo1->Lines(),
                        Concat({"Start Year=2010 @1G=10", kHeaderG, "@G ", "OK"}, ExpectedListing(plan, 2010))));
  EXPECT_EQ(Form1->Session->RecordCount, 200);
  EXPECT_EQ(Form1->Label33->Caption().left(7), QStringLiteral("200rec "));
}

// The lines of a kept file (CR LF, the bytes as written).
std::vector<std::string> KeptLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  std::vector<std::string> lines;
  for (const QByteArray& line : bytes.split('\n')) {
    if (!line.endsWith('\r')) break;  // the end of the file (or a line without CR LF: no match then)
    lines.emplace_back(line.constData(), static_cast<size_t>(line.size() - 1));
  }
  return lines;
}

TEST_F(DownloadE2E, TheTableHolds72020RecordsAndKeepsTheRestInTheKeptFile) {
  RecordPlan full;
  full.count = 72020;
  full.step = 10s;
  full.fifth = true;
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = full; });
  StartLinked();
  const std::vector<std::string> headers = {"Start Year=2010 @1G=10", kHeaderG};
  const std::vector<std::string> want = ExpectedListing(full, 2010);

  {
    ProgressLog progress(Form1->ProgressBar1);
    ASSERT_EQ(Download(Form1->Button30, 120000), "D");
    EXPECT_TRUE(SameLines(Form1->Memo1->Lines(), Concat(headers, want)));
    EXPECT_TRUE(Form1->Label33->Caption().startsWith(QStringLiteral("72020rec ")));
    // Listing positions: v = 72022 - i for the multiples of 100, 72000 down to 100.
    std::vector<int> wantListing;
    for (int v = 72000; v >= 100; v -= 100) wantListing.push_back(v);
    ASSERT_GT(progress.positions.size(), wantListing.size());
    EXPECT_EQ(std::vector<int>(progress.positions.end() - static_cast<long>(wantListing.size()), progress.positions.end()),
              wantListing);
    EXPECT_TRUE(RisesTo(ReceptionPart(progress.positions, wantListing.size()), 72020));
  }

  RecordPlan over = full;
  over.count = 72100;
  UsePlan(over);
  ASSERT_EQ(Download(Form1->Button30, 120000), "D");
  EXPECT_EQ(Form1->Session->RecordLines.size(), 72020u);  // the table never grows
  EXPECT_EQ(Form1->Session->RecordCount, 72020);
  EXPECT_EQ(Form1->Session->DataLineCount, 72020);
  EXPECT_TRUE(SameLines(Form1->Memo1->Lines(), Concat(headers, want)));  // the first 72,020 are the same records
  EXPECT_TRUE(Form1->Label33->Caption().startsWith(QStringLiteral("72020rec ")));
  EXPECT_EQ(Form1->Label24->Caption(), kova::FromCp932(want.back()));
  // The records past the table are not left out in silence: the kept file
  // holds every one of them.
  const QString kept = Form1->Session->LastKeptPath;
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("一覧に入るのは 72020 件までのため、受信した記録 72100 件のうち先頭の 72020 件を一覧にしました。\n"
                           "受信した記録 72100 件はすべて「%1」に保存しました。")
                .arg(QDir::toNativeSeparators(kept)));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
  EXPECT_TRUE(SameLines(KeptLines(kept), Concat(headers, ExpectedListing(over, 2010))));
}

TEST_F(DownloadE2E, AStatusCountArrivingMidTransferDoesNotMoveTheRecordsStored) {
  // A status request still queued when the transfer starts is answered in
  // download mode; its "@C" line reports a count the logger never sent.
  RecordPlan plan;
  plan.count = 10;
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = plan; });
  StartLinked();
  logger->WithLogger([](kova::sim::Logger& l) { l.settings().reported_count = 100000; });
  SetFixed(Form1->Session->PendingCommand1, "p");
  ASSERT_EQ(Download(Form1->Button30), "Dp");
  // The ten records are listed, and only they; the status was applied and
  // its lines are shown before the data, as they came.
  const std::vector<std::string> status = logger->WithLogger([](kova::sim::Logger& l) { return l.StatusLines(); });
  EXPECT_EQ(Form1->Session->RecordCount, 10);
  EXPECT_EQ(Form1->Session->DataLineCount, 10);
  EXPECT_EQ(Form1->Label13->Caption(), QStringLiteral("100000"));
  EXPECT_TRUE(SameLines(Form1->Memo1->Lines(),
                        Concat(Concat({"Start Year=2010 @1G=10", kHeaderG}, status), ExpectedListing(plan, 2010))));
  // The logger ended the transfer with its prompt: complete, whatever "@C" said.
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("ロガーが知らせた記録は 100000 件、送られてきた記録は 10 件でした。"
                                                "受信した 10 件はすべて一覧にしました。"));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);
  EXPECT_FALSE(Form1->Memo1->isHidden());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
}

// A byte damaged on the line: the records that arrived are listed, the
// damaged lines are shown before them, and the operator learns how many of
// the announced records came and how many lines were no records.
TEST_F(DownloadE2E, ADamagedDumpListsWhatArrivedAndSaysHowMuch) {
  RecordPlan plan;
  plan.count = 5000;
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = plan; });
  StartSettled();
  const std::vector<kova::sim::ExpectedRecord> all = kova::sim::ExpectedDataLines(plan, false, 2010);
  auto offsetOf = [&plan](long record, long character) {
    long at = 0;
    for (long i = 0; i < record; ++i) at += static_cast<long>(kova::sim::RecordLine(plan, i, false).size()) + 2;
    return at + character;
  };
  auto sent = [&plan](long record) { return kova::sim::RecordLine(plan, record, false); };
  const QString of5000 = QStringLiteral(
      "ロガーが知らせた記録は 5000 件、送られてきた記録は %1 件でした。受信した %1 件はすべて一覧にしました。");
  const QString others =
      QStringLiteral("記録の形でない行が %1 行あり、見出しとデータ行の間に受信した順に表示しました。");
  struct Case {
    const char* what;
    char byte;
    long record, character;
    bool announced;  // a status read before the download
    std::vector<std::string> shown;  // lines shown before the data
    std::vector<long> listed;        // the records listed: [first, last)
    QString message;
  } cases[] = {
      {"a prompt inside record 1536 ends the dump there", '#', 1536, 5, true, {}, {0, 1536}, of5000.arg(1536)},
      {"a character that is no hex digit",
       'G',
       100,
       3,
       true,
       {sent(100).replace(3, 1, "G")},
       {0, 100, 101, 5000},
       of5000.arg(4999) + others.arg(1)},
      {"a line end splits a record into two short lines",
       '\n',
       200,
       6,
       true,
       {sent(200).substr(0, 6), sent(200).substr(7)},
       {0, 200, 201, 5000},
       of5000.arg(4999) + others.arg(2)},
      {"no count announced: only the lines that are no records",
       'G',
       7,
       0,
       false,
       {sent(7).replace(0, 1, "G")},
       {0, 7, 8, 5000},
       others.arg(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.announced) Announce();
    logger->WithLogger([&](kova::sim::Logger& l) {
      Fault f;
      f.kind = Fault::Kind::kCorrupt;
      f.commands = "D";
      f.arg = static_cast<unsigned char>(c.byte);
      f.at = offsetOf(c.record, c.character);
      f.times = 1;  // the faults of the rows before are used up
      l.options().faults.push_back(f);
    });
    ui.messages.clear();
    ASSERT_EQ(Download(Form1->Button30), "D");
    std::vector<std::string> want = Concat({"Start Year=2010 @1G=10", kHeaderG}, c.shown);
    for (size_t k = 0; k < c.listed.size(); k += 2) {
      for (long i = c.listed[k]; i < c.listed[k + 1]; ++i) want.push_back(all[static_cast<size_t>(i)].line);
    }
    EXPECT_TRUE(SameLines(Form1->Memo1->Lines(), want));
    EXPECT_EQ(Form1->Session->DataLineCount, static_cast<int>(want.size() - 2 - c.shown.size()));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, c.message);
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Information);  // each dump ended with a prompt
    EXPECT_FALSE(Form1->Memo1->isHidden());
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
    // What the logger still sends after a false prompt reaches no later download.
    Form1->Session->Timer1->SetInterval(0);
    Form1->Session->ApdComPort1->SetOpen(true);
    ASSERT_TRUE(WaitForEvents([this] { return AllAnswered(); }, 20000));
    Form1->Session->ApdComPort1->FlushInBuffer();
    Form1->Session->ApdComPort1->SetOpen(false);
  }
}

TEST_F(DownloadE2E, APortThatCannotBeOpenedGivesTheWindowAndTheSupervisionBack) {
  StartLinked();
  Form1->SetHeight(400);
  const int before = Form1->Height();
  Unplug();  // gone before the next tick noticed it
  Form1->Button47->click();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_FALSE(Form1->Session->DownloadActive());
  EXPECT_EQ(Form1->Height(), before);
  EXPECT_FALSE(Form1->Memo1->isHidden());
  EXPECT_TRUE(Form1->ProgressBar1->isHidden());
  // The periodic tick runs again and notices the loss.
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  ASSERT_TRUE(WaitForEvents([] { return Form1->Session->Connected == 0; }, 3000));
  // Not connected: the buttons do nothing.
  Form1->Memo1->Clear();
  for (TButton* b : {Form1->Button3, Form1->Button28, Form1->Button30, Form1->Button47}) b->click();
  EXPECT_EQ(Form1->Memo1->Count(), 0);
  EXPECT_FALSE(Form1->Session->DownloadActive());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(DownloadE2E, MillisecondModeRecordsCarryTheThousandthsDigit) {
  RecordPlan plan;
  plan.count = 150;
  plan.step = 7ms;
  logger->WithLogger([&](kova::sim::Logger& l) {
    l.options().records = plan;
    l.settings().sampling = 'A';
  });
  StartLinked();
  ASSERT_EQ(Form1->Session->MillisecondMode, 1);
  ASSERT_EQ(Download(Form1->Button47), "C");
  EXPECT_TRUE(SameLines(Form1->Memo1->Lines(),
                        Concat({"Start Year=2010 @1G=10", kHeaderG}, ExpectedListing(plan, 2010, true))));
  EXPECT_EQ(Form1->Memo1->Line(3).substr(20, 3), "007");
}
