// The one-installation-at-a-time mutex.
#include <windows.h>
#include <gtest/gtest.h>

#include <thread>

#include "identity/install_mutex.h"

namespace {

TEST(InstallMutex, HeldByOneRunAtATime) {
  HANDLE first = AcquireInstallMutex();
  ASSERT_NE(first, nullptr);
  HANDLE second = first;
  std::thread other([&] { second = AcquireInstallMutex(); });  // another run, as far as the mutex knows
  other.join();
  EXPECT_EQ(second, nullptr);
  ReleaseInstallMutex(first);

  // A run that ended without releasing it leaves it to the next one.
  std::thread ended([] { AcquireInstallMutex(); });
  ended.join();
  HANDLE next = AcquireInstallMutex();
  EXPECT_NE(next, nullptr);
  ReleaseInstallMutex(next);
}

}  // namespace
