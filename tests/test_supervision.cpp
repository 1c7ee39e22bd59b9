// Port discovery and connection supervision against an in-memory registry.
// The connecting paths run against the emulator in test_link_e2e.cpp.
#include <gtest/gtest.h>

#include "support/app_fixture.h"

using Supervision = AppFixture;

TEST_F(Supervision, WithoutVirtualComPortsTheLoggerIsNotFound) {
  const MemoryRegistry::Values cases[] = {
      {},                                                             // no serial port at all
      {{"\\Device\\Serial0", "COM1"}, {"\\Device\\USBSER1", "COM2"}},  // ports, none with VCP
  };
  // Each case builds a fresh program with `Start()`, and `program.reset()` at the end of the loop
  // tears it down so the next case starts from nothing.
  for (const auto& ports : cases) {
    SetSerialPorts(ports);
    SetLoggerFriendlyName("USB Serial Port (COM2)");
    Start();
    EXPECT_EQ(Form1->Caption(), QStringLiteral("Can't find a KOVA ZUdaror 20002.7 20th Sep"));
    EXPECT_EQ(Form1->Edit3->Text(), QStringLiteral("No Port"));
    EXPECT_EQ(Form1->Button4->Caption(), QStringLiteral("接<->続"));
    EXPECT_FALSE(Form1->Image4->isHidden());
    EXPECT_TRUE(Form1->Image5->isHidden());
    EXPECT_EQ(Form1->Session->AutoConnectDone, 0);
    EXPECT_EQ(Form1->Session->Connected, 0);
    // `ListBox1` gets one item per registry entry, VCP or not: 0 items for the first case, 2 for
    // the second.
    EXPECT_EQ(Form1->ListBox1->ItemCount(), static_cast<int>(ports.size()));
    // The timer keeps running at its interval.
    Form1->Session->Timer1->SetInterval(2000);
    // A tick that finds no logger leaves the 2000 ms interval as set and echoes it in `Edit9`.
    Form1->Session->Timer1Timer();
    EXPECT_EQ(Form1->Session->Timer1->Interval(), 2000);
    EXPECT_EQ(Form1->Edit9->Text(), QStringLiteral("2000"));
    EXPECT_FALSE(Form1->Label6->Caption().isEmpty());
    program.reset();
  }
}

TEST_F(Supervision, LoggerKeyWithoutItsPortInTheListDoesNotConnect) {
  SetSerialPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP3", "COM4"}, {"\\Device\\VCP7", "COM8"}});
  SetLoggerFriendlyName("USB Serial Port (COM5)");
  Start();
  // `VcpFlags` holds one entry per listed port, in registry order: 0 for the plain serial device
  // and 9 for each VCP device.
  EXPECT_EQ(Form1->Session->VcpFlags, (std::vector<int>{0, 9, 9}));
  // `ListBox2` keeps only the VCP ports' names, and `UpDown1`'s maximum is their count minus one
  // (2 ports give 1).
  ASSERT_EQ(Form1->ListBox2->ItemCount(), 2);
  EXPECT_EQ(Form1->ListBox2->Item(0), QStringLiteral("COM4"));
  EXPECT_EQ(Form1->ListBox2->Item(1), QStringLiteral("COM8"));
  EXPECT_EQ(Form1->UpDown1->Max(), 1);
  // The port named in the friendly name (COM5) is shown even though no VCP entry maps to it, so no
  // connection is made and the caption stays on searching.
  EXPECT_EQ(Form1->Edit19->Text(), QStringLiteral("COM5"));
  EXPECT_EQ(Form1->Edit5->Text(), QStringLiteral("KOVA"));
  EXPECT_EQ(Form1->Edit3->Text(), QStringLiteral("1"));
  EXPECT_EQ(Form1->Session->AutoConnectDone, 0);
  EXPECT_FALSE(Form1->Image4->isHidden());
  EXPECT_EQ(Form1->Caption(), QStringLiteral("Serching KO-VA ZUdaror 20002.7 20th Sep"));
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 2000);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Supervision, PortNameBetweenParentheses) {
  struct Case {
    const char* friendlyName;
    const char* edit19;  // after the tick
    bool tickEndsEarly;  // 7 characters: the tick ends with the timer stopped
  } cases[] = {
      {"USB Serial Port (COM123)", "COM123", false},
      {"USB Serial Port (COM1234)", "Edit19", true},
      {"USB Serial Port COM5", "Edit19", false},   // no "(": names no port
      {"USB Serial Port (COM5", "Edit19", false},  // no ")": names no port
      {"(", "Edit19", false},
      {"()", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.friendlyName);
    // The only port is COM5 on a VCP device, so only the friendly name varies between cases.
    SetSerialPorts({{"\\Device\\VCP4", "COM5"}});
    SetLoggerFriendlyName(c.friendlyName);
    Start();
    // `Edit19` changes only when both "(" and ")" are present; otherwise it keeps its initial text
    // "Edit19", and "()" empties it.
    EXPECT_EQ(Form1->Edit19->Text(), QString::fromLatin1(c.edit19));
    EXPECT_EQ(Form1->Session->AutoConnectDone, 0);
    if (c.tickEndsEarly) {
      EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);
      EXPECT_EQ(Form1->Edit5->Text(), QString());
      // Creation went on after the tick.
      EXPECT_EQ(Form1->ComboBox1->ItemCount(), 99);
    } else {
      EXPECT_EQ(Form1->Session->Timer1->Interval(), 2000);
      EXPECT_EQ(Form1->Edit5->Text(), QStringLiteral("KOVA"));
    }
    EXPECT_TRUE(ui.messages.empty());
    program.reset();
  }
}

TEST_F(Supervision, FallbackConverterComparesThePortChosenSoFar) {
  SetSerialPorts({{"\\Device\\VCP0", "COM1"}, {"\\Device\\VCP6", "COM7"}});
  // The fallback key names COM7, which is a listed VCP port.
  registry.SetKey(kFallbackKey, {{"PortName", "COM7"}});
  Start();
  // Not ticked: no fallback.
  EXPECT_EQ(Form1->Edit5->Text(), QString());
  // `CheckBox1` must be ticked before the tick consults the fallback key; until then `Edit5` stays
  // empty.
  Form1->CheckBox1->SetChecked(true);
  Form1->Edit3->SetText(QStringLiteral("COM3"));  // matches no entry: nothing found
  Form1->Session->Timer1Timer();
  // The fallback sets `Edit5` and the caption to FTDI but leaves `Edit3` and `AutoConnectDone`
  // untouched.
  EXPECT_EQ(Form1->Edit5->Text(), QStringLiteral("FTDI"));
  EXPECT_EQ(Form1->Caption(), QStringLiteral("Serching FTDI ZUdaror 20002.7 20th Sep"));
  EXPECT_EQ(Form1->Edit3->Text(), QStringLiteral("COM3"));
  EXPECT_EQ(Form1->Session->AutoConnectDone, 0);
}
