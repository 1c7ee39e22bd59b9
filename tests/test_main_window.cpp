// The main window: its control inventory, its creation and its geometry.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/form1_layout.h"
#include "link/apd_com_port.h"
#include "link/watchdog.h"
#include "support/app_fixture.h"
#include "support/pty_pair.h"

namespace {

const char* ClassFor(ControlKind k) {
  switch (k) {
    case ControlKind::Image: return "TImage";
    case ControlKind::Label: return "TLabel";
    case ControlKind::ComboBox: return "TComboBox";
    case ControlKind::TrackBar: return "TTrackBar";
    case ControlKind::Edit: return "TEdit";
    case ControlKind::Button: return "TButton";
    case ControlKind::ProgressBar: return "TProgressBar";
    case ControlKind::Memo: return "TMemo";
    case ControlKind::CheckBox: return "TCheckBox";
    case ControlKind::ListBox: return "TListBox";
    case ControlKind::UpDown: return "TUpDown";
  }
  return "";
}

QString TextOf(QWidget* w) {
  if (auto* l = qobject_cast<TLabel*>(w)) return l->Caption();
  if (auto* b = qobject_cast<TButton*>(w)) return b->Caption();
  if (auto* e = qobject_cast<TEdit*>(w)) return e->Text();
  if (auto* c = qobject_cast<TComboBox*>(w)) return c->Text();
  if (auto* c = qobject_cast<TCheckBox*>(w)) return c->Caption();
  return {};
}

}  // namespace

using MainWindow = AppFixture;

// Every control of the layout: kind, place on the design surface, text, start
// state and handler.
TEST_F(MainWindow, ControlInventory) {
  Start();
  const auto& rows = Form1Inventory();
  ASSERT_EQ(rows.size(), 140u);  // with the stop button and the status text
  QWidget* surface = DesignSurface(*Form1);
  ASSERT_NE(surface, nullptr);
  // Texts that the creation handler replaces at start.
  const QStringList replacedAtStart = {"Edit3", "Edit9", "Edit5", "Label6", "ComboBox2", "ComboBox3", "Button4"};
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* w = surface->findChild<QWidget*>(QString::fromLatin1(row.name), Qt::FindDirectChildrenOnly);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), ClassFor(row.kind));
    EXPECT_EQ(w->x(), row.left);
    EXPECT_EQ(w->y(), row.top);
    EXPECT_EQ(w->height(), row.height);
    if (row.kind == ControlKind::Label) {
      EXPECT_GE(w->width(), row.width);  // labels grow to fit their caption
    } else {
      EXPECT_EQ(w->width(), row.width);
    }
    if (!replacedAtStart.contains(QString::fromLatin1(row.name)) && row.kind != ControlKind::Memo) {
      EXPECT_EQ(TextOf(w), QString::fromUtf8(row.text));
    }
    const bool startsHidden = row.state == ControlState::Hidden ||
                              // the creation handler hides these
                              QStringList{"Button22", "Button45", "ProgressBar1"}.contains(QString::fromLatin1(row.name));
    EXPECT_EQ(w->isHidden(), startsHidden);
    EXPECT_EQ(w->isEnabled(), row.state != ControlState::Disabled);
    if (auto* e = qobject_cast<TEdit*>(w)) {
      EXPECT_EQ(e->isReadOnly(), row.state == ControlState::ReadOnly);
    }
    EXPECT_EQ(row.handler != nullptr, row.event != ControlEvent::None);
    EXPECT_EQ(row.inInitialView, row.left + row.width <= 306 && row.top + row.height <= 418);
  }
  EXPECT_EQ(Form1->Caption().left(17), QStringLiteral("Can't find a KOVA"));
}

TEST_F(MainWindow, OtherLayoutProperties) {
  Start();
  EXPECT_EQ(Form1->ComboBox5->ItemCount(), 6);
  QStringList items;
  for (int i = 0; i < 6; ++i) items << Form1->ComboBox5->Item(i);
  EXPECT_EQ(items, (QStringList{"10", "20", "50", "00", "02", "01"}));
  for (TTrackBar* t : {Form1->TrackBar1, Form1->TrackBar2, Form1->TrackBar3}) {
    EXPECT_EQ(t->minimum(), 0);
    EXPECT_EQ(t->maximum(), 40);
    EXPECT_EQ(t->Position(), 20);
  }
  EXPECT_EQ(Form1->Memo1->Count(), 0);  // "Memo1" removed by the creation handler
  EXPECT_EQ(Form1->UpDown1->Max(), 100);  // no port list: the tick leaves it
  EXPECT_EQ(Form1->Edit3->Text(), QStringLiteral("No Port"));
}

TEST_F(MainWindow, PositionAndSizeByScreen) {
  struct Case {
    QSize screen;
    int left, top;
  } cases[] = {{{1280, 1024}, 160, 128}, {{800, 600}, 50, 10}, {{1024, 799}, 128, 10}, {{1023, 800}, 63, 100}};
  for (const Case& c : cases) {
    kova::SetScreenSizeForTests(c.screen);
    Start();
    EXPECT_EQ(Form1->Left(), c.left) << c.screen.width();
    EXPECT_EQ(Form1->Top(), c.top) << c.screen.height();
    EXPECT_EQ(Form1->Width(), 312);
    EXPECT_EQ(Form1->Height(), 444);
    EXPECT_EQ(Form1->InitialWindowWidth, 312);
    EXPECT_EQ(Form1->InitialWindowHeight, 444);
    program.reset();
  }
}

TEST_F(MainWindow, ListsFilledAtCreation) {
  Start();
  TComboBox* c1 = Form1->ComboBox1;
  ASSERT_EQ(c1->ItemCount(), 99);
  EXPECT_EQ(c1->Item(0), QStringLiteral("00"));
  EXPECT_EQ(c1->Item(9), QStringLiteral("09"));
  EXPECT_EQ(c1->Item(10), QStringLiteral("10"));
  EXPECT_EQ(c1->Item(98), QStringLiteral("98"));
  EXPECT_EQ(Form1->ComboBox2->ItemCount(), 15);
  EXPECT_EQ(Form1->ComboBox2->Item(0), QStringLiteral("1sec"));
  EXPECT_EQ(Form1->ComboBox2->Text(), QStringLiteral("10min"));
  EXPECT_EQ(Form1->ComboBox3->ItemCount(), 10);
  EXPECT_EQ(Form1->ComboBox3->Text(), QStringLiteral("R"));
  ASSERT_EQ(Form1->ComboBox4->ItemCount(), 3);
  EXPECT_EQ(Form1->ComboBox4->Item(2), QStringLiteral("予約開始"));
  EXPECT_EQ(Form1->ComboBox4->Text(), QStringLiteral("記録開始"));
  EXPECT_EQ(std::string(Form1->Session->IntervalCodes.begin(), Form1->Session->IntervalCodes.end()), "ABCDEJOT^abcdef");
  EXPECT_FALSE(Form1->Session->LoaderHeld());
  EXPECT_EQ(Form1->Edit3->Text(), QStringLiteral("No Port"));
  EXPECT_EQ(Form1->Caption(), QStringLiteral("Can't find a KOVA ZUdaror 20002.7 20th Sep"));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 2000);
  EXPECT_TRUE(ui.messages.empty());
}

// An error in the first tick (the automatic connect cannot open the port)
// ends the creation handler: the lists stay empty, the window still shows and
// supervision stays stopped.
TEST_F(MainWindow, ErrorInFirstTickLeavesTheRestOfCreationUndone) {
  SetSerialPorts({{"\\Device\\VCP0", "COM1"}});
  SetLoggerFriendlyName("USB Serial Port (COM1)");
  SetPortPathResolver([](int) { return std::string("/nonexistent/ttyUSB-test"); });
  Start();
  SetPortPathResolver(nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("ie_BadId - Specified comport doesn't exist."));
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_EQ(Form1->ComboBox1->ItemCount(), 0);
  EXPECT_EQ(Form1->ComboBox4->ItemCount(), 0);
  EXPECT_EQ(Form1->Session->IntervalCodes[0], '\0');
  EXPECT_FALSE(Form1->Button22->isHidden());
  EXPECT_EQ(Form1->InitialWindowWidth, 0);
  EXPECT_EQ(Form1->InitialWindowHeight, 0);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  EXPECT_EQ(Form1->Width(), 312);  // steps before the tick were done
  Form1->show();
  EXPECT_TRUE(Form1->isVisible());
}

// The window waits for the logger as long as it takes: the connect that the
// first tick sends is not given up.
TEST_F(MainWindow, FirstConnectIsWaitedFor) {
  PtyPair line;
  ASSERT_TRUE(line.ok());
  SetPortPathResolver([&line](int n) { return n == 1 ? line.SlavePath() : std::string("/nonexistent/tty"); });
  SetSerialPorts({{"\\Device\\VCP0", "COM1"}});
  SetLoggerFriendlyName("USB Serial Port (COM1)");
  kova::Watchdog().quiet = std::chrono::milliseconds(300);
  Start();
  ASSERT_EQ(line.Read(1), "m");
  EXPECT_FALSE(QTest::qWaitFor([] { return !Form1->Session->ApdComPort1->Open(); }, 1500));
  EXPECT_TRUE(ui.messages.empty());
  program.reset();
  SetPortPathResolver(nullptr);
}

TEST_F(MainWindow, FirmwareImageIsHeldInMemo2) {
  Start();
  ASSERT_EQ(Form1->Memo2->Count(), 7064);
  EXPECT_EQ(Form1->Memo2->Line(0), ":020000040000FA");
  EXPECT_EQ(Form1->Memo2->Line(7063), ":00000001FF");
}

namespace {

// Where a control shows in the window, and whether a click there reaches it.
bool ShownAndReachable(QWidget* control) {
  const QRect shown(control->mapTo(Form1, QPoint(0, 0)), control->size());
  const QRect viewport(DesignSurfaceView(*Form1)->viewport()->mapTo(Form1, QPoint(0, 0)),
                       DesignSurfaceView(*Form1)->viewport()->size());
  return viewport.contains(shown) && Form1->childAt(shown.center()) == control;
}

}  // namespace

// At the program's own sizes the window shows the surface's top left corner
// exactly as the layout does: no scroll bars, nothing moved.
TEST_F(MainWindow, ProgramSizesShowTheSurfaceCornerWithoutScrollBars) {
  kova::SetScreenSizeForTests({1366, 768});
  Start();
  Form1->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
  QScrollArea* view = DesignSurfaceView(*Form1);
  QWidget* surface = DesignSurface(*Form1);
  struct Case {
    const char* what;
    std::function<void()> resize;
  } cases[] = {
      {"after creation", [] {}},
      {"Label20 +160", [] { Form1->Label20Click(); }},
      {"Label20 back", [] { Form1->Label20Click(); }},
      {"download, small", [] { Form1->SetHeight(160); }},
      {"download, below the progress bar", [] { Form1->SetHeight(Form1->ProgressBar1->y() + 45); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.resize();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    EXPECT_EQ(surface->mapTo(Form1, QPoint(0, 0)), QPoint(0, 0));
    const QImage window = Form1->grab().toImage();
    const QImage corner = surface->grab(QRect(QPoint(0, 0), Form1->size())).toImage();
    EXPECT_EQ(window.convertToFormat(QImage::Format_RGB32), corner.convertToFormat(QImage::Format_RGB32));
  }
  // Scrolling is not possible at these sizes, also not by the keyboard's focus.
  view->verticalScrollBar()->setValue(300);
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

// Maximised on a 1366 x 768 screen the window is lower than the surface: the
// lower controls (接続 at 368,832, Edit18 and Edit19 at y 856) are scrolled
// into view at their design places and take clicks.
TEST_F(MainWindow, MaximisedOnASmallScreenTheSurfaceScrolls) {
  kova::SetScreenSizeForTests({1366, 768});
  Start();
  Form1->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
  Form1->SetBounds(0, 0, 1366, 700);  // as the window manager maximises it under a panel and title bar
  QCoreApplication::processEvents();
  QScrollArea* view = DesignSurfaceView(*Form1);
  ASSERT_TRUE(view->verticalScrollBar()->isVisible());
  EXPECT_FALSE(view->horizontalScrollBar()->isVisible());  // wider than the surface
  EXPECT_FALSE(ShownAndReachable(Form1->Button4));

  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  for (QWidget* w : std::initializer_list<QWidget*>{Form1->Button4, Form1->Edit18, Form1->Edit19, Form1->Button13}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_TRUE(ShownAndReachable(w));
  }
  EXPECT_EQ(Form1->Button4->pos(), QPoint(368, 832));
  EXPECT_EQ(Form1->Edit18->pos(), QPoint(432, 856));

  Form1->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
  QTest::mouseClick(Form1->Edit19, Qt::LeftButton);
  EXPECT_TRUE(Form1->Edit19->hasFocus());
  // The connect handler runs; with no port here it ends at opening the port.
  QTest::mouseClick(Form1->Button4, Qt::LeftButton);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QStringLiteral("The ComNumber property of the TApdComPort has not been set."));

  // Back at the program's size the view returns to the corner.
  Form1->SetBounds(0, 0, 312, 444);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
  EXPECT_FALSE(view->verticalScrollBar()->isVisible());
}
