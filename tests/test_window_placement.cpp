// Windows the program places (main window, statistics window, dialogs) stay
// inside the usable area of the screen; the places the layout's formulas give
// are kept where they already lie inside it.
#include <gtest/gtest.h>

#include "app/screen.h"
#include "dialogs/form3.h"
#include "dialogs/form5.h"
#include "support/app_fixture.h"
#include "viewer/form2.h"
#include "viewer/form4.h"

TEST(KeptInside, MovesTheLeastDistanceIntoTheArea) {
  const QRect screen(0, 0, 1366, 768);
  const QRect belowPanel(0, 27, 1366, 741);
  struct Case {
    QRect window, area, kept;
  } cases[] = {
      {{366, 59, 263, 161}, screen, {366, 59, 263, 161}},      // inside: unchanged
      {{366, -141, 263, 161}, screen, {366, 0, 263, 161}},     // above the top
      {{1200, 700, 263, 161}, screen, {1103, 607, 263, 161}},  // over the right and bottom edges
      {{-50, 10, 312, 444}, belowPanel, {0, 27, 312, 444}},    // left of the screen and under the panel
      {{100, 100, 1500, 900}, belowPanel, {0, 27, 1500, 900}},  // larger than the area: top left corner inside
      {{2000, 50, 263, 161}, QRect(1366, 0, 1920, 1080), {2000, 50, 263, 161}},  // a second screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kova::KeptInside(c.window, c.area), c.kept) << c.window.x() << "," << c.window.y();
  }
}

using Placement = AppFixture;

// The statistics window at the mark: above the graph on screens 760 pixels
// high or more, inside its top area on lower ones, and then inside the screen.
TEST_F(Placement, StatisticsWindowStaysOnScreen) {
  struct Case {
    QSize screen;
    QPoint graph;
    QPoint statistics;
  } cases[] = {
      {{1024, 768}, {100, 200}, {366, 59}},    // above the graph, overlapping it by 20
      {{800, 600}, {100, 200}, {233, 210}},    // inside the graph's top area
      {{1366, 768}, {100, 0}, {366, 0}},       // the formula gives y = -141
      {{1024, 768}, {600, 300}, {761, 159}},   // the formula gives x = 866, over the right edge
      {{800, 600}, {0, 500}, {133, 439}},      // the formula gives y = 510, over the bottom edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screen.width() << "x" << c.screen.height() << " graph at " << c.graph.x()
                                    << "," << c.graph.y());
    kova::SetScreenSizeForTests(c.screen);
    Start();
    Form2->SetBounds(c.graph.x(), c.graph.y(), 800, 550);
    Form2->FormMouseDown(Form2->CursorX + 100, 50);
    ASSERT_TRUE(Form4->isVisible());
    EXPECT_EQ(QPoint(Form4->Left(), Form4->Top()), c.statistics);
    program.reset();
  }
}

// The dialogs are centred on the main window (reservation) or on the screen
// (device ID), then kept inside the screen.
TEST_F(Placement, DialogsStayOnScreen) {
  kova::SetScreenSizeForTests({1366, 768});
  Start();
  Form1->show();
  Form1->SetBounds(1200, 600, 312, 444);  // moved by the person half off the screen
  Form1->Label25DblClick();
  ASSERT_TRUE(Form5->isVisible());
  const QRect shown(Form5->Left(), Form5->Top(), Form5->Width(), Form5->Height());
  EXPECT_EQ(shown, kova::KeptInside(shown, QRect(0, 0, 1366, 768)));
  EXPECT_EQ(shown.right(), 1365);
  EXPECT_EQ(shown.bottom(), 767);

  Form1->Label17DblClick();
  ASSERT_TRUE(Form3->isVisible());
  EXPECT_EQ(QPoint(Form3->Left(), Form3->Top()), QPoint((1366 - Form3->Width()) / 2, (768 - Form3->Height()) / 2));
}
