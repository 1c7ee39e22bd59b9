// The whole program connected to the logger emulator: the emulator serves a
// pseudo-terminal that the registry names COM1, as a plugged-in logger.
#pragma once

#include <QTest>
#include <chrono>
#include <memory>

#include "link/apd_com_port.h"
#include "sim/pty_logger.h"
#include "support/app_fixture.h"

class EmulatorApp : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    logger = std::make_unique<kova::sim::PtyLogger>(options);
    SetPortPathResolver([this](int n) { return n == 1 ? logger->SlavePath() : std::string("/nonexistent/tty"); });
    PlugIn();
  }
  void TearDown() override {
    AppFixture::TearDown();
    SetPortPathResolver(nullptr);
    logger.reset();
  }

  // The registry lists the logger's port, as when it is plugged in.
  void PlugIn() {
    SetSerialPorts({{"\\Device\\VCP0", "COM1"}});
    SetLoggerFriendlyName("USB Serial Port (COM1)");
  }
  // The logger goes away: the line hangs up and the registry forgets it.
  void Unplug() {
    logger->HangUp();
    registry.Clear();
  }

  // Starts the program and waits until the logger has answered the
  // automatic connect and both status requests.
  void StartLinked() {
    Start();
    ASSERT_TRUE(WaitForReceived("mmpp"));
    ASSERT_TRUE(WaitUntil([] { return Form1->LinkUp == 1 && !Form1->ApdComPort1->Open(); }));
  }

  bool WaitForReceived(std::string_view needle, int ms = 5000) {
    return WaitUntil([&] { return logger->Received().find(needle) != std::string::npos; }, ms);
  }
  // Everything the program wrote since the last call.
  std::string NewlyReceived() {
    const std::string all = logger->Received();
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }
  template <class F>
  bool WaitUntil(F f, int ms = 5000) {
    return QTest::qWaitFor(f, ms);
  }

  kova::sim::Options options;
  std::unique_ptr<kova::sim::PtyLogger> logger;

 private:
  size_t seen_ = 0;
};
