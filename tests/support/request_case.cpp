#include "request_case.h"

#include <gtest/gtest.h>

#include "fake_api.h"
#include "in_process.h"

namespace vorn::test {

void CheckRequest(const RequestCase& c, const ProcessResult& r, const std::vector<RecordedRequest>& seen) {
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

void CheckRequestCase(const RequestCase& c) {
  SCOPED_TRACE(c.name);
  TempHome home;
  FakeApi api;
  api.Push(c.reply);
  home.WriteConfig(std::string(FakeApi::kURL), "tok");
  ProcessResult r = InProcessVorn(home.Path(), &api).Run(c.args);
  CheckRequest(c, r, api.Requests());
}

}  // namespace vorn::test
