// The memo control: a text list whose lines may be very long (a file of one
// 10 MB line): painting it costs what can be seen, and shows what the line's
// beginning shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <string>

#include "app/vcl.h"

namespace {

QImage Picture(TMemo& memo) {
  QApplication::processEvents();  // the view's deferred refresh
  return memo.grab().toImage();
}

}  // namespace

TEST(Memo, AVeryLongLinePaintsWhatCanBeSeenQuickly) {
  // 10 MB of text in one line, between two short ones.
  std::string longLine;
  longLine.reserve(10'000'000);
  while (longLine.size() < 10'000'000) longLine += "2010/05/06 12:00:00.000,  1,  2,  3, 25.0 ";
  const std::string head = longLine.substr(0, 400);

  TMemo memo;
  TMemo shortMemo;
  for (TMemo* m : {&memo, &shortMemo}) {
    m->resize(282, 177);
    m->Add("Start Year=2010 @1G=10");
    m->Add(m == &memo ? longLine : head);
    m->Add("last");
    m->show();
  }
  // The same picture as a memo holding only the line's beginning.
  EXPECT_EQ(Picture(memo), Picture(shortMemo));

  // Scrolled to its right end, still the same picture.
  for (TMemo* m : {&memo, &shortMemo}) {
    auto* bar = m->findChild<QAbstractScrollArea*>()->horizontalScrollBar();
    bar->setValue(bar->maximum());
  }
  EXPECT_EQ(Picture(memo), Picture(shortMemo));

  // Each paint decoded and laid out the whole line, seconds per paint; now a
  // paint costs what a few short lines cost. The bound is generous.
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < 10; ++i) Picture(memo);
  EXPECT_LT(t.elapsed(), 2000) << "10 paints";
}
