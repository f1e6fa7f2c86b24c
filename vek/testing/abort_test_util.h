// File: test helper that checks a failed check's whole line on stderr.

#ifndef VEK_TESTING_ABORT_TEST_UTIL_H_
#define VEK_TESTING_ABORT_TEST_UTIL_H_

#include <signal.h>

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace vek {
namespace test_util {

// Under qemu-user the emulator itself reports the signal after the child's
// own output; that line is the emulator's, not ours.
inline std::string WithoutEmulatorReport(std::string output) {
  static const char kQemuReport[] =
      "qemu: uncaught target signal 6 (Aborted) - core dumped\n";
  const size_t at = output.rfind(kQemuReport);
  if (at != std::string::npos &&
      at + sizeof(kQemuReport) - 1 == output.size()) {
    output.resize(at);
  }
  return output;
}

}  // namespace test_util
}  // namespace vek

// Expects `statement` to end the process through abort() after printing
// exactly `line` and a newline to standard error.
#define VEK_EXPECT_ABORT(statement, line)                                  \
  EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGABRT),               \
              ::testing::ResultOf(::vek::test_util::WithoutEmulatorReport, \
                                  ::testing::Eq(std::string(line) + "\n")))

#endif  // VEK_TESTING_ABORT_TEST_UTIL_H_
