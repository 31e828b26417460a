// The account commands' saves and the permission bits of the configuration file they rewrite.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "in_process.h"

namespace vorn::test {
namespace {

TEST(AccountFiles, LogoutWithoutTokenKeepsTheFileOwnerOnly) {
  TempHome home;
  InProcessVorn vorn{home.Path()};
  home.WriteConfigText(R"({"current_profile":"work"})");
  chmod(home.ConfigPath().c_str(), 0600);
  auto r = vorn.Run({"logout"});
  EXPECT_EQ(r.Status, 0);
  struct stat st{};
  stat(home.ConfigPath().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace vorn::test
