// The Linux port search reads sysfs: a crafted tree gives the serial port
// list and the logger's port name; with the tree mounted over /sys and the
// emulator's pseudo-terminal over /dev/ttyUSB0 (a private mount namespace,
// root only), the unchanged program finds the logger and connects to it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/emulator_app.h"
#include "support/sysfs_tree.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, std::string>> Values(RegistryReader& r, const char* key) {
  std::vector<std::pair<std::string, std::string>> v;
  if (!r.OpenKeyReadOnly(key)) return v;
  for (const auto& n : r.GetValueNames()) v.emplace_back(n, r.ReadString(n));
  r.CloseKey();
  return v;
}

const UsbTty kLogger{0, "ftdi_sio", "0fe3", "6002", "00000001"};

}  // namespace

TEST(SysfsRegistry, AnswersTheThreeLookupsFromACraftedTree) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  fs::create_directories(root / "sys/class/tty/ttyS0");  // a built-in port: not listed
  AddUsbTty(root, {3, "ftdi_sio", "0403", "6001", "FTDI0001"});
  AddUsbTty(root, {1, "cp210x", "10c4", "ea60", "0001"});
  AddUsbTty(root, {10, "ftdi_sio", "0fe3", "6002", "00000001", 1});  // the logger's id, wrong interface
  AddUsbTty(root, {4, "ftdi_sio", "0FE3", "6002", "00000001"});
  auto r = CreateSystemRegistry(root.string());
  using V = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Values(*r, kSerialCommKey), (V{{"\\Device\\USBSER1", "COM2"},
                                            {"\\Device\\VCP3", "COM4"},
                                            {"\\Device\\VCP4", "COM5"},
                                            {"\\Device\\VCP10", "COM11"}}));
  EXPECT_EQ(Values(*r, kLoggerKey), (V{{"FriendlyName", "USB Serial Port (COM5)"}}));
  EXPECT_EQ(Values(*r, kFallbackKey), (V{{"PortName", "COM4"}}));
  EXPECT_FALSE(r->OpenKeyReadOnly("SOFTWARE\\Other"));
  EXPECT_EQ(r->ReadString("FriendlyName"), "");

  RemoveUsbTty(root, 4);
  EXPECT_FALSE(r->OpenKeyReadOnly(kLoggerKey));
  auto empty = CreateSystemRegistry((root / "nothing").string());
  EXPECT_TRUE(empty->OpenKeyReadOnly(kSerialCommKey));
  EXPECT_TRUE(empty->GetValueNames().empty());
}

// The program as shipped (registry from /sys, port n at /dev/ttyUSB<n-1>)
// inside a private mount namespace.
class SysfsE2E : public EmulatorApp {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mount namespaces need root";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    EmulatorApp::SetUp();
    SetPortPathResolver(nullptr);  // /dev/ttyUSB<n-1>, as shipped
    root = dir.path().toStdString();
    AddUsbTty(root, kLogger);
    ASSERT_EQ(::mount((root / "sys").c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr), 0);
    // A /dev of our own: the terminal devices the emulator needs, and the
    // emulator's line as ttyUSB0.
    const fs::path dev = root / "dev";
    fs::create_directories(dev / "pts");
    for (const char* node : {"null", "zero", "urandom", "random", "tty", "ttyUSB0"}) WriteSysfsFile(dev / node, "");
    ASSERT_EQ(::mount("/dev/pts", (dev / "pts").c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
    // New pseudo-terminals (the logger coming back) come from the devpts
    // instance's own multiplexer, as in a container.
    fs::create_symlink("pts/ptmx", dev / "ptmx");
    for (const char* node : {"null", "zero", "urandom", "random", "tty"}) {
      ASSERT_EQ(::mount(("/dev/" + std::string(node)).c_str(), (dev / node).c_str(), nullptr, MS_BIND, nullptr), 0);
    }
    BindLine((dev / "ttyUSB0").string());
    ASSERT_EQ(::mount(dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr), 0);
    sysRegistry = CreateSystemRegistry();
    Registry = sysRegistry.get();
  }

  void TearDown() override {
    EmulatorApp::TearDown();
    if (root.empty()) return;
    // Undo the mounts so the temporary tree can be removed.
    for (const char* m : {"/dev", "/sys"}) ::umount2(m, MNT_DETACH);
    for (const char* node : {"pts", "null", "zero", "urandom", "random", "tty", "ttyUSB0"}) {
      ::umount2((root / "dev" / node).c_str(), MNT_DETACH);
    }
  }

  void BindLine(const std::string& target = "/dev/ttyUSB0") {
    const std::string line = logger->SlavePath();
    const int rc = ::mount(line.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
    ASSERT_EQ(rc, 0) << line << " on " << target << ": " << std::strerror(errno);
  }

  QTemporaryDir dir;
  fs::path root;
  std::unique_ptr<RegistryReader> sysRegistry;
};

TEST_F(SysfsE2E, FindsTheLoggerConnectsAndReconnectsAfterAnUnplug) {
  StartLinked();
  EXPECT_EQ(Form1->Edit3->Text(), QStringLiteral("COM1"));
  EXPECT_EQ(Form1->ListBox1->Item(0), QStringLiteral("\\Device\\VCP0"));
  EXPECT_EQ(Form1->Session->Connected, 1);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 1000);

  // Unplugged: the line hangs up, the port and its device node go away.
  logger->HangUp();
  RemoveUsbTty(root, 0);
  ASSERT_EQ(::umount("/dev/ttyUSB0"), 0);
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Caption(), QStringLiteral("Can't find a KOVA ZUdaror 20002.7 20th Sep"));
  EXPECT_EQ(Form1->Session->AutoConnectDone, 0);

  // Plugged in again: found and connected by the next tick.
  logger->Restart();
  NewlyReceived();
  BindLine();
  fs::create_directory_symlink(fs::relative(root / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0",
                                            root / "sys/class/tty"),
                               root / "sys/class/tty/ttyUSB0");
  Form1->Session->Timer1Timer();
  EXPECT_EQ(Form1->Session->AutoConnectDone, 1);
  ASSERT_TRUE(WaitForReceived("mmpp"));
  ASSERT_TRUE(WaitUntil([] { return Form1->Session->LinkUp == 1 && !Form1->Session->ApdComPort1->Open(); }));
  EXPECT_TRUE(ui.messages.empty());
}
