#include "core/out_of_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace dashtab {
namespace {

// Far more than a 64-bit address space holds (so the allocator refuses at
// once); in a 32-bit one, half of it, which a few strings fill. Within what
// the allocator asks the system for: a larger size it refuses itself,
// without the handler.
constexpr std::size_t kImpossible = static_cast<std::size_t>(
    std::min<std::uint64_t>(std::string().max_size() / 2, std::uint64_t{1} << 52));

void AllocateTheImpossible() {
  std::vector<std::string> held(8);
  for (std::string& huge : held) {
    huge.reserve(kImpossible);
    std::printf("%zu\n", huge.capacity());  // keeps the allocation from being elided
  }
}

// The exit code -1 reads as 255 on POSIX and as -1 on Windows.
bool ExitedWithMinusOne(int status) {
  return ::testing::ExitedWithCode(255)(status) || ::testing::ExitedWithCode(-1)(status);
}

// AddressSanitizer's operator new reports a failure itself and never calls
// the new handler, so these tests only mean something without it.
#ifdef __SANITIZE_ADDRESS__
#define SKIP_UNDER_ASAN() GTEST_SKIP() << "AddressSanitizer bypasses the new handler"
#else
#define SKIP_UNDER_ASAN() (void)0
#endif

TEST(OutOfMemoryDeathTest, ReportsAndEndsWithMinusOne) {
  SKIP_UNDER_ASAN();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallOutOfMemoryHandler(ReportOutOfMemoryToStderr);
        AllocateTheImpossible();
      },
      ExitedWithMinusOne, "out of memory");
}

TEST(OutOfMemoryDeathTest, SoftScopeThrowsInsteadOfEnding) {
  SKIP_UNDER_ASAN();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallOutOfMemoryHandler(ReportOutOfMemoryToStderr);
        {
          SoftAllocationScope soft;
          try {
            AllocateTheImpossible();
          } catch (const std::bad_alloc&) {
            std::fputs("soft failure\n", stderr);
          }
        }
        // Outside the scope a failure ends the process again.
        AllocateTheImpossible();
      },
      ExitedWithMinusOne, "soft failure\n.*out of memory");
}

}  // namespace
}  // namespace dashtab
