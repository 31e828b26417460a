#include "request_case.h"

#include <gtest/gtest.h>

#include "fake_api.h"
#include "http_recorder.h"
#include "in_process.h"

namespace vorn::test {

void CheckRequestCase(const RequestCase& c, RunBy how) {
  SCOPED_TRACE(c.name);
  TempHome home;
  // The binary talks to a loopback server; in this process the client's transport is a fake.
  std::vector<RecordedRequest> seen;
  ProcessResult r;
  if (how == RunBy::Binary) {
    HttpRecorder server;
    server.Push(c.reply);
    home.WriteConfig(server.url(), "tok");
    r = RunVorn(c.args, home.path());
    seen = server.Requests();
  } else {
    FakeApi api;
    api.Push(c.reply);
    home.WriteConfig(std::string(FakeApi::kURL), "tok");
    r = InProcessVorn(home.path(), &api).Run(c.args);
    seen = api.Requests();
  }
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, c.method);
  EXPECT_EQ(seen[0].path + (seen[0].hasQuery ? "?" + seen[0].query : ""), c.target);
  EXPECT_EQ(seen[0].body, c.body);
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
}

}  // namespace vorn::test
