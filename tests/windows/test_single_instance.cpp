// The single-instance marker across processes: a second copy of this program
// (see child_process.h) finds the marker held and hands its file over through
// the pipe; a copy that ends, however it ends, lets the marker go.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/single_instance.h"

using kova::test::ChildProcess;
using kova::test::Hex;

namespace {

// Only a failing test waits this long.
constexpr DWORD kLimitMs = 20000;

// A marker name of this run alone, so that runs side by side do not meet.
std::string MarkerName(const char* what) {
  return std::string("kova-backend-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

TEST(SingleInstance, SecondCopyHandsItsFileToTheFirst) {
  const std::string name = MarkerName("hand-over");
  std::unique_ptr<InstanceMarker> marker = TakeInstanceMarker(name);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(TakeInstanceMarker(name), nullptr);  // held, also for this process

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> received;
  InstanceMarker* listening = marker.get();
  marker->Listen([&] {
    std::lock_guard<std::mutex> lock(mutex);
    for (std::string& p : listening->TakeHandOvers()) received.push_back(std::move(p));
    cv.notify_all();
  });

  // A path with a space and code page 932 bytes ("表示", whose second byte is
  // a backslash in ASCII), then a copy started without a file.
  const std::vector<std::string> paths = {"C:\\KOVA data\\\x95\x5C\x8E\xA6\\KOVA001.csv", ""};
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "with a file" : "without a file");
    ChildProcess second({"--child-hand-over", name, Hex(paths[i])});
    ASSERT_TRUE(second.started());
    // 0: handed over; 2: took the marker itself; 1: the hand-over failed.
    EXPECT_EQ(second.Wait(kLimitMs), std::optional<DWORD>(0));
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(kLimitMs), [&] { return received.size() > i; }));
  }
  EXPECT_EQ(received, paths);

  // Once the first copy has gone, a hand-over finds nobody.
  marker.reset();
  EXPECT_FALSE(HandOverToRunningCopy(name, "C:\\late.csv"));
  EXPECT_NE(TakeInstanceMarker(name), nullptr);
}

TEST(SingleInstance, MarkerOfAnEndedCopyIsFreeAgain) {
  const std::string name = MarkerName("hold");
  const std::string eventName = name + "-held";
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());
  ASSERT_NE(held, nullptr);
  {
    ChildProcess first({"--child-hold", name, eventName});
    ASSERT_TRUE(first.started());
    HANDLE waits[2] = {held, first.handle()};
    ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, kLimitMs), WAIT_OBJECT_0) << "the first copy took no marker";
    EXPECT_EQ(TakeInstanceMarker(name), nullptr);
    first.Terminate();  // killed: it releases nothing itself
  }
  EXPECT_NE(TakeInstanceMarker(name), nullptr);
  CloseHandle(held);
}

}  // namespace
