// The graph and statistics windows through the real windows of a run: the
// "FILE" and "グラフ" buttons, the chart's pixels, navigation, the mark with
// its statistics, and printing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/codec.h"
#include "app/form1.h"
#include "base/globals.h"
#include "app/hand_over.h"
#include "app/program.h"
#include "app/screen.h"
#include "platform/registry.h"
#include "support/scripted_ui.h"
#include "viewer/chart_painter.h"
#include "viewer/form2.h"
#include "viewer/form4.h"

namespace {

struct Sample {
  int64_t ms;  // since midnight of 2010/05/06
  int x, y, z, t;
  int rh = 0;
};

std::string SampleLine(const Sample& s) {
  const int64_t day = 6 + s.ms / 86'400'000;
  const int64_t ms = s.ms % 86'400'000;
  char buf[96];
  std::snprintf(buf, sizeof buf, "2010/05/%02d %02d:%02d:%02d.%03d,%3d,%3d,%3d,%3d.0", static_cast<int>(day),
                static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000), s.x, s.y, s.z, s.t);
  std::string line = buf;
  if (s.rh != 0) line += ", " + std::to_string(s.rh);
  return line;
}

// A data set in the layout of a download whose sample k is line 3 + k: two
// header lines, a data line the graph skips, the samples, three more lines.
std::vector<std::string> DataSet(const std::vector<Sample>& samples,
                                 const std::string& first = "Start Year=2010 @1G=10") {
  std::vector<std::string> lines = {first, "date time,x(G),y(G),z(G),temperature(C)", SampleLine(samples.front())};
  for (const Sample& s : samples) lines.push_back(SampleLine(s));
  for (int k = 0; k < 3; ++k) lines.push_back(SampleLine(samples.back()));
  return lines;
}

// Samples `spacingMs` apart from 12:00:00 with the given values.
std::vector<Sample> Even(int count, int64_t spacingMs, int x = 12, int y = 17, int z = 22, int t = 27) {
  std::vector<Sample> s;
  for (int k = 0; k < count; ++k) s.push_back({12 * 3'600'000LL + k * spacingMs, x, y, z, t});
  return s;
}

constexpr QRgb kRed = 0xffff0000, kFuchsia = 0xffff00ff, kBlue = 0xff0000ff, kGreen = 0xff008000;
constexpr QRgb kGray = 0xff808080, kBlack = 0xff000000;

QRgb Highlight() { return QGuiApplication::palette().color(QPalette::Highlight).rgba(); }

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    Registry = &registry_;
    program_ = std::make_unique<Program>();
  }
  void TearDown() override {
    program_.reset();
    Registry = nullptr;
    kova::SetScreenSizeForTests(QSize());
  }

  // Puts `lines` into the main window's data area and presses "グラフ".
  void HandOver(const std::vector<std::string>& lines) {
    Form1->Memo1->Clear();
    for (const std::string& l : lines) Form1->Memo1->Add(l);
    Form1->Button12Click();
  }

  void ChooseScale(const char* item) {
    Form2->ComboBox1->SetText(QString::fromUtf8(item));
    Form2->ComboBox1Change();
  }

  // The window as drawn; the first paint moves the legend's check boxes.
  QImage Grab() {
    QApplication::processEvents();
    Form2->grab();
    return Form2->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  }

  // Clicks the graph at `x`, then lets it paint.
  void ClickAt(int x) {
    QTest::mouseClick(Form2, Qt::LeftButton, {}, QPoint(x, 300));
    Grab();
  }

  ScriptedUi ui_;
  MemoryRegistry registry_;
  std::unique_ptr<Program> program_;
};

// ---------------------------------------------------------------- hand-over

TEST_F(Viewer, HandOverCopiesParsesAndShowsTheGraph) {
  auto lines = DataSet(Even(20, 1000), "Start Year=2010 @1G=50");
  lines[5] = "2010/05/06 12:00:02.1234,  1,  2,  3, 25.0";  // four-digit fraction
  HandOver(lines);

  EXPECT_EQ(Form1->Session->ScaleDivisor, 50);
  EXPECT_EQ(Form1->Session->DataLineCount, 26);
  EXPECT_EQ(Form1->Session->RecordLines[5], "2010/05/06 12:00:02.124,  1,  2,  3, 25.0");
  ASSERT_TRUE(Form2->isVisible());
  EXPECT_EQ(Form2->Width(), 800);
  EXPECT_EQ(Form2->Height(), 550);
  EXPECT_EQ(Form2->OriginY, 275);
  EXPECT_EQ(Form2->Memo1->Count(), 26);
  EXPECT_EQ(Form2->SampleTime[5], 12 * 3'600'000 + 2'124);
  EXPECT_EQ(Form2->ScrollBar1->Min(), 3);
  EXPECT_EQ(Form2->ScrollBar1->Max(), 22);
  EXPECT_EQ(Form2->ScrollBar1->Position(), 11);
  EXPECT_EQ(Form2->Label4->Caption(), QStringLiteral("05/06 12:00:08.000"));
  EXPECT_EQ(Form2->Label2->Caption(), QStringLiteral("05/06 12:00:00"));
  EXPECT_EQ(Form2->Label3->Caption(), QStringLiteral("05/06 12:00:19"));
  EXPECT_EQ(Form2->Label1->Caption(), QStringLiteral("0"));
  Grab();
  EXPECT_EQ(Form2->Caption(), QStringLiteral("start= 3end=22"));

  // An online capture's first line has its '@' too far right: the count stays.
  HandOver(DataSet(Even(20, 1000), "Start Time=2010/05/06 12:00:00 @1G=100"));
  EXPECT_EQ(Form1->Session->ScaleDivisor, 50);
}

TEST_F(Viewer, HandOverRefusesOtherFirstLinesAndCutsAtTheLimit) {
  HandOver(DataSet(Even(10, 1000), "Date,Xaxis,Yaxis,Zaxis,Temp"));
  EXPECT_FALSE(Form2->isVisible());
  EXPECT_EQ(Form1->Session->DataLineCount, 0);
  Form1->Memo1->Clear();
  Form1->Button12Click();  // an empty data area
  EXPECT_FALSE(Form2->isVisible());

  HandOver(DataSet(Even(70'000, 100)));
  EXPECT_EQ(Form1->Session->DataLineCount, 65'500);
  EXPECT_EQ(Form2->Memo1->Count(), 65'500);
  EXPECT_EQ(Form2->ScrollBar1->Max(), 65'496);
  EXPECT_EQ(Form2->ScrollBar1->Position(), 32'748);
  // The person is told how much of the data the graph shows.
  EXPECT_EQ(ui_.MessageTexts(), std::vector<QString>{QStringLiteral(
                                    "データは 70006 行ありますが、グラフに渡せるのは先頭の 65500 行までです。"
                                    "表示するのは 05/06 12:00:00 から 05/06 13:49:09 までです。")});
  EXPECT_EQ(ui_.messages[0].icon, MsgIcon::Information);
}

// A download in which one record repeats the time of the record before: that
// record is flagged (its first byte 0x81) and every later record follows a
// marker line. The graph skips the markers, reads the flagged line, draws
// every sample and says how many records were flagged.
TEST_F(Viewer, MarkerLinesAreSkippedAndEveryRecordIsDrawn) {
  const std::vector<Sample> records = Even(40, 1000);
  std::vector<std::string> lines = {"Start Year=2010 @1G=10", "date time,x(G),y(G),z(G),temperature(C)"};
  const std::string marker = kova::Cp932("//↓Irregular Record //");
  for (int k = 0; k < 40; ++k) {
    Sample s = records[static_cast<size_t>(k)];
    if (k >= 10) s.ms -= 1000;  // record 10 repeats the time of record 9
    std::string line = SampleLine(s);
    if (k >= 10) lines.push_back(marker);
    if (k == 10) line[0] = '\x81';
    lines.push_back(line);
  }
  HandOver(lines);

  EXPECT_EQ(ui_.MessageTexts(),
            std::vector<QString>{QStringLiteral("時刻が前に進まないレコードが 1 件あります。"
                                                "区切りの行 30 行を飛ばして、すべてのサンプルを表示します。")});
  // The data lines count as if the markers were not there: records 1 to 36.
  EXPECT_EQ(Form2->ScrollBar1->Max(), 42 - 4);
  EXPECT_EQ(Form2->Label3->Caption(), QStringLiteral("05/06 12:00:35"));
  EXPECT_EQ(Form2->Label1->Caption(), QStringLiteral("0"));
  for (int slot = 3; slot <= 38; ++slot) {
    const int k = slot - 2;
    EXPECT_EQ(Form2->SampleTime[slot], 12 * 3'600'000 + (k >= 10 ? k - 1 : k) * 1000) << slot;
    EXPECT_EQ(Form2->SampleX[slot], 12) << slot;
  }
  EXPECT_EQ(Form2->LabelOf(12), "05/06 12:00:09.000");  // the flagged record
  // The data area keeps its bytes.
  EXPECT_EQ(Form1->Memo1->Lines(), lines);

  // No stroke falls to the zero line: X stays at 12 counts, 24 pixels above it.
  ChooseScale("10秒");
  const QImage img = Grab();
  for (int x = 30; x < 790; ++x) {
    for (int y = Form2->OriginY - 20; y < Form2->OriginY + 20; ++y) {
      ASSERT_NE(img.pixel(x, y), kFuchsia) << x << "," << y;
    }
  }
  EXPECT_EQ(Form2->Caption(), QStringLiteral("start= 3end=38"));
}

// Left/Right step the cursor sample, PageUp/PageDown page it, Home/End go to
// the ends, whichever control has the focus; the time label follows.
TEST_F(Viewer, ChartKeysMoveTheCursor) {
  HandOver(DataSet(Even(3000, 1000)));
  TScrollBar* bar = Form2->ScrollBar1;
  Grab();
  const int start = bar->Position();
  // A page is the samples across the chart: what stood at the right edge
  // comes to about the left edge.
  auto edges = [] {
    int from = 0, to = 0;
    std::sscanf(Form2->Caption().toLatin1().constData(), "start= %dend=%d", &from, &to);
    return std::pair(from, to);
  };
  const int rightEdge = edges().second;
  QTest::keyClick(Form2, Qt::Key_PageDown);
  EXPECT_GT(bar->Position(), start + 200);
  Grab();
  EXPECT_NEAR(edges().first, rightEdge, 2);

  enum To { kHome, kEnd, kBack, kOn, kPageBack };
  struct Case {
    const char* name;
    QWidget* focus;
    Qt::Key key;
    To to;
  } cases[] = {
      {"Home in the time scale list", Form2->ComboBox1, Qt::Key_Home, kHome},
      {"Right in the time scale list", Form2->ComboBox1, Qt::Key_Right, kOn},
      {"Right on the scroll bar", Form2->ScrollBar1, Qt::Key_Right, kOn},
      {"Left on the window", Form2, Qt::Key_Left, kBack},
      {"End on a curve switch", Form2->CheckBox1, Qt::Key_End, kEnd},
      {"PageUp in the axis list", Form2->ComboBox2, Qt::Key_PageUp, kPageBack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = bar->Position();
    const int page = bar->pageStep();
    QTest::keyClick(c.focus, c.key);
    const int want = c.to == kHome ? 3 : c.to == kEnd ? 3002 : c.to == kBack ? before - 1 : c.to == kOn ? before + 1
                                                                                                      : before - page;
    EXPECT_EQ(bar->Position(), want);
    const std::string_view label = Form2->LabelOf(want);
    EXPECT_EQ(Form2->Label4->Caption(), QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size())));
    Grab();
  }
  EXPECT_EQ(Form2->ComboBox1->Text(), QStringLiteral("分"));  // the list's text is left alone
}

TEST_F(Viewer, ParseErrorShowsTheConversionErrorAndKeepsTheRange) {
  HandOver(DataSet(Even(30, 1000)));
  ASSERT_EQ(Form2->ScrollBar1->Max(), 32);
  auto lines = DataSet(Even(10, 1000, 5));
  lines[6] = "Date,Xaxis,Yaxis,Zaxis,Temp";
  HandOver(lines);
  ASSERT_EQ(ui_.MessageTexts().size(), 1u);
  EXPECT_EQ(ui_.MessageTexts()[0], QStringLiteral("'is' は整数ではありません."));
  EXPECT_EQ(Form2->SampleX[5], 5);
  EXPECT_EQ(Form2->SampleX[6], 0);
  EXPECT_EQ(Form2->ScrollBar1->Max(), 32);
  EXPECT_EQ(Form2->Label3->Caption(), QStringLiteral("05/06 12:00:29"));
  Grab();  // the paint copes with the old range over the new columns
}

TEST_F(Viewer, DataSetWithoutSamplesDrawsTheEmptyChart) {
  HandOver(DataSet(Even(20, 1000)));
  HandOver({"Start Year=2010 @1G=10", "date time,x(G),y(G),z(G),temperature(C)", "End"});
  EXPECT_TRUE(ui_.messages.empty());
  EXPECT_EQ(Form2->ScrollBar1->Min(), 3);
  EXPECT_EQ(Form2->ScrollBar1->Max(), 3);
  EXPECT_FALSE(Form2->ScrollBar1->isEnabled());
  EXPECT_EQ(Form2->Label2->Caption(), QString());
  EXPECT_EQ(Form2->Label3->Caption(), QString());
  EXPECT_EQ(Form2->Label4->Caption(), QString());
  const QImage img = Grab();
  EXPECT_EQ(Form2->Caption(), QStringLiteral("start= 3end=3"));
  for (int x = 30; x < 800; ++x) {
    for (int y = 80; y < 470; ++y) {
      const QRgb c = img.pixel(x, y);
      ASSERT_TRUE(c != kRed && c != kFuchsia && c != kBlue && c != kGreen) << x << "," << y;
    }
  }
  // A mark without samples: the statistics window says so.
  ClickAt(500);
  Form4->Timer1Timer();
  EXPECT_EQ(Form4->Label2->Caption(), QStringLiteral("終了:---"));
  EXPECT_EQ(Form4->Label3->Caption(), QStringLiteral("●最大値  : ---"));
  EXPECT_EQ(Form4->Label5->Caption(), QStringLiteral("●データ数  : 0個"));
}

// ---------------------------------------------------------------- "FILE"

// A NUL inside a line cut the conversion error down to its first quote.
TEST_F(Viewer, ANulInALineShowsInTheMessage) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("KOVA08.csv"));
  auto lines = DataSet(Even(10, 1000));
  lines[5].replace(8, 1, std::string(1, '\0'));  // the day's first digit
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const std::string& l : lines) f.write((l + "\r\n").data(), static_cast<qint64>(l.size() + 2));
  }
  ui_.openAnswers = {path};
  Form1->Button11Click();
  ASSERT_EQ(Form1->Memo1->Line(5), lines[5]);
  // "FILE" names the line that holds no readable record; the graph stops at it.
  ASSERT_EQ(ui_.MessageTexts().size(), 1u);
  EXPECT_TRUE(ui_.MessageTexts()[0].contains(QStringLiteral("読めない行 1 行（6 行目）"))) << ui_.MessageTexts()[0].toStdString();
  Form1->Button12Click();
  EXPECT_EQ(ui_.MessageTexts().back(), QStringLiteral("'\u24006' は整数ではありません."));
}

TEST_F(Viewer, FileButtonReadsTheFileAsCodePage932Lines) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("KOVA07.csv"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string text = "Start Year=2010 @1G=10\r\n" + kova::Cp932("//↓Irregular Record //") + "\r\nlast\r\n";
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  ui_.openAnswers = {path, std::nullopt, dir.filePath(QStringLiteral("gone.csv"))};
  Form1->Button11Click();
  ASSERT_EQ(ui_.openRequests.size(), 1u);
  EXPECT_EQ(ui_.openRequests[0].defaultExt, QStringLiteral("csv"));
  EXPECT_EQ(ui_.openRequests[0].filter, QStringLiteral("text|*.csv"));
  EXPECT_TRUE(ui_.openRequests[0].fileMustExist);
  ASSERT_EQ(Form1->Memo1->Count(), 3);
  EXPECT_EQ(Form1->Memo1->Line(1), kova::Cp932("//↓Irregular Record //"));
  EXPECT_EQ(Form1->Memo1->Line(2), "last");
  EXPECT_EQ(Form1->Session->DataTitle, path);

  // A cancel keeps the data and names the file chosen last.
  Form1->Session->DataTitle = QStringLiteral("other");
  Form1->Button11Click();
  EXPECT_EQ(ui_.openRequests[1].fileName, path);
  EXPECT_EQ(Form1->Session->DataTitle, path);
  EXPECT_EQ(Form1->Memo1->Count(), 3);

  // A file that cannot be read: an error, the data area unchanged.
  RunHandler([] { Form1->Button11Click(); });
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text,
            QStringLiteral("ファイル「%1」を開けません。ファイルまたはフォルダーが見つかりません.")
                .arg(dir.filePath(QStringLiteral("gone.csv"))));
  EXPECT_EQ(Form1->Memo1->Count(), 3);
}

// The graph's title names the data it draws. A file handed over that is not
// drawn (it cannot be read, or holds no data set), or one chosen with "FILE"
// before "グラフ" is pressed, leaves the title and the data together; one
// that is drawn brings both.
TEST_F(Viewer, TheTitleAlwaysNamesTheDataDrawn) {
  QTemporaryDir dir;
  auto write = [&](const char* name, const std::vector<std::string>& lines) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    for (const std::string& l : lines) f.write((l + "\r\n").c_str());
    return path;
  };
  const QString first = write("first.csv", DataSet(Even(20, 1000)));
  const QString notes = write("notes.csv", {"some notes", "no data set"});
  const QString second = write("second.csv", DataSet(Even(30, 1000)));
  kova::OpenFileAsGraph(first);
  ASSERT_TRUE(Form2->isVisible());
  Grab();
  ASSERT_EQ(Form2->Label5->Caption(), first);
  ASSERT_EQ(Form2->Memo1->Count(), 26);

  struct Case {
    const char* what;
    std::function<void()> act;
    QString title;
    int lines;  // of the data drawn
  } cases[] = {
      {"a file that cannot be read", [&] { kova::OpenFileAsGraph(dir.filePath(QStringLiteral("gone.csv"))); }, first,
       26},
      {"a file without a data set", [&] { kova::OpenFileAsGraph(notes); }, first, 26},
      {"\"FILE\" without \"グラフ\"",
       [&] {
         ui_.openAnswers = {second};
         RunHandler([] { Form1->Button11Click(); });
       },
       first, 26},
      {"a data file", [&] { kova::OpenFileAsGraph(second); }, second, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    ASSERT_TRUE(Form2->isVisible());
    Grab();
    EXPECT_EQ(Form2->Label5->Caption(), c.title);
    EXPECT_EQ(Form2->Memo1->Count(), c.lines);
  }
}

// The two kinds of data file, opened with "FILE" and drawn with "グラフ".
TEST_F(Viewer, DownloadAndOnlineCaptureFilesLoadDrawAndGiveStatistics) {
  const QString data = QStringLiteral(KOVA_SOURCE_DIR "/tests/data/viewer/");
  ui_.openAnswers = {data + QStringLiteral("download.csv"), data + QStringLiteral("online_capture.csv")};

  // A download across midnight, with a knock at sample 22.
  Form1->Button11Click();
  Form1->Button12Click();
  ASSERT_TRUE(Form2->isVisible());
  EXPECT_EQ(Form1->Session->DataLineCount, 42);
  EXPECT_EQ(Form2->SampleTime[32] - Form2->SampleTime[31], 500);  // 23:59:59.500 -> 00:00:00.000
  EXPECT_EQ(Form2->Label1->Caption(), QStringLiteral("0"));
  EXPECT_EQ(Form2->Label3->Caption(), QStringLiteral("05/07 00:00:03"));
  ChooseScale("10秒");  // 2 pixels a sample
  Grab();
  ClickAt(399);  // samples 19 to 23
  Form4->Timer1Timer();
  EXPECT_EQ(Form4->Label2->Caption(), QStringLiteral("終了:05/06 23:59:56.000"));
  EXPECT_EQ(Form4->Label3->Caption(), QStringLiteral("●最大値  :   3.500g    (35)dgt"));
  EXPECT_EQ(Form4->Label4->Caption(), QStringLiteral("●最小値  : - 0.200g    (-2)dgt"));
  EXPECT_EQ(Form4->Label7->Caption(), QStringLiteral("●平均値  :   0.700g    (7)dgt"));
  EXPECT_EQ(Form4->Label5->Caption(), QStringLiteral("●データ数  : 5個"));

  // An online capture whose elapsed seconds reach three digits.
  Form1->Button11Click();
  Form1->Button12Click();
  EXPECT_TRUE(ui_.messages.empty()) << ui_.messages[0].text.toStdString();
  EXPECT_EQ(Form1->Session->ScaleDivisor, 10);
  EXPECT_EQ(Form2->ScrollBar1->Max(), 34);
  EXPECT_EQ(Form2->Label1->Caption(), QStringLiteral("0"));
  EXPECT_EQ(Form2->SampleTime[16], 12 * 3'600'000 + 99'995);
  EXPECT_EQ(Form2->SampleTime[17], 12 * 3'600'000 + 100'000);
  EXPECT_EQ(Form2->LabelOf(17), "05/06 12:01:40.000");
  ChooseScale("0.01秒");  // 25 pixels a sample
  Form2->ScrollBar1->SetPosition(17);
  Grab();
  ClickAt(388 + 60);  // samples 17 and 18
  Form4->Timer1Timer();
  EXPECT_EQ(Form4->Label3->Caption(), QStringLiteral("●最大値  : - 0.100g    (-1)dgt"));
  EXPECT_EQ(Form4->Label4->Caption(), QStringLiteral("●最小値  : - 0.200g    (-2)dgt"));
  EXPECT_EQ(Form4->Label7->Caption(), QStringLiteral("●平均値  : - 0.100g    (-1)dgt"));
  EXPECT_EQ(Form4->Label5->Caption(), QStringLiteral("●データ数  : 2個"));
}

// ---------------------------------------------------------------- pixels

TEST_F(Viewer, TicksAndTheBlackReferenceTick) {
  HandOver(DataSet(Even(30, 1000)));
  const QImage img = Grab();
  ASSERT_EQ(Form2->Width(), 800);
  EXPECT_EQ(Form2->CursorX, 388);
  EXPECT_EQ(Form2->CursorY, 275);
  int ticks = 0;
  for (int x = 68; x <= 788; x += 40) {
    ++ticks;
    EXPECT_EQ(img.pixel(x, 150), x == 388 ? kBlack : kGray) << x;
    EXPECT_EQ(img.pixel(x + 1, 150), 0xffffffff) << x;  // 1 pixel wide
  }
  EXPECT_EQ(ticks + 1, 20);  // and a gray one over the axis at x = 28
  EXPECT_EQ(img.pixel(28, 150), kGray);
  EXPECT_EQ(img.pixel(29, 150), kBlack);
  EXPECT_EQ(img.pixel(28, 50), kBlack);
  EXPECT_EQ(img.pixel(388, 75 - 1), 0xffffffff);  // ticks span origin +-200
  EXPECT_EQ(img.pixel(388, 474), kBlack);
}

TEST_F(Viewer, GapOfThirtyOneMinutesDrawsNoStroke) {
  // "10分": 15 s a pixel. A at the cursor, B 31 minutes (124 px) later.
  std::vector<Sample> s;
  for (int k = 0; k < 10; ++k) s.push_back({12 * 3'600'000LL + k * 60'000, 30, 40, 50, 45});
  const int64_t b = s.back().ms + 31 * 60'000;
  for (int k = 0; k < 10; ++k) s.push_back({b + k * 60'000, -10, -20, -30, -45});
  HandOver(DataSet(s));
  ChooseScale("10分");
  Form2->ScrollBar1->SetPosition(3 + 9);  // the last sample before the gap
  const QImage img = Grab();
  const QRgb curves[] = {kRed, kFuchsia, kBlue, kGreen, kGray};
  auto hasCurve = [&](int x) {
    for (int y = 60; y < 480; ++y) {
      // Not on grid lines, the cursor time or the time labels.
      if ((y - 275) % 20 == 0 || (y >= 274 && y <= 276) || (y >= 70 && y <= 95) || (y >= 420 && y <= 440)) continue;
      for (QRgb c : curves) {
        if (img.pixel(x, y) == c) return true;
      }
    }
    return false;
  };
  for (int x = 392; x <= 508; x += 4) {
    if ((x - 28) % 40 == 0) continue;  // a tick
    EXPECT_FALSE(hasCurve(x)) << x;
  }
  // The curves go on after the gap, and came before it.
  EXPECT_EQ(img.pixel(514, 275 + 20), kFuchsia);
  EXPECT_EQ(img.pixel(514, 275 + 60), kGreen);
  EXPECT_EQ(img.pixel(384 + 2, 275 - 90), kRed);
}

TEST_F(Viewer, StrokeWiderThanTwiceTheAverageStepIsGray) {
  // "分": 1.5 s a pixel; samples 6 s (4 px) apart, then one step of 30 s (20 px).
  std::vector<Sample> s = Even(40, 6000);
  for (size_t k = 21; k < s.size(); ++k) s[k].ms += 24'000;
  HandOver(DataSet(s));
  ChooseScale("分");
  Form2->ScrollBar1->SetPosition(3 + 10);  // ten steps of 4 px follow the cursor
  const QImage img = Grab();
  // An ordinary stroke at x = 398; the wide one from 428 to 448.
  EXPECT_EQ(img.pixel(398, 275 - 24), kFuchsia);
  EXPECT_EQ(img.pixel(398, 275 - 34), kBlue);
  EXPECT_EQ(img.pixel(398, 275 - 44), kGreen);
  EXPECT_EQ(img.pixel(398, 275 - 54), kRed);
  EXPECT_EQ(img.pixel(438, 275 - 24), kGray);
  EXPECT_EQ(img.pixel(438, 275 - 34), kGray);
  EXPECT_EQ(img.pixel(438, 275 - 44), kGray);
  EXPECT_EQ(img.pixel(438, 275 - 54), kRed);  // temperature keeps its colour
  EXPECT_EQ(img.pixel(452, 275 - 24), kFuchsia);

  // Near the end of the data the average is over the steps that remain:
  // the last ordinary strokes keep their colours.
  Form2->ScrollBar1->SetPosition(Form2->ScrollBar1->Max() - 3);
  const QImage end = Grab();
  EXPECT_EQ(end.pixel(390, 275 - 24), kFuchsia);
  EXPECT_EQ(end.pixel(386, 275 - 24), kFuchsia);
}

TEST_F(Viewer, FifthColumnCurveOnlyWhereItIsNotZero) {
  std::vector<Sample> s = Even(200, 6000);
  for (size_t k = 0; k < 100; ++k) s[k].rh = 30;
  HandOver(DataSet(s));
  ChooseScale("分");
  Form2->ScrollBar1->SetPosition(3 + 100);  // the first sample without the fifth column
  const QImage img = Grab();
  auto count = [&](int x0, int x1) {
    int n = 0;
    for (int x = x0; x < x1; ++x) {
      for (int y = 80; y < 470; ++y) n += img.pixel(x, y) == Highlight();
    }
    return n;
  };
  EXPECT_GT(count(40, 386), 300);
  EXPECT_EQ(count(389, 800), 0);
  EXPECT_EQ(img.pixel(200, 275 - 60), Highlight());
  EXPECT_EQ(img.pixel(43, 32), Highlight());  // the legend line
}

TEST_F(Viewer, CurveSwitchesAndAxisList) {
  HandOver(DataSet(Even(200, 6000)));
  ChooseScale("分");
  EXPECT_EQ(Grab().pixel(450, 275 - 24), kFuchsia);
  Form2->CheckBox1->SetChecked(false);
  EXPECT_EQ(Grab().pixel(450, 275 - 24), 0xffffffff);
  // The check boxes stand in the legend rows of their curves.
  EXPECT_EQ(Form2->CheckBox1->pos(), QPoint(68, 38));
  EXPECT_EQ(Form2->CheckBox2->pos(), QPoint(68, 50));
  EXPECT_EQ(Form2->CheckBox3->pos(), QPoint(68, 62));
  EXPECT_EQ(Form2->Label4->pos(), QPoint(388, 75));

  struct Case {
    const char* text;
    int axis;
  } cases[] = {{"Y", 1}, {"Z", 2}, {"W", 2}, {"X", 0}, {"", 0}};
  for (const Case& c : cases) {
    Form2->ComboBox2->SetText(QString::fromLatin1(c.text));
    Form2->ComboBox2Change();
    EXPECT_EQ(Form2->StatAxis, c.axis) << c.text;
  }
}

// Leaving out the strokes that later ones cover must not change one pixel.
TEST_F(Viewer, ReducedDrawingEqualsTheFullDrawing) {
  // Dense, overlapping curves: noise around zero on X and Y, a fifth column,
  // gaps, times that run backwards and a day change.
  std::vector<Sample> s;
  uint32_t seed = 12345;
  auto noise = [&](int span) {
    seed = seed * 1103515245 + 12345;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(2 * span + 1)) - span;
  };
  int64_t t = 23 * 3'600'000LL + 30 * 60'000;
  for (int k = 0; k < 20'000; ++k) {
    t += 100;
    if (k % 5000 == 4999) t += 35 * 60'000;
    if (k % 3001 == 3000) t -= 20'000;
    const int shock = (k % 900 > 400 && k % 900 < 420) ? 60 : 0;
    s.push_back({t, noise(3) + (shock ? noise(shock) : 0), noise(3), 10 + noise(2), 24 + noise(1),
                 k % 4000 < 1500 ? 5 + noise(2) : 0});
  }
  HandOver(DataSet(s));
  // A text cursor that blinks between the two pictures would differ in a
  // 1 x 14 pixel column: no blinking, and no focus on a text field.
  QApplication::setCursorFlashTime(0);
  struct View {
    const char* scale;
    int position;
  } views[] = {{"日", 10'000}, {"10分", 6'000}, {"分", 9'000}, {"10秒", 3'100}, {"秒", 12'000}, {"30分", 19'990}};
  for (const View& v : views) {
    SCOPED_TRACE(v.scale);
    ChooseScale(v.scale);
    Form2->ScrollBar1->SetPosition(v.position);
    Form2->CheckBox2->SetChecked(v.position != 9'000);
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    Form2->ReduceHiddenStrokes = true;
    const QImage reduced = Grab();
    Form2->ReduceHiddenStrokes = false;
    const QImage full = Grab();
    int differing = 0;
    for (int y = 0; y < full.height(); ++y) {
      for (int x = 0; x < full.width(); ++x) differing += reduced.pixel(x, y) != full.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
  }
}

// ---------------------------------------------------------------- navigation

TEST_F(Viewer, TimeScaleListSetsStepAndFactors) {
  HandOver(DataSet(Even(20, 1000)));
  struct Case {
    const char* item;
    int step, mul, div;
  } cases[] = {{"0.01秒", 2, 100, 10},  {"0.1秒", 25, 100, 10},  {"0.2秒", 50, 100, 10},    {"0.5秒", 125, 100, 10},
               {"秒", 250, 100, 10},    {"10秒", 25, 1, 10},     {"30秒", 75, 1, 10},       {"分", 150, 1, 10},
               {"10分", 1500, 1, 10},   {"30分", 4500, 1, 10},   {"時間", 9000, 1, 10},     {"2時間", 18000, 1, 10},
               {"3時間", 27000, 1, 10}, {"6時間", 54000, 1, 10}, {"12時間", 108000, 1, 10}, {"日", 216000, 1, 10}};
  ASSERT_EQ(Form2->ComboBox1->ItemCount(), 17);
  EXPECT_EQ(Form2->ComboBox1->Item(16), QStringLiteral(" "));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    EXPECT_EQ(Form2->ComboBox1->Item(static_cast<int>(k)), QString::fromUtf8(c.item));
    ChooseScale(c.item);
    EXPECT_EQ(Form2->Edit8->Text(), QString::number(c.step)) << c.item;
    EXPECT_EQ(Form2->TimeStep, c.step);
    EXPECT_EQ(Form2->TimeMul, c.mul);
    EXPECT_EQ(Form2->TimeDiv, c.div);
  }
  // The blank item re-reads the step field; a step below 1 is not taken.
  Form2->Edit8->SetText(QStringLiteral("700"));
  ChooseScale(" ");
  EXPECT_EQ(Form2->TimeStep, 700);
  EXPECT_EQ(Form2->TimeMul, 1);
  Form2->Edit8->SetText(QStringLiteral("0"));
  ChooseScale(" ");
  EXPECT_EQ(Form2->TimeStep, 700);
  Grab();
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(Viewer, BlankItemBeforeAnyOtherShowsTheConversionError) {
  HandOver(DataSet(Even(20, 1000)));
  // Chosen from the list: the list's activation runs the change handler.
  Form2->ComboBox1->setCurrentIndex(16);
  Form2->ComboBox1->textActivated(QStringLiteral(" "));
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, QStringLiteral("'Edit8' は整数ではありません."));
  EXPECT_EQ(Form2->TimeStep, 300);
  EXPECT_EQ(Form2->TimeMul, 1);
  EXPECT_EQ(Form2->TimeDiv, 1);
}

TEST_F(Viewer, TypingAScaleSelectsIt) {
  // "分": a sample 90 s after the cursor stands 60 pixels right of it.
  std::vector<Sample> s = Even(40, 90'000);
  for (size_t k = 0; k < s.size(); ++k) s[k].x = k % 2 ? -12 : 12;
  HandOver(DataSet(s));
  Form2->ScrollBar1->SetPosition(10);
  QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("分"));
  Form2->ComboBox1->lineEdit()->selectAll();
  QApplication::sendEvent(Form2->ComboBox1->lineEdit(), &typed);
  EXPECT_EQ(Form2->ComboBox1->Text(), QStringLiteral("分"));
  EXPECT_EQ(Form2->TimeStep, 150);
  const QImage img = Grab();
  // X alternates between +12 and -12: the cursor sample (-12) at x = 388,
  // its neighbours (+12) 60 pixels to either side.
  EXPECT_EQ(img.pixel(388, 275 + 24), kFuchsia);
  EXPECT_EQ(img.pixel(448, 275 - 24), kFuchsia);
  EXPECT_EQ(img.pixel(328, 275 - 24), kFuchsia);
  EXPECT_NE(img.pixel(449, 275 - 24), kFuchsia);
  EXPECT_EQ(ui_.messages.size(), 0u);
}

TEST_F(Viewer, TimeLabelsEveryEightyPixelsAndOnceAtTheCursor) {
  const kova::SampleColumns* columns = nullptr;
  HandOver(DataSet(Even(400, 250)));
  columns = Form2;
  kova::ChartInput in;
  in.columns = columns;
  in.position = 200;
  in.maxIndex = Form2->ScrollBar1->Max();
  in.font = Form2->font();
  in.colours = kova::SystemChartColours();
  struct Case {
    kova::TimeScale scale;
    const char* cursorText;
  } cases[] = {{{1, 10, 25}, "↑12:00:49"}, {{100, 10, 250}, "↑12:00:49.25"}};
  for (const Case& c : cases) {
    in.scale = c.scale;
    for (bool reduce : {true, false}) {
      std::vector<kova::TimeLabelDrawn> labels;
      in.timeLabels = &labels;
      in.reduce = reduce;
      QImage img(800, 550, QImage::Format_ARGB32);
      QPainter p(&img);
      kova::DrawChart(p, in);
      int atCursor = 0;
      for (const auto& l : labels) {
        EXPECT_EQ((l.x + 5 - 388) % 80, 0);
        EXPECT_EQ(l.y, 275 + 150);
        if (l.x == 383) {
          ++atCursor;
          EXPECT_EQ(l.text, QString::fromUtf8(c.cursorText));
        }
      }
      EXPECT_EQ(atCursor, 1);
      EXPECT_GE(labels.size(), 5u);
    }
  }
}

// ---------------------------------------------------------------- mark, statistics

TEST_F(Viewer, MarkShowsAndPlacesTheStatisticsWindow) {
  HandOver(DataSet(Even(200, 6000)));
  ChooseScale("分");
  Form2->move(100, 300);
  ASSERT_TRUE(QTest::qWaitFor([] { return Form2->Left() == 100 && Form2->Top() == 300; }));
  Grab();
  kova::SetScreenSizeForTests(QSize(1024, 768));
  ClickAt(388 + 100);
  EXPECT_EQ(Form2->MarkOffset, 100);
  ASSERT_TRUE(Form4->isVisible());
  EXPECT_EQ(Form4->Left(), Form2->Left() + Form2->Width() / 3);
  EXPECT_EQ(Form4->Top(), Form2->Top() - Form4->Height() + 20);
  EXPECT_EQ(Form2->StartText, QStringLiteral("開始:") + Form2->Label4->Caption());
  // A click on the cursor time label is no click on the chart.
  QTest::mouseClick(Form2->Label4, Qt::LeftButton, {}, QPoint(60, 5));
  EXPECT_EQ(Form2->MarkOffset, 100);

  // The mark bracket in lime.
  const QImage img = Grab();
  EXPECT_EQ(img.pixel(488, 275 - 60), 0xff00ff00);
  EXPECT_EQ(img.pixel(440, 275 - 100), 0xff00ff00);
  EXPECT_EQ(img.pixel(440, 275 + 100), 0xff00ff00);

  kova::SetScreenSizeForTests(QSize(800, 600));
  ClickAt(388 + 40);
  EXPECT_EQ(Form4->Left(), Form2->Left() + Form2->Width() / 6);
  EXPECT_EQ(Form4->Top(), Form2->Top() + 10);

  ClickAt(388);  // on the reference tick
  EXPECT_EQ(Form2->MarkOffset, 0);
  EXPECT_FALSE(Form4->isVisible());
  ClickAt(388 + 40);
  ClickAt(100);  // left of it
  EXPECT_EQ(Form2->MarkOffset, 0);
  EXPECT_FALSE(Form4->isVisible());
}

TEST_F(Viewer, StatisticsOfTheMarkedRange) {
  // 4 pixels a sample; X of sample k (index 3 + k) is k - 97, so samples
  // 100..109 hold 0..9.
  std::vector<Sample> s = Even(200, 6000);
  for (size_t k = 0; k < s.size(); ++k) {
    s[k].x = static_cast<int>(k) - 97;
    s[k].y = -(static_cast<int>(k) - 97);
  }
  HandOver(DataSet(s));
  ChooseScale("分");
  Form2->ScrollBar1->SetPosition(100);
  Grab();
  ClickAt(430);  // between sample 110 (x = 428) and 111 (x = 432)
  EXPECT_EQ(Form2->StatStart, 100);
  EXPECT_EQ(Form2->StatEnd, 110);
  EXPECT_EQ(Form2->EndText, QStringLiteral("終了:05/06 12:10:42.000"));
  EXPECT_EQ(Form4->StatCount, 10);

  // The window's labels follow within the 500 ms refresh.
  ASSERT_TRUE(QTest::qWaitFor([] { return Form4->Label5->Caption() == QStringLiteral("●データ数  : 10個"); }, 2000));
  EXPECT_EQ(Form4->Label1->Caption(), QStringLiteral("開始:05/06 12:09:42.000"));
  EXPECT_EQ(Form4->Label2->Caption(), QStringLiteral("終了:05/06 12:10:42.000"));
  EXPECT_EQ(Form4->Label3->Caption(), QStringLiteral("●最大値  :   0.900g    (9)dgt"));
  EXPECT_EQ(Form4->Label4->Caption(), QStringLiteral("●最小値  :   0.000g    (0)dgt"));
  EXPECT_EQ(Form4->Label7->Caption(), QStringLiteral("●平均値  :   0.400g    (4)dgt"));

  struct Case {
    const char* axis;
    const char* edit1;
    const char* average;
    const char* max;
  } cases[] = {
      {"X", "5", "●平均値  :   0.500g    (5)dgt", "●最大値  :   0.900g    (9)dgt"},
      {"X", "25", "●平均値  :   0.400g    (4)dgt", "●最大値  :   0.900g    (9)dgt"},
      {"X", "abc", "●平均値  :   0.400g    (4)dgt", "●最大値  :   0.900g    (9)dgt"},
      {"Y", "VOID", "●平均値  : - 0.400g    (-4)dgt", "●最大値  :   0.000g    (0)dgt"},
      {"Y", "-3", "●平均値  : - 0.300g    (-3)dgt", "●最大値  :   0.000g    (0)dgt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit1);
    Form2->ComboBox2->SetText(QString::fromLatin1(c.axis));
    Form2->ComboBox2Change();
    Form2->Edit1->SetText(QString::fromLatin1(c.edit1));
    Grab();
    Form4->Timer1Timer();
    EXPECT_EQ(Form4->Label7->Caption(), QString::fromUtf8(c.average));
    EXPECT_EQ(Form4->Label3->Caption(), QString::fromUtf8(c.max));
  }
  EXPECT_TRUE(ui_.messages.empty());
  QTest::mouseDClick(Form2->Edit1, Qt::LeftButton);
  EXPECT_EQ(Form2->Edit1->Text(), QStringLiteral("VOID"));

  // A mark before the sample after the cursor: no sample in the range.
  ClickAt(390);
  EXPECT_EQ(Form2->StatEnd, 100);
  Form4->Timer1Timer();
  EXPECT_EQ(Form4->Label5->Caption(), QStringLiteral("●データ数  : 0個"));
  EXPECT_EQ(Form4->Label7->Caption(), QStringLiteral("●平均値  : ---"));
  // A mark beyond the last sample drawn.
  Form2->ScrollBar1->SetPosition(Form2->ScrollBar1->Max() - 5);
  ClickAt(700);
  EXPECT_EQ(Form2->StatEnd, 0);
  Form4->Timer1Timer();
  EXPECT_EQ(Form4->Label2->Caption(), QStringLiteral("終了:---"));
  EXPECT_EQ(Form4->Label3->Caption(), QStringLiteral("●最大値  : ---"));
}

TEST_F(Viewer, ClosingTheGraphClosesTheStatisticsWindow) {
  HandOver(DataSet(Even(200, 6000)));
  Grab();
  ClickAt(500);
  ASSERT_TRUE(Form4->isVisible());
  Form2->close();
  EXPECT_FALSE(Form4->isVisible());
  // A new hand-over reopens the graph; the mark stays.
  HandOver(DataSet(Even(200, 6000)));
  EXPECT_TRUE(Form2->isVisible());
  EXPECT_EQ(Form2->MarkOffset, 112);
}

// ---------------------------------------------------------------- printing

struct PdfUi : ScriptedUi {
  QString file;
  bool answer = true;
  bool buttonShownWhileAsked = false;
  bool PrintDialog(QPrinter& printer, QWidget*) override {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    buttonShownWhileAsked = Form2->Button2->isVisible();
    return answer;
  }
};

TEST_F(Viewer, PrintsTheWindowOnOnePageWithoutThePrintButton) {
  PdfUi pdf;
  QTemporaryDir dir;
  pdf.file = dir.filePath(QStringLiteral("graph.pdf"));
  HandOver(DataSet(Even(200, 6000)));
  Grab();

  pdf.answer = false;
  Form2->Button2Click();
  EXPECT_FALSE(QFile::exists(pdf.file));

  pdf.answer = true;
  QTest::mouseClick(Form2->Button2, Qt::LeftButton);
  EXPECT_TRUE(pdf.buttonShownWhileAsked);
  EXPECT_TRUE(Form2->Button2->isVisible());
  EXPECT_TRUE(pdf.messages.empty());
  ASSERT_TRUE(QFile::exists(pdf.file));
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {pdf.file});
  ASSERT_TRUE(info.waitForFinished(10000));
  const QString out = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << out.toStdString();

  // The page at 144 dpi (two pixels a point): the window's image at the top
  // left of the printable area, in proportion to the screen or shrunk to fit.
  QProcess render;
  render.start(QStringLiteral("pdftoppm"),
               {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                pdf.file, dir.filePath(QStringLiteral("page"))});
  ASSERT_TRUE(render.waitForFinished(20000));
  const QImage page(dir.filePath(QStringLiteral("page.png")));
  ASSERT_FALSE(page.isNull());
  const QRectF area = Form2->PrintDialog1->pageLayout().paintRect(QPageLayout::Point);
  const double s =
      std::min({72.0 / Form2->logicalDpiX(), area.width() / Form2->width(), area.height() / Form2->height()});
  auto darkPixels = [&](QRect r) {  // r in window pixels
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) {
        const QPoint at(static_cast<int>(2 * (area.left() + (x + 0.5) * s)),
                        static_cast<int>(2 * (area.top() + (y + 0.5) * s)));
        n += qGray(page.pixel(at)) < 160;
      }
    }
    return n;
  };
  EXPECT_EQ(darkPixels(QRect(738, 17, 45, 19)), 0);     // where "印刷" stands
  EXPECT_GT(darkPixels(QRect(388, 100, 1, 300)), 250);  // the reference tick
  EXPECT_GT(darkPixels(QRect(100, 275, 600, 1)), 500);  // the zero line
}

}  // namespace
