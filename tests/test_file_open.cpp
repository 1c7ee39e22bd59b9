// "FILE" on what a person may pick besides a data file: a FIFO or a device
// (refused before anything opens them), a file too large for memory or one
// that keeps growing (read up to a bound, with a word that it was cut), and a
// line holding a NUL (the message still shows the line).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <utility>

#include "app/application.h"
#include "base/text_file.h"
#include "support/app_fixture.h"
#include "viewer/graph_data.h"

namespace {

constexpr long kMemoryLimitKb = 300 * 1024;

long PeakMemoryKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void WriteAll(const QString& path, const std::string& bytes) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << bytes;
}

std::string Lines(int count, const std::string& line = "2010/05/06 12:00:00.000,  1,  2,  3, 25.0") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

class FileOpen : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start();
    ASSERT_TRUE(dir.isValid());
    Form1->Memo1->Clear();
    Form1->Memo1->Add("Start Year=2010 @1G=10");
    Form1->Memo1->Add("kept");
  }
  // "FILE" with `path` chosen, run as the button runs it.
  void Open(const QString& path) {
    ui.messages.clear();
    ui.openAnswers.push_back(path);
    RunHandler([] { Form1->Button11Click(); });
  }

  QTemporaryDir dir;
};

}  // namespace

TEST_F(FileOpen, WhatIsNotARegularFileIsRefusedWithoutOpeningIt) {
  const QString fifo = dir.filePath(QStringLiteral("stream.csv"));
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // Opening a FIFO for reading waits for a writer: a helper plays the writer
  // while the button runs, so that a reader would be let go (and caught)
  // instead of waiting forever.
  std::atomic<bool> done{false}, opened{false};
  std::thread writer([&] {
    while (!done) {
      const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        opened = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Open(fifo);
  done = true;
  writer.join();
  EXPECT_FALSE(opened) << "the FIFO was opened";

  for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir.path()}) {
    SCOPED_TRACE(path.toStdString());
    Open(path);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QStringLiteral("「%1」は通常のファイルではないため開けません.").arg(path));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
    EXPECT_EQ(Form1->Memo1->Count(), 2);
    EXPECT_EQ(Form1->Memo1->Line(1), "kept");
  }
}

// What was opened is checked, not only what the path named before: a FIFO
// (or a device, or a folder) put in place of the file is refused at once,
// without waiting for a writer, and without reading.
TEST(FileReader, OpensOnlyRegularFilesWithoutWaiting) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath(QStringLiteral("swapped.csv"));
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString plain = dir.filePath(QStringLiteral("plain.csv"));
  WriteAll(plain, "Start Year=2010\r\n");
  struct Case {
    QString path;
    kova::FileFault fault;
  } cases[] = {
      {fifo, kova::FileFault::NotRegular},
      {QStringLiteral("/dev/zero"), kova::FileFault::NotRegular},
      {dir.path(), kova::FileFault::NotRegular},
      {dir.filePath(QStringLiteral("gone.csv")), kova::FileFault::NotFound},
      {plain, kova::FileFault::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // On a thread of its own, so that an open that waits fails the test instead of hanging it.
    auto opened = std::async(std::launch::async, [&] {
      kova::FileResult result;
      const bool kept = kova::FileReader::Open(kova::SystemPath(c.path), result) != nullptr;
      return std::make_pair(kept, result.fault);
    });
    if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      const int writer = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);  // lets the reader go
      opened.wait();
      ::close(writer);
      FAIL() << "the open waited for a writer";
    }
    const auto [kept, fault] = opened.get();
    EXPECT_EQ(kept, c.fault == kova::FileFault::None);
    EXPECT_EQ(fault, c.fault);
  }
}

// A 3 GB file without a line end (a sparse file: all NUL bytes) and a file
// that another program keeps appending to are read up to the bound; the
// person is told. Memory stays far below what the file holds.
TEST_F(FileOpen, HugeAndGrowingFilesAreReadUpToTheBound) {
  const QString sparse = dir.filePath(QStringLiteral("huge.csv"));
  {
    QFile f(sparse);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(3LL << 30));
  }
  Open(sparse);
  EXPECT_LT(PeakMemoryKb(), kMemoryLimitKb);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("ファイル「%1」（3072.0 MB）は大きすぎるため、先頭の 1 行（16.0 MB）だけを読み込みました。"
                           "保存すると、読み込んだ部分だけが書き込まれます。")
                .arg(sparse));
  ASSERT_EQ(Form1->Memo1->Count(), 1);
  EXPECT_EQ(Form1->Memo1->Line(0).size(), kova::kDataFileMaxBytes);
  EXPECT_EQ(Form1->Memo1->CutFrom(), sparse);
  Form1->Memo1->show();
  QApplication::processEvents();
  Form1->Memo1->grab();  // and the one long line paints
  Form1->Memo1->hide();

  const QString growing = dir.filePath(QStringLiteral("growing.csv"));
  WriteAll(growing, "Start Year=2010 @1G=10\r\n");
  std::atomic<bool> done{false};
  std::thread appender([&] {
    std::ofstream out(growing.toStdString(), std::ios::binary | std::ios::app);
    const std::string block = Lines(1000);
    while (!done) out.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
  });
  // Wait until the file holds more than the bound.
  while (QFileInfo(growing).size() < 8LL << 20) std::this_thread::yield();
  Open(growing);
  done = true;
  appender.join();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].text.contains(QStringLiteral("先頭の 150000 行"))) << ui.messages[0].text.toStdString();
  EXPECT_EQ(Form1->Memo1->Count(), kova::kDataFileMaxLines);
  EXPECT_EQ(Form1->Memo1->Line(kova::kDataFileMaxLines - 1), "2010/05/06 12:00:00.000,  1,  2,  3, 25.0");

  EXPECT_LT(PeakMemoryKb(), kMemoryLimitKb);
}

// Right at the bound a file is whole; one line more and it is cut there.
TEST_F(FileOpen, AFileOfTheBoundIsWholeAndOneLineMoreIsCut) {
  const QString path = dir.filePath(QStringLiteral("KOVA01.csv"));
  const std::string body = Lines(kova::kDataFileMaxLines - 1);
  for (const bool oneMore : {false, true}) {
    SCOPED_TRACE(oneMore);
    WriteAll(path, "Start Year=2010 @1G=10\n" + body + (oneMore ? "end" : ""));
    Open(path);
    EXPECT_EQ(ui.messages.size(), oneMore ? 1u : 0u);
    EXPECT_EQ(Form1->Memo1->Count(), kova::kDataFileMaxLines);
    EXPECT_EQ(Form1->Memo1->CutFrom(), oneMore ? path : QString());
  }
}

// An analysis CSV of 140,000 distinct "# " items opens at once (a reader
// that looks each one up among those before it takes half a minute); a
// row without a time and a row that cannot be read have no line in the data
// area, and are named. A data file's lines all stay, and those that hold no
// readable record are named too.
TEST_F(FileOpen, WhatHoldsNoReadableRecordIsNamedAndManyItemsOpenAtOnce) {
  std::string csv = "\xEF\xBB\xBF# format: KOVA analysis CSV 2\n# one_g_count: 10\n";
  for (int k = 0; k < 140'000; ++k) csv += "# note_" + std::to_string(k) + ": seen\n";
  csv += "time,elapsed_s,x_g,y_g,z_g,resultant_g,dynamic_g,temperature_c,irregular\n"
         "2010-05-06T12:00:00.000+00:00,0.000,0.1,0.2,1.0,1,0,25.0,0\n"
         ",,0.1,0.2,1.0,1,0,25.0,1\n"
         "2010-05-06T12:00:01.000+00:00,1.000,0.1,x,1.0,1,0,25.0,0\n";
  const QString analysis = dir.filePath(QStringLiteral("many-analysis.csv"));
  WriteAll(analysis, csv);
  QElapsedTimer took;
  took.start();
  Open(analysis);
  EXPECT_LT(took.elapsed(), 10'000);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("ファイル「%1」の次の行はデータ欄に入れていません: 時刻のない記録 1 件（140005 行目）、"
                           "読めない行 1 行（140006 行目）。")
                .arg(analysis));
  ASSERT_EQ(Form1->Memo1->Count(), 3);
  EXPECT_EQ(Form1->Memo1->Line(2), "2010/05/06 12:00:00.000,  1,  2, 10, 25.0");

  const QString data = dir.filePath(QStringLiteral("KOVA02.csv"));
  WriteAll(data, "Start Year=2010 @1G=10\r\ndate time,x(G),y(G),z(G),temperature(C)\r\n" + Lines(1) +
                     "99999/13/45 99:99:99.999\r\n" + Lines(1));
  Open(data);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            QStringLiteral("ファイル「%1」には記録として読めない行があります: 読めない行 1 行（4 行目）。"
                           "解析用 CSV とレポートでは、時刻のない記録は時刻なしで残し、読めない行は除きます。")
                .arg(data));
  EXPECT_EQ(Form1->Memo1->Count(), 5);
}
