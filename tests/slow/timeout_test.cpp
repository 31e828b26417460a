// The real 30-second request time-out of the built binary, against a server that accepts the
// connection and never answers. Takes half a minute: labelled "slow", run it on purpose with
//   ctest --test-dir build -L slow
#include <gtest/gtest.h>

#include <chrono>

#include "http_recorder.h"
#include "child_process.h"

namespace vorn::test {
namespace {

TEST(SlowTimeout, SilentServerIsGivenUpAfterThirtySeconds) {
  RawReplyServer silent("", std::chrono::seconds(60));
  TempHome home;
  const std::string config = home.WriteConfig(silent.URL(), "tok", "json");

  auto start = std::chrono::steady_clock::now();
  auto r = RunVorn({"region", "list"}, home.Path());
  auto took = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Out, "");
  EXPECT_TRUE(r.Err.starts_with("\u2717 request failed: ")) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_GE(took, std::chrono::seconds(29));
  EXPECT_LT(took, std::chrono::seconds(45));
  EXPECT_EQ(home.ReadConfig(), config);
}

}  // namespace
}  // namespace vorn::test
