// A logger's port that this user may not open: the automatic connect says
// which port and what to do, once; the ticks that try again stay quiet until
// the situation changes (another fault, or a connect that succeeds).
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/emulator_app.h"

namespace {

// Takes the permission overrides out of this thread's effective capabilities,
// as for an ordinary user: root would open a device of mode 000 all the same.
// The window thread is the one that opens the port. Restored on destruction.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~WithoutPermissionOverride() {
    if (ok_) ::syscall(SYS_capset, &header_, saved_);
  }
  bool ok() const { return ok_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

class PortPermission : public EmulatorApp {
 protected:
  void SetUp() override {
    EmulatorApp::SetUp();
    kova::Watchdog() = {std::chrono::hours(1), std::chrono::milliseconds(200)};
  }
};

}  // namespace

TEST_F(PortPermission, ToldOnceWithThePortAndTheRemedyUntilTheSituationChanges) {
  const std::string slave = logger->SlavePath();
  ASSERT_EQ(::chmod(slave.c_str(), 0), 0) << std::strerror(errno);
  WithoutPermissionOverride user;
  ASSERT_TRUE(user.ok()) << std::strerror(errno);
  int ticks = 0;
  Start();
  QObject::connect(Form1->Session->Timer1, &TTimer::Timer, [&] { ++ticks; });

  const QString denied = QStringLiteral(
                             "COM1（%1）を開く権限がありません。シリアルポートを使うには、このユーザーを dialout "
                             "グループに加えて（sudo usermod -aG dialout ユーザー名）、ログインし直してください.")
                             .arg(QString::fromStdString(slave));
  ASSERT_EQ(ui.MessageTexts(), std::vector<QString>{denied});
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Stop);
  EXPECT_EQ(Form1->Session->Timer1->Interval(), 0);

  // Supervision starts again and each tick tries again, without a word.
  ASSERT_TRUE(RunUntil([&] { return ticks >= 2; }, 15000));
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(Form1->Session->LinkUp, 0);

  // Another fault comes and goes: the same refusal is told again, once.
  SetPortPathResolver([](int) { return std::string("/nonexistent/ttyUSB0"); });
  ASSERT_TRUE(RunUntil([&] { return ui.messages.size() == 2; }, 10000));
  EXPECT_EQ(ui.messages[1].text, QStringLiteral("ie_BadId - Specified comport doesn't exist."));
  SetPortPathResolver([slave](int n) { return n == 1 ? slave : std::string("/nonexistent/tty"); });
  ASSERT_TRUE(RunUntil([&] { return ui.messages.size() == 3; }, 10000));
  EXPECT_EQ(ui.messages[2].text, denied);
  ticks = 0;
  ASSERT_TRUE(RunUntil([&] { return ticks >= 1; }, 15000));
  EXPECT_EQ(ui.messages.size(), 3u);

  // Access granted: the next tick connects, with nothing more to say.
  ASSERT_EQ(::chmod(slave.c_str(), 0600), 0);
  ASSERT_TRUE(RunUntil([] { return Form1->Session->LinkUp == 1 && Form1->Session->Connected == 1; }, 15000));
  EXPECT_EQ(ui.messages.size(), 3u);
}
