// A save of the configuration that fails, on a host with /proc.
#include <gtest/gtest.h>

#include "in_process.h"

namespace vorn::test {
namespace {

TEST(SettingsSave, FailureIsReported) {
  // Under /proc nothing can be created, even by root, while reading finds no file.
  InProcessVorn vorn("/proc");
  auto r = vorn.Run({"set", "output=json"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err.rfind("\u2717 create config dir: ", 0), 0u) << r.Err;
  r = vorn.Run({"logout"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err.rfind("\u2717 save config: create config dir: ", 0), 0u) << r.Err;
}

}  // namespace
}  // namespace vorn::test
