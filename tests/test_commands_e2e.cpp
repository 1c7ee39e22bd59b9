// The operator's commands end to end: the main window's controls write to the
// emulated logger over a pseudo-terminal, the queued status request follows
// at the prompt and the logger's answer comes back into the controls.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <functional>

#include "app/application.h"
#include "support/emulator_app.h"

using kova::sim::Logger;
using kova::sim::Settings;

namespace {

constexpr int kNeverTicks = 600000;  // an interval no test lasts, to see whether a handler changed it

// A pick from a list: the item becomes current and the list reports it as
// activated, as the toolkit does when the operator picks it.
void Pick(TComboBox* box, const QString& item) {
  const int i = box->findText(item);
  ASSERT_GE(i, 0) << item.toStdString();
  box->setCurrentIndex(i);
  emit box->textActivated(box->itemText(i));
}

void DoubleClick(TLabel* label) { emit label->DblClick(); }

// Typing into a list: each character is one edit of its text.
void Type(TComboBox* box, const QString& text) {
  box->lineEdit()->selectAll();
  QTest::keyClicks(box->lineEdit(), text);
}

}  // namespace

class CommandsE2E : public EmulatorApp {
 protected:
  // Linked, with Timer1 stopped (the test runs the ticks itself) and nothing
  // left over on the line.
  void StartQuiet() {
    StartLinked();
    Drain();
  }

  // Takes whatever the logger still has to say off the line, without the
  // dispatcher seeing it. An exchange that ends early (the port closed at a
  // prompt while another answer was on its way) leaves bytes behind that the
  // next opening of the port would read first. The logger's answer to "E"
  // marks the end of what it sent.
  void Drain() {
    Form1->Session->Timer1->SetInterval(0);
    ByteLink& port = *Form1->Session->ApdComPort1;
    // The session does not see these bytes.
    auto deliver = std::exchange(port.OnTriggerAvail, [](ByteLink*, uint16_t) {});
    port.SetOpen(true);
    port.PutChar('E');
    std::string got;
    const std::string end = "GPS none\r\n#";
    const bool ended = WaitUntil([&] {
      while (port.CharReady()) got += port.GetChar();
      return got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0;
    });
    port.OnTriggerAvail = std::move(deliver);
    port.SetOpen(false);
    ASSERT_TRUE(ended) << got;
    Mark();
  }

  // What the program wrote since the last mark.
  void Mark() { mark_ = logger->Received().size(); }
  std::string Written() { return logger->Received().substr(mark_); }
  // Waits until the program has written at least `n` bytes since the mark and
  // the end of the exchange has closed the port.
  bool ExchangeEnded(size_t n) {
    return WaitUntil([&] { return logger->Received().size() >= mark_ + n && !Form1->Session->ApdComPort1->Open(); });
  }
  // Nothing else was written: a command without a guard goes out last and is
  // all that arrives.
  std::string WrittenBeforeSentinel() {
    Form1->Button5->click();  // "#"
    EXPECT_TRUE(WaitUntil([&] { return !Written().empty() && Written().back() == '#'; }));
    std::string w = Written();
    w.pop_back();
    return w;
  }

  Settings LoggerSettings() {
    return logger->WithLogger([](Logger& l) { return l.settings(); });
  }

  void MarkMemo() {
    Form1->Memo1->Clear();
    Form1->Memo1->Add("marker");
  }

  size_t mark_ = 0;
};

// One row per control: the operator's change, the bytes the logger receives
// (the command, then the status request queued for its prompt), the value
// the logger then holds and the refreshed control.
TEST_F(CommandsE2E, SettingReachesTheLoggerAndTheRefreshedStatusShowsIt) {
  StartQuiet();
  struct Row {
    const char* what;
    TEdit* field;  // set to `text` first, when given
    const char* text;
    std::function<void()> change;
    std::string bytes;
    bool memoCleared;
    std::function<bool(const Settings&)> stored;
    std::function<QString()> shown;
    QString expected;
  };
  TForm1* f = Form1;
  auto wait = [f] {
    return QStringLiteral("%1 %2 %3").arg(f->CheckBox2->Checked()).arg(f->Session->WaitFlag).arg(f->Edit12->Text());
  };
  // clang-format off
  const Row rows[] = {
      {"hazard", f->Edit1, "-3", [f] { f->Button18->click(); }, "Ox-03p", true,
       [](const Settings& s) { return s.hazard == -3; }, [f] { return f->Edit1->Text(); }, QStringLiteral("-03")},
      {"display", f->Edit8, " 12 ", [f] { f->Button23->click(); }, "OY12p", true,
       [](const Settings& s) { return s.display == 12; }, [f] { return f->Edit8->Text(); }, QStringLiteral("+12")},
      {"level", f->Edit14, "-7", [f] { f->Button48->click(); }, "L-07p", true,
       [](const Settings& s) { return s.level == -7; }, [f] { return f->Edit14->Text(); }, QStringLiteral("-07")},
      {"gravity on", nullptr, nullptr, [f] { f->Button19->click(); }, "Oy01p", true,
       [](const Settings& s) { return s.gravity == 1; }, [f] { return f->Edit2->Text(); }, QStringLiteral("ON")},
      {"gravity off", nullptr, nullptr, [f] { f->Button19->click(); }, "Oy00p", true,
       [](const Settings& s) { return s.gravity == 0; }, [f] { return f->Edit2->Text(); }, QStringLiteral("OFF")},
      {"100hz", nullptr, nullptr, [f] { f->Button21->click(); }, "OX01p", true,
       [](const Settings& s) { return s.rate_100hz == 1; }, [f] { return f->Edit7->Text(); }, QStringLiteral("ON")},
      {"X2 text", f->Edit20, " +07 ", [f] { f->Button53->click(); }, "FX+07p", false,
       [](const Settings& s) { return s.fx == 7; }, [f] { return f->Edit20->Text(); }, QStringLiteral("+07")},
      {"detection pick", nullptr, nullptr, [f] { Pick(f->ComboBox1, QStringLiteral("07")); }, "d07p", true,
       [](const Settings& s) { return s.detection == 7; }, [f] { return f->ComboBox1->Text(); }, QStringLiteral("07")},
      {"detection typed", nullptr, nullptr, [f] { Type(f->ComboBox1, QStringLiteral("5")); }, "d5p", true,
       [](const Settings& s) { return s.detection == 5; }, [f] { return f->ComboBox1->Text(); }, QStringLiteral("05")},
      {"sampling pick", nullptr, nullptr, [f] { Pick(f->ComboBox3, QStringLiteral("5msec")); }, "iAp", false,
       [](const Settings& s) { return s.sampling == 'A'; },
       [f] { return f->ComboBox3->Text() + QStringLiteral(" ms=%1").arg(f->Session->MillisecondMode); },
       QStringLiteral("5msec ms=1")},
      {"interval pick", nullptr, nullptr, [f] { Pick(f->ComboBox2, QStringLiteral("30min")); }, "j^p", false,
       [](const Settings& s) { return s.interval == '^'; },
       [f] { return f->ComboBox2->Text() + QStringLiteral(" index=%1").arg(f->Session->IntervalIndex); },
       QStringLiteral("30min index=8")},
      {"buzzer label BZ-ON", nullptr, nullptr, [f] { DoubleClick(f->Label19); }, "z1p", false,
       [](const Settings& s) { return s.buzzer == 1; }, [f] { return f->Label19->Caption(); }, QStringLiteral("BZ-OFF")},
      {"buzzer label BZ-OFF", nullptr, nullptr, [f] { DoubleClick(f->Label19); }, "z0p", false,
       [](const Settings& s) { return s.buzzer == 0; }, [f] { return f->Label19->Caption(); }, QStringLiteral("BZ-ON")},
      {"wait box on", nullptr, nullptr, [f] { f->CheckBox2->click(); }, "k1p", false,
       [](const Settings& s) { return s.wait_flag == 1; }, wait, QStringLiteral("1 1 1")},
      {"wait box off", nullptr, nullptr, [f] { f->CheckBox2->click(); }, "k0p", false,
       [](const Settings& s) { return s.wait_flag == 0; }, wait, QStringLiteral("0 0 0")},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Form1->Session->Timer1->SetInterval(0);
    MarkMemo();
    Mark();
    if (row.field != nullptr) row.field->SetText(QString::fromUtf8(row.text));
    row.change();
    ASSERT_TRUE(ExchangeEnded(row.bytes.size()));
    EXPECT_EQ(Written(), row.bytes);
    EXPECT_TRUE(row.stored(LoggerSettings()));
    EXPECT_EQ(row.shown(), row.expected);
    ASSERT_GT(Form1->Memo1->Count(), 0);
    EXPECT_EQ(Form1->Memo1->Line(0), row.memoCleared ? "OK" : "marker");
    EXPECT_EQ(Form1->Session->PendingCommand1[0], '\0');
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);  // the end of the exchange restarted it
  }
  EXPECT_TRUE(ui.messages.empty());
}

// The status reply turning the box over makes the program write the matching
// command back: WaitFlag, not the box, decides which.
TEST_F(CommandsE2E, StatusReplyTurningTheWaitBoxOverWritesItBack) {
  StartQuiet();
  for (int flag : {1, 0}) {
    SCOPED_TRACE(flag);
    logger->WithLogger([flag](Logger& l) { l.settings().wait_flag = flag; });
    Form1->Button8->click();  // "VER"
    Form1->Session->Timer1->SetInterval(0);
    const std::string expected = std::string("pk") + char('0' + flag) + "p";
    ASSERT_TRUE(ExchangeEnded(expected.size()));
    // The write-back went out in the middle of the reply, so the exchange
    // ends at its answer and the last status reply stays on the line.
    Drain();
    EXPECT_EQ(logger->Received().substr(logger->Received().size() - expected.size() - 1), expected + "E");
    EXPECT_EQ(Form1->CheckBox2->Checked(), flag == 1);
    EXPECT_EQ(Form1->Session->WaitFlag, flag);
    EXPECT_EQ(Form1->Edit12->Text(), QString::number(flag));
    EXPECT_EQ(LoggerSettings().wait_flag, flag);
  }
}

// Every setting control the status reply writes, against the logger's values.
TEST_F(CommandsE2E, StatusReplyFillsEverySettingControl) {
  StartQuiet();
  logger->WithLogger([](Logger& l) {
    Settings& s = l.settings();
    s.hazard = -7;
    s.gravity = 1;
    s.endless = 0;
    s.rate_100hz = 1;
    s.display = 12;
    s.df = -3;
    s.fx = 4;
    s.fy = 0;
    s.fz = -99;
    s.buzzer = 1;
    s.reported_count = 4321;
    s.count_note = "recs";
    s.detection = 42;
    s.info = "INFO-A";
    s.info2 = "ACC 2-axis";
    s.scale = "02";
    s.sampling = 'C';
    s.id_text = "ID-42";
    s.level = 9;
    s.device_id = 42;
    s.interval = 'd';
    s.rec_quantity = 6400;
    s.run = 1;
    s.wait_value = 7;
    s.reported_year = 2023;
  });
  Form1->Button37->setVisible(false);
  Form1->Button8->click();
  Form1->Session->Timer1->SetInterval(0);
  ASSERT_TRUE(ExchangeEnded(1));
  EXPECT_EQ(Written(), "p");
  TForm1* f = Form1;
  struct Shown {
    const char* control;
    QString text, expected;
  };
  // clang-format off
  const Shown shown[] = {
      {"Edit1", f->Edit1->Text(), QStringLiteral("-07")},        {"Edit2", f->Edit2->Text(), QStringLiteral("ON")},
      {"Edit6", f->Edit6->Text(), QStringLiteral("OFF")},        {"Edit7", f->Edit7->Text(), QStringLiteral("ON")},
      {"Edit8", f->Edit8->Text(), QStringLiteral("+12")},        {"Edit11", f->Edit11->Text(), QStringLiteral("-03")},
      {"Edit20", f->Edit20->Text(), QStringLiteral("+04")},      {"Edit16", f->Edit16->Text(), QStringLiteral(" 00")},
      {"Edit17", f->Edit17->Text(), QStringLiteral("-99")},      {"Label19", f->Label19->Caption(), QStringLiteral("BZ-OFF")},
      {"Label13", f->Label13->Caption(), QStringLiteral("4321")}, {"Label39", f->Label39->Caption(), QStringLiteral("recs")},
      {"ComboBox1", f->ComboBox1->Text(), QStringLiteral("42")}, {"Label33", f->Label33->Caption(), QStringLiteral("ACC 2-axis")},
      {"ComboBox5", f->ComboBox5->Text(), QStringLiteral("02")}, {"ComboBox3", f->ComboBox3->Text(), QStringLiteral("1msec")},
      {"Edit21", f->Edit21->Text(), QStringLiteral("ID-42")},    {"Edit14", f->Edit14->Text(), QStringLiteral("+09")},
      {"Label18", f->Label18->Caption(), QStringLiteral("042")}, {"ComboBox2", f->ComboBox2->Text(), QStringLiteral("15sec")},
      {"Edit15", f->Edit15->Text(), QStringLiteral("6400")},     {"ComboBox4", f->ComboBox4->Text(), QStringLiteral("開始")},
      {"Edit12", f->Edit12->Text(), QStringLiteral("0")},        {"Label31", f->Label31->Caption(), QStringLiteral("07")},
      {"Label15", f->Label15->Caption(), QStringLiteral("2023")},
  };
  // clang-format on
  for (const Shown& c : shown) EXPECT_EQ(c.text, c.expected) << c.control;
  EXPECT_EQ(Form1->Session->RecordCount, 4321);
  EXPECT_EQ(f->ProgressBar1->Max(), 4321);
  EXPECT_EQ(f->ProgressBar1->Position(), 0);
  EXPECT_EQ(Form1->Session->ScaleDivisor, 50);
  EXPECT_EQ(f->Session->MillisecondMode, 1);
  EXPECT_EQ(f->Session->IntervalIndex, 12);
  EXPECT_EQ(f->Session->IntervalText, QStringLiteral("15sec"));
  EXPECT_FALSE(f->CheckBox2->Checked());
  EXPECT_EQ(f->Session->WaitFlag, 0);
  EXPECT_FALSE(f->Button37->isHidden());  // the model line names the expected model
  EXPECT_TRUE(ui.messages.empty());

  // A negative count and a model line of another model are reported.
  logger->WithLogger([](Logger& l) {
    l.settings().reported_count = -12;
    l.options().model = "TKX-300";
  });
  f->Button37->setVisible(false);
  Mark();
  f->Button8->click();
  f->Session->Timer1->SetInterval(0);
  ASSERT_TRUE(ExchangeEnded(1));
  EXPECT_EQ(ui.MessageTexts(),
            (std::vector<QString>{QStringLiteral("This is not a TKS-300"), QStringLiteral("データ数不具合")}));
  EXPECT_EQ(f->Label13->Caption(), QStringLiteral("-12"));
  EXPECT_EQ(Form1->Session->RecordCount, 12);
  EXPECT_EQ(f->ProgressBar1->Max(), 12);
  EXPECT_TRUE(f->Button37->isHidden());
}

// While not connected the guarded controls change nothing at all; the
// controls without a guard still write.
TEST_F(CommandsE2E, GuardsHoldWhileNotConnected) {
  StartQuiet();
  Form1->Session->Connected = 0;
  Form1->Session->Timer1->SetInterval(kNeverTicks);
  Form1->Edit1->SetText(QStringLiteral("abc"));  // the guard comes before the conversion
  Form1->ComboBox2->SetText(QStringLiteral("30min"));
  MarkMemo();
  using Handler = void (TForm1::*)();
  const Handler guarded[] = {
      &TForm1::Button7Click,    &TForm1::Button14Click,   &TForm1::Button16Click,   &TForm1::Button29Click,
      &TForm1::Button54Click,   &TForm1::Button55Click,   &TForm1::Button18Click,   &TForm1::Button23Click,
      &TForm1::Button24Click,   &TForm1::Button48Click,   &TForm1::Button19Click,   &TForm1::Button20Click,
      &TForm1::Button21Click,   &TForm1::Button53Click,   &TForm1::Button51Click,   &TForm1::Button52Click,
      &TForm1::Button35Click,   &TForm1::Button36Click,   &TForm1::Button43Click,   &TForm1::Button33Click,
      &TForm1::Button34Click,   &TForm1::Button25Click,   &TForm1::Button31Click,   &TForm1::Button32Click,
      &TForm1::Label36Click,    &TForm1::Button41Click,   &TForm1::ComboBox1Change, &TForm1::ComboBox2Change,
      &TForm1::ComboBox3Change, &TForm1::Label19DblClick, &TForm1::CheckBox2Click,
  };
  for (Handler h : guarded) RunHandler([h] { (Form1->*h)(); });
  Form1->CheckBox2->SetChecked(true);  // the box's own click runs the handler too
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
  EXPECT_EQ(Form1->Session->Timer1->Interval(), kNeverTicks);
  EXPECT_EQ(Form1->Session->PendingCommand1[0], '\0');
  EXPECT_EQ(Form1->Session->WaitFlag, 0);
  EXPECT_EQ(Form1->Memo1->Count(), 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(WrittenBeforeSentinel(), "");

  // The controls without a guard still write: "情報", "検出値", "10min", "W", "OLD", "m", "GPS".
  ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
  Form1->Session->Timer1->SetInterval(0);
  Form1->ComboBox1->SetText(QStringLiteral("33"));
  Mark();
  for (TButton* b : {Form1->Button15, Form1->Button9, Form1->Button17, Form1->Button49, Form1->Button44,
                     Form1->Button46, Form1->Button56}) {
    b->click();
  }
  ASSERT_TRUE(WaitUntil([&] { return Written().size() >= 11; }));
  EXPECT_EQ(Written(), "md33jOWvpmE");
  EXPECT_EQ(Form1->Session->Connected, 0);
  Drain();
  EXPECT_EQ(LoggerSettings().detection, 33);
}

// While a reply is being received (the port open) the controls with the idle
// guard are ignored; the others write at once into the running exchange.
TEST_F(CommandsE2E, IdleGuardHoldsWhileTheReplyIsReceived) {
  StartQuiet();
  Form1->Session->ApdComPort1->SetOpen(true);
  Pick(Form1->ComboBox2, QStringLiteral("1sec"));
  DoubleClick(Form1->Label19);
  Form1->Button16->click();
  Form1->Button29->click();
  EXPECT_EQ(Form1->ComboBox2->Text(), QStringLiteral("1sec"));  // kept until the next status reply
  EXPECT_EQ(Form1->Session->IntervalText, QStringLiteral("10min"));
  EXPECT_EQ(Form1->Session->PendingCommand1[0], '\0');
  Form1->Button7->click();  // "ON": no idle guard
  ASSERT_TRUE(ExchangeEnded(1));
  EXPECT_EQ(Written(), "o");
  EXPECT_EQ(LoggerSettings().run, 1);
  EXPECT_EQ(LoggerSettings().interval, 'J');
}

// Two setting buttons without the idle guard, pressed at once: both write,
// and one status request follows.
TEST_F(CommandsE2E, QuickPressesShareOneStatusRequest) {
  StartQuiet();
  Form1->Button18->click();  // Edit1 "+05" as the status showed it
  Form1->Button23->click();  // Edit8 " 00"
  ASSERT_TRUE(ExchangeEnded(9));
  Drain();
  EXPECT_EQ(logger->Received().substr(logger->Received().size() - 10), "Ox05OY00pE");
}

// A field that holds no integer: the conversion error reaches the exception
// box with the trimmed text, after the memo was cleared and the port opened;
// nothing is written and nothing queued.
TEST_F(CommandsE2E, ConversionErrorReachesTheExceptionBoxAndWritesNothing) {
  StartQuiet();
  struct Row {
    TEdit* field;
    TButton* button;
    const char* text;
    const char* message;
  } rows[] = {
      {Form1->Edit1, Form1->Button18, " abc ", "'abc' は整数ではありません."},
      {Form1->Edit8, Form1->Button23, "1 2", "'1 2' は整数ではありません."},
      {Form1->Edit11, Form1->Button24, "", "'' は整数ではありません."},
      {Form1->Edit14, Form1->Button48, "+-5", "'+-5' は整数ではありません."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ASSERT_TRUE(WaitUntil([] { return !Form1->Session->ApdComPort1->Open(); }));
    Form1->Session->Timer1->SetInterval(kNeverTicks);
    ui.messages.clear();
    MarkMemo();
    Mark();
    row.field->SetText(QString::fromUtf8(row.text));
    row.button->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, QString::fromUtf8(row.message));
    EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
    EXPECT_EQ(Form1->Memo1->Count(), 0);
    EXPECT_TRUE(Form1->Session->ApdComPort1->Open());
    EXPECT_EQ(Form1->Session->PendingCommand1[0], '\0');
    EXPECT_EQ(Form1->Session->Timer1->Interval(), kNeverTicks);
    Form1->Session->Timer1->SetInterval(0);
    EXPECT_EQ(WrittenBeforeSentinel(), "");
  }
}

// "10min" steps the record interval without a status request: through the
// minute entries with a wrap to "1min", from a seconds entry to the next one,
// and from the last entry "30sec" round to "1sec".
TEST_F(CommandsE2E, TenMinuteButtonStepsTheInterval) {
  StartQuiet();
  struct Row {
    const char* pickFirst;  // the logger's interval set by a list pick before the press, or null
    int index;              // IntervalIndex before the press, or -1: as the status reply left it
    std::string bytes;
    QString shown;
  } rows[] = {
      {"20min", -1, "j^", QStringLiteral("30min")}, {nullptr, -1, "jA", QStringLiteral("1min")},
      {nullptr, -1, "jB", QStringLiteral("2min")},  {"20sec", -1, "jf", QStringLiteral("30sec")},
      {nullptr, -1, "ja", QStringLiteral("1sec")},  {nullptr, -1, "jb", QStringLiteral("5sec")},
      {nullptr, 0, "jB", QStringLiteral("2min")},  // as the window starts
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bytes);
    if (row.pickFirst != nullptr) {
      Mark();
      Pick(Form1->ComboBox2, QString::fromLatin1(row.pickFirst));
      ASSERT_TRUE(ExchangeEnded(3));
      EXPECT_EQ(Written().substr(2), "p");
    }
    if (row.index >= 0) Form1->Session->IntervalIndex = row.index;
    Form1->Session->Timer1->SetInterval(kNeverTicks);
    Mark();
    Form1->Button17->click();
    EXPECT_EQ(Form1->Session->Timer1->Interval(), kNeverTicks);  // no refresh: the timer keeps running
    EXPECT_EQ(Form1->Session->PendingCommand1[0], '\0');
    EXPECT_EQ(Form1->ComboBox2->Text(), row.shown);
    EXPECT_EQ(Form1->Session->IntervalText, row.shown);
    EXPECT_EQ(Form1->Button17->Caption(), QStringLiteral("10min"));
    ASSERT_TRUE(ExchangeEnded(2));
    EXPECT_EQ(Written(), row.bytes);
    EXPECT_EQ(LoggerSettings().interval, row.bytes[1]);
    Form1->Session->Timer1->SetInterval(0);
  }
}

// A typed record interval sends only once the text names an interval; the
// texts on the way name none and send nothing.
TEST_F(CommandsE2E, TypedIntervalSendsOnlyANamedOne) {
  StartQuiet();
  Mark();
  Type(Form1->ComboBox2, QStringLiteral("3min"));
  ASSERT_TRUE(ExchangeEnded(3));
  EXPECT_EQ(Written(), "jCp");
  EXPECT_EQ(Form1->ComboBox2->Text(), QStringLiteral("3min"));
  EXPECT_EQ(Form1->Session->IntervalIndex, 2);
  // A text that names no interval: nothing goes out and nothing is queued.
  Form1->Session->Timer1->SetInterval(kNeverTicks);
  Form1->ComboBox2->SetText(QStringLiteral("7min"));
  Form1->ComboBox2Change();
  EXPECT_EQ(Form1->Session->IntervalText, QStringLiteral("7min"));
  EXPECT_EQ(Form1->Session->PendingCommand1[0], '\0');
  EXPECT_EQ(Form1->Session->Timer1->Interval(), kNeverTicks);
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
  Form1->Session->Timer1->SetInterval(0);
  Mark();
  EXPECT_EQ(WrittenBeforeSentinel(), "");
  EXPECT_EQ(LoggerSettings().interval, 'C');
}

// Typing a sampling period writes one command per edit, "i0" for every text
// that names no period; one status request follows.
TEST_F(CommandsE2E, TypedSamplingPeriodWritesOneCommandPerEdit) {
  StartQuiet();
  Type(Form1->ComboBox3, QStringLiteral("8Hz"));
  ASSERT_TRUE(ExchangeEnded(7));
  Drain();
  EXPECT_EQ(logger->Received().substr(logger->Received().size() - 8), "i0i0i2pE");
  EXPECT_EQ(LoggerSettings().sampling, '2');
}

// "VER" works without a link: it marks the link itself.
TEST_F(CommandsE2E, VerWorksWithoutALink) {
  registry.Clear();  // no logger plugged in: the first tick connects nothing
  Start();
  ASSERT_EQ(Form1->Session->Connected, 0);
  Form1->Session->ApdComPort1->SetComNumber(1);
  Form1->Button39->setVisible(true);
  Form1->Memo1->Add("old");
  Form1->Button8->click();
  EXPECT_EQ(Form1->Session->Connected, 1);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 2000);
  EXPECT_TRUE(Form1->Button39->isHidden());
  EXPECT_EQ(Form1->Memo1->Count(), 0);
  Form1->Session->Timer1->SetInterval(0);  // a tick would find no logger and drop the link again
  ASSERT_TRUE(WaitForReceived("p"));
  EXPECT_EQ(logger->Received().substr(0, 1), "p");
  // The reply establishes the link and its status reaches the controls.
  ASSERT_TRUE(WaitUntil([] { return Form1->ComboBox3->Text() == QStringLiteral("10msec"); }));
  EXPECT_EQ(Form1->Session->LinkUp, 1);
  EXPECT_EQ(Form1->Label15->Caption(), QStringLiteral("2010"));
}

// "Wid" writes the trimmed ID text and a carriage return, "id" reads it back
// into its field; neither queues a status request, both stop Timer1.
TEST_F(CommandsE2E, WriteAndReadTheIdText) {
  StartQuiet();
  Form1->Edit21->SetText(QStringLiteral(" NEW-ID "));
  Form1->Session->Timer1->SetInterval(kNeverTicks);
  Form1->Button55->click();
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  EXPECT_EQ(Form1->Session->PendingCommand1[0], '\0');
  ASSERT_TRUE(ExchangeEnded(9));
  EXPECT_EQ(Written(), "KwNEW-ID\r");
  EXPECT_EQ(LoggerSettings().id_text, "NEW-ID");

  Form1->Edit21->SetText(QStringLiteral("other"));
  Form1->Session->Timer1->SetInterval(kNeverTicks);
  Mark();
  Form1->Button54->click();
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
  ASSERT_TRUE(ExchangeEnded(2));
  EXPECT_EQ(Written(), "Kr");
  EXPECT_EQ(Form1->Edit21->Text(), QStringLiteral("NEW-ID"));
}

// "S" writes 'e' and 'p', reads no answer and gives its place to "m".
TEST_F(CommandsE2E, SWritesAndClosesThePort) {
  StartQuiet();
  ASSERT_FALSE(Form1->Button45->isHidden());
  Form1->Button46->setVisible(false);
  Form1->Button45->click();
  EXPECT_FALSE(Form1->Session->ApdComPort1->Open());
  EXPECT_TRUE(Form1->Button45->isHidden());
  EXPECT_FALSE(Form1->Button46->isHidden());
  ASSERT_TRUE(WaitUntil([&] { return Written().size() >= 2; }));
  EXPECT_EQ(Written(), "ep");
  Drain();
}

// Button26 writes "N01"; the status request then goes out one character per
// tick of Timer1, and its reply refreshes the controls.
TEST_F(CommandsE2E, Button26PacesTheStatusRequestThroughTheTicks) {
  StartQuiet();
  Form1->Button26->click();
  EXPECT_EQ(Form1->Session->PacedCommandIndex, 0);
  EXPECT_STREQ(Form1->Session->PacedCommand, "p");
  ASSERT_TRUE(ExchangeEnded(3));
  EXPECT_EQ(Written(), "N01");
  Form1->Session->Timer1->SetInterval(0);
  Form1->Session->SetValue(kova::Shown::StartYear, QStringLiteral("?"));
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->PacedCommandIndex, -1);
  ASSERT_TRUE(ExchangeEnded(4));
  EXPECT_EQ(Written(), "N01p");
  EXPECT_EQ(Form1->Label15->Caption(), QStringLiteral("2010"));
  // The next tick has nothing more to send.
  Form1->Session->Timer1->SetInterval(0);
  Form1->Session->Timer1Timer();
  Form1->Session->Timer1->SetInterval(0);
  EXPECT_EQ(WrittenBeforeSentinel(), "N01p");
}
