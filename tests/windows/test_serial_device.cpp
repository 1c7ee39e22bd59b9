// The Win32 serial device against the logger emulator, which the test script
// serves on a pseudo-terminal mapped to a COM port: KOVA_TEST_LOGGER_PORT (an
// emulator with 1,000 records) and KOVA_TEST_HANGUP_PORT (one that hangs the
// line up after 300 bytes of a download).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_device.h"
#include "serial_line.h"

using namespace std::chrono_literals;
using kova::PortAvailability;
using kova::SerialDevice;
using kova::SerialFault;
using kova::SerialOpenResult;
using kova::SerialRead;
using kova::SerialSettings;
using kova::SerialWait;
using kova::test::Ask;
using kova::test::PortFromEnvironment;
using kova::test::ReadUntil;
using kova::test::Received;
using kova::test::WakeAfter;

namespace {

// Only a failing test waits this long; a busy machine answers in milliseconds.
constexpr auto kLimit = 20s;

// A COM port that nothing maps.
constexpr int kAbsentPort = 40;

const char kInformation[] =
    "KOVA data logger\r\nmodel TKS-300\r\nfirmware V1.23\r\nID 001\r\nrecords 1000\r\nmode b0 q1\r\n#";

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = s.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(s.substr(start, end - start));
  }
  lines.push_back(s.substr(start));  // after the last line end: the prompt
  return lines;
}

bool IsRecordLine(const std::string& line) {
  if (line.size() != 16) return false;
  for (char c : line) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

int LoggerPort() { return PortFromEnvironment("KOVA_TEST_LOGGER_PORT"); }

class SerialDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(LoggerPort(), 0) << "KOVA_TEST_LOGGER_PORT names no COM port (run scripts/test-windows-backends)";
    const SerialOpenResult r = device_.Open(SerialDevice::DefaultPath(LoggerPort()), SerialSettings{});
    ASSERT_TRUE(r.ok()) << ::testing::PrintToString(r.fault) << " " << r.osText;
  }

  SerialDevice device_;
};

TEST_F(SerialDeviceTest, AnswersAndOpensAgainAfterClose) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first opening" : "opened again");
    ASSERT_TRUE(device_.IsOpen());
    const auto start = std::chrono::steady_clock::now();
    const Received r = Ask(device_, "m", kLimit);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(r.end, SerialWait::Readable);
    EXPECT_EQ(r.bytes, kInformation);
    std::printf("    \"m\" answered in %lld ms\n", static_cast<long long>(ms.count()));
    EXPECT_EQ(device_.OutQueued(), 0u);

    device_.Close();
    EXPECT_FALSE(device_.IsOpen());
    char b[8];
    EXPECT_EQ(device_.ReadAvailable(b, sizeof b).status, SerialRead::Gone);
    EXPECT_EQ(device_.WaitReadable(), SerialWait::Gone);
    EXPECT_FALSE(device_.Write("m", 1));
    EXPECT_EQ(device_.OutQueued(), 0u);
    ASSERT_TRUE(device_.Open(SerialDevice::DefaultPath(LoggerPort()), SerialSettings{}).ok());
  }
}

TEST_F(SerialDeviceTest, StatusReplyArrivesLineForLine) {
  const Received r = Ask(device_, "p", kLimit);
  ASSERT_EQ(r.end, SerialWait::Readable);
  // "@K" carries the ID text (another test writes it), "@Y" the year of the
  // emulator's first record, a day before now.
  const std::vector<std::string> expected = {
      "TKS-300 Ver 1.23", "@A h:+1=05  2=00  3=00", "@A g: 1=00  2=00  3=00", "@B=bzr 0", "@C=1000 rec", "@D=1.0",
      "@d=10", "@F f: 1=00  2=00  3=00", "@G KOVA-LOG V1.23", "@g=1 ACC 3-axis", "@I=7", "@K ", "@L=lv:+05",
      "@M= 0001", "@R=J", "@r= 3200", "@s=run 0", "@T=FS:10", "@W=wat 0", "@w= 05", "@Y=", "#"};
  const std::vector<std::string> lines = Lines(r.bytes);
  ASSERT_EQ(lines.size(), expected.size()) << r.bytes;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool prefixOnly = expected[i] == "@K " || expected[i] == "@Y=";
    if (prefixOnly) {
      EXPECT_EQ(lines[i].substr(0, expected[i].size()), expected[i]);
    } else {
      EXPECT_EQ(lines[i], expected[i]);
    }
  }
}

TEST_F(SerialDeviceTest, DumpOfAThousandRecordsArrivesWhole) {
  const Received r = Ask(device_, "G", kLimit);
  ASSERT_EQ(r.end, SerialWait::Readable);
  const std::vector<std::string> lines = Lines(r.bytes);
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines.back(), "#");
  int bad = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!IsRecordLine(lines[i]) && ++bad <= 3) ADD_FAILURE() << "line " << i << ": " << lines[i];
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(r.bytes.size(), 1000u * 18 + 1);
}

TEST_F(SerialDeviceTest, CommandTextWrittenInOneBlockReachesTheLogger) {
  const std::string text = "WINE 12345678";
  const Received set = Ask(device_, "Kw" + text + "\r", kLimit);
  ASSERT_TRUE(set.sent);
  EXPECT_EQ(set.bytes, "OK\r\n#");
  EXPECT_EQ(Ask(device_, "Kr", kLimit).bytes, "@K " + text + "\r\n#");
}

TEST_F(SerialDeviceTest, PurgeDropsWhatWasReceived) {
  ASSERT_TRUE(device_.Write("m", 1));
  // The emulator writes an answer in one piece: once a byte of it waits in
  // the driver, all of it does.
  {
    WakeAfter limiter(device_, kLimit);
    ASSERT_EQ(device_.WaitReadable(), SerialWait::Readable);
  }
  device_.PurgeInput();
  const Received r = Ask(device_, "#", kLimit);  // answered by the prompt alone
  EXPECT_EQ(r.end, SerialWait::Readable);
  EXPECT_EQ(r.bytes, "#");
}

// The port layer closes the port by waking its reader; the wake may come
// before or during the wait, and stays in force until Close.
TEST_F(SerialDeviceTest, WakeEndsTheReadersWaitUntilClose) {
  std::mutex mutex;
  std::condition_variable cv;
  bool waiting = false;
  SerialWait result = SerialWait::Readable;
  std::thread reader([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      waiting = true;
    }
    cv.notify_all();
    result = device_.WaitReadable();  // nothing was asked: no byte will come
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return waiting; });
  }
  device_.Wake();
  reader.join();
  EXPECT_EQ(result, SerialWait::Woken);
  EXPECT_EQ(device_.WaitReadable(), SerialWait::Woken);

  device_.Close();
  ASSERT_TRUE(device_.Open(SerialDevice::DefaultPath(LoggerPort()), SerialSettings{}).ok());
  const Received r = Ask(device_, "m", kLimit);
  EXPECT_EQ(r.end, SerialWait::Readable);
  EXPECT_EQ(r.bytes, kInformation);
}

TEST(SerialPorts, ProbeAndOpenTellAPresentPortFromAnAbsentOne) {
  ASSERT_NE(LoggerPort(), 0) << "KOVA_TEST_LOGGER_PORT names no COM port (run scripts/test-windows-backends)";
  struct Case {
    const char* what;
    int port;
    PortAvailability probe;
    SerialFault open;
  };
  const Case cases[] = {
      {"the logger's port", LoggerPort(), PortAvailability::Free, SerialFault::None},
      {"a port that does not exist", kAbsentPort, PortAvailability::Unavailable, SerialFault::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = SerialDevice::DefaultPath(c.port);
    EXPECT_EQ(SerialDevice::Probe(path), c.probe);
    SerialDevice device;
    const SerialOpenResult r = device.Open(path, SerialSettings{});
    EXPECT_EQ(r.fault, c.open) << r.osText;
    EXPECT_EQ(device.IsOpen(), c.open == SerialFault::None);
  }
}

TEST(SerialPorts, HangUpInADownloadIsSeenAsGone) {
  const int port = PortFromEnvironment("KOVA_TEST_HANGUP_PORT");
  ASSERT_NE(port, 0) << "KOVA_TEST_HANGUP_PORT names no COM port (run scripts/test-windows-backends)";
  SerialDevice device;
  ASSERT_TRUE(device.Open(SerialDevice::DefaultPath(port), SerialSettings{}).ok());
  ASSERT_TRUE(device.Write("G", 1));

  const Received r = ReadUntil(device, "#", kLimit);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - r.lastData);
  ASSERT_EQ(r.end, SerialWait::Gone);
  std::printf("    the hang-up was seen %lld ms after the last byte\n", static_cast<long long>(ms.count()));
  // What came before the hang-up arrived, and nothing else.
  EXPECT_EQ(r.bytes.size(), 300u);
  EXPECT_TRUE(IsRecordLine(Lines(r.bytes).front())) << r.bytes.substr(0, 40);
  EXPECT_FALSE(device.Write("m", 1));
  EXPECT_EQ(device.WaitReadable(), SerialWait::Gone);

  // The converter is gone: its port no longer opens. (Windows says "file not
  // found"; Wine still opens the name and fails the first setting.)
  device.Close();
  EXPECT_FALSE(device.Open(SerialDevice::DefaultPath(port), SerialSettings{}).ok());
}

}  // namespace
