#include "request_case.h"

#include <gtest/gtest.h>

#include "in_process.h"

namespace vorn::test {

void CheckRequestCase(const RequestCase& c, RunBy how) {
  SCOPED_TRACE(c.name);
  HttpRecorder server;
  server.Push(c.reply);
  TempHome home;
  home.WriteConfig(server.url(), "tok");
  ProcessResult r = how == RunBy::Binary ? RunVorn(c.args, home.path()) : InProcessVorn(home.path()).Run(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, c.method);
  EXPECT_EQ(seen[0].path + (seen[0].hasQuery ? "?" + seen[0].query : ""), c.target);
  EXPECT_EQ(seen[0].body, c.body);
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
}

}  // namespace vorn::test
