// The whole program connected to the logger emulator: the emulator serves a
// pseudo-terminal that the registry names COM1, as a plugged-in logger.
#pragma once

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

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
    ASSERT_TRUE(WaitUntil([] { return Form1->Session->LinkUp == 1 && !Form1->Session->ApdComPort1->Open(); }));
  }

  // StartLinked, then a quiet line: the reply to the second status request
  // comes after the prompt that closed the port and would otherwise be read
  // by whatever opens the port next. Once the emulator has put everything on
  // the line, the program drops what it has not read.
  void StartSettled() {
    StartLinked();
    ASSERT_TRUE(WaitUntil([this] { return AllAnswered(); }));
    Form1->Session->ApdComPort1->FlushInBuffer();  // opens the port
    Form1->Session->ApdComPort1->SetOpen(false);
    NewlyReceived();
  }
  // The emulator has answered everything it received and put it on the line.
  bool AllAnswered() {
    return logger->WithLogger(
        [this](kova::sim::Logger& l) { return !l.NextDeadline() && l.BytesSent() == logger->BytesWritten(); });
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
  // Like WaitUntil, but the event loop runs freely in between instead of
  // sleeping 10 ms per check: for exchanges of thousands of round trips.
  template <class F>
  bool RunUntil(F f, int ms = 5000) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (f()) loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start(5);
    if (!f()) loop.exec();
    return f();
  }

  // The image the program carries cut to its first `n` lines and its end
  // record, and the reply area as "Start" leaves it.
  void UseShortImage(int n) {
    std::vector<std::string> lines(Form1->Memo2->Lines().begin(), Form1->Memo2->Lines().begin() + n);
    lines.push_back(Form1->Memo2->Lines().back());
    Form1->Memo2->Clear();
    Form1->Memo1->Clear();
    for (const auto& l : lines) {
      Form1->Memo2->Add(l);
      Form1->Memo1->Add(l);
    }
  }

  kova::sim::Options options;
  std::unique_ptr<kova::sim::PtyLogger> logger;

 private:
  size_t seen_ = 0;
};
