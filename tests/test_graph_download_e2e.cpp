// A whole logger memory downloaded from the emulator, in which one record
// repeats the time of the record before, drawn with "グラフ": the graph takes
// the first 65,500 lines past every marker line and says how much it shows
// and how many records were flagged.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/emulator_app.h"
#include "viewer/form2.h"

namespace {

class GraphAfterDownload : public EmulatorApp {};

}  // namespace

TEST_F(GraphAfterDownload, AFullMemoryWithARepeatedTimeIsDrawnPastEveryMarker) {
  kova::sim::RecordPlan plan;
  plan.count = 72020;
  plan.start = {2010, 1, 1, 12, 0, 0, 0};
  plan.repeat_at = {1000};
  logger->WithLogger([&](kova::sim::Logger& l) { l.options().records = plan; });
  StartLinked();
  Form1->Button30->click();
  ASSERT_TRUE(RunUntil([] { return !Form1->Session->DownloadActive() && !Form1->Session->ApdComPort1->Open(); }, 60000));
  ASSERT_EQ(ui.MessageTexts(), std::vector<QString>{QStringLiteral("時間不整合")});
  // Headers, records 0 to 999, then a marker line before each later record.
  const int listed = 2 + 72020 + (72020 - 1000);
  ASSERT_EQ(Form1->Memo1->Count(), listed);
  const std::vector<std::string> before = Form1->Memo1->Lines();

  ui.messages.clear();
  Form1->Button12->click();
  // Of the 65,500 lines handed over, 1,002 come before the first marker and
  // the rest are 32,249 marker and record pairs: records 0 to 33,248. The
  // samples are records 1 to 33,245 (the last three lines are not read).
  ASSERT_EQ(ui.MessageTexts(), std::vector<QString>{QStringLiteral(
                                   "データは %1 行ありますが、グラフに渡せるのは先頭の 65500 行までです。"
                                   "表示するのは 01/01 12:00:01 から 01/01 21:14:05 までです。\n"
                                   "時刻が前に進まないレコードが 1 件あります。"
                                   "区切りの行 32249 行を飛ばして、すべてのサンプルを表示します。")
                                   .arg(listed)});
  EXPECT_EQ(Form2->ScrollBar1->Max(), 2 + 33249 - 4);
  EXPECT_EQ(Form2->Label1->Caption(), QStringLiteral("0"));
  // Every sample has its record's time: no slot of a skipped line is left at 0.
  for (int slot = 3; slot <= Form2->ScrollBar1->Max(); ++slot) {
    const int record = slot - 2;
    const int64_t want = 12 * 3'600'000LL + (record == 1000 ? 999 : record) * 1000LL;
    ASSERT_EQ(Form2->SampleTime[slot], want) << slot;
  }
  EXPECT_EQ(Form2->LabelOf(1002), "01/01 12:16:39.000");  // the flagged record
  EXPECT_TRUE(Form1->Memo1->Lines() == before);           // the data area keeps its bytes
  Form2->ScrollBar1->SetPosition(1002);
  QApplication::processEvents();
  Form2->grab();
  EXPECT_EQ(Form2->Caption(), QStringLiteral("start= 893end=1125"));
}
