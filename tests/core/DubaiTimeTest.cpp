/*
 * Checks that DubaiTime renders instants in Dubai time, which is four hours ahead of UTC in every
 * expected value here, whatever TZ the process has. Concurrent calls must give the same text.
 */
#include "core/base/DubaiTime.hpp"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace ombrino;
using namespace std::chrono;

// Builds an Instant from UTC calendar fields with std::chrono alone; no time zone is consulted.
static Instant utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return Instant{sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s}};
}

TEST(DubaiTime, FormatsInDubaiWhateverTheMachineZone) {
  ::setenv("TZ", "America/Los_Angeles", 1);
  ::tzset();
  EXPECT_EQ(DubaiTime::stamp(utc(2026, 9, 1, 8, 0, 0)), "1 Sep 2026, 12:00 Dubai");
  EXPECT_EQ(DubaiTime::fileStamp(utc(2026, 9, 1, 8, 0, 0)), "20260901-120000");
  EXPECT_EQ(DubaiTime::checkTime(utc(2026, 9, 1, 8, 0, 0)), "12:00 Dubai");
  // 23:30 UTC plus four hours crosses midnight, so the day, month and year all move forward
  // together.
  EXPECT_EQ(DubaiTime::stamp(utc(2025, 12, 31, 23, 30, 0)), "1 Jan 2026, 03:30 Dubai");
  EXPECT_EQ(DubaiTime::fileStamp(utc(2025, 12, 31, 23, 30, 5)), "20260101-033005");
  EXPECT_EQ(DubaiTime::stamp(utc(2026, 3, 14, 19, 5, 0)), "14 Mar 2026, 23:05 Dubai");
  ::unsetenv("TZ");
}

// Eight threads each format 500 times and count every result that differs from the single-threaded
// answer.
TEST(DubaiTime, IsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (DubaiTime::stamp(utc(2026, 9, 1, 8, 0, 0)) != "1 Sep 2026, 12:00 Dubai") ++wrong;
        if (DubaiTime::fileStamp(utc(2025, 12, 31, 23, 30, 5)) != "20260101-033005") ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}
