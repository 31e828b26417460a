/*
 * Runs a table case against a fresh fake and HOME, then compares the output, status and single
 * request with what the case expects.
 */
#include "request_case.h"

#include <gtest/gtest.h>

#include "fake_api.h"
#include "in_process.h"

namespace vorn::test {

void CheckRequest(const RequestCase& c, const ProcessResult& r, const std::vector<RecordedRequest>& seen) {
  EXPECT_EQ(r.Out, c.Out);
  EXPECT_EQ(r.Err, c.Err);
  EXPECT_EQ(r.Status, c.Status);
  // Stops the function here on a mismatch, so seen[0] is never read from an empty list.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Method, c.Method);
  // HasQuery keeps a bare trailing "?" distinct from no query at all.
  EXPECT_EQ(seen[0].Path + (seen[0].HasQuery ? "?" + seen[0].Query : ""), c.Target);
  EXPECT_EQ(seen[0].Body, c.Body);
  EXPECT_EQ(seen[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].Header("Accept"), "application/json");
  EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
}

void CheckRequestCase(const RequestCase& c) {
  // Adds the case's name to each failure reported below.
  SCOPED_TRACE(c.Name);
  TempHome home;
  FakeApi api;
  api.Push(c.Reply);
  home.WriteConfig(std::string(FakeApi::kURL), "tok");
  ProcessResult r = InProcessVorn(home.Path(), &api).Run(c.Args);
  CheckRequest(c, r, api.Requests());
}

}  // namespace vorn::test
