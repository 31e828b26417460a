// The command tables run by the built binary: Linux builds only (a loopback server and a child
// process).
#include <gtest/gtest.h>

#include "child_process.h"
#include "http_recorder.h"
#include "request_case.h"

namespace vorn::test {

void CheckRequestCaseByBinary(const RequestCase& c) {
  SCOPED_TRACE(c.Name);
  TempHome home;
  HttpRecorder server;
  server.Push(c.Reply);
  home.WriteConfig(server.URL(), "tok");
  ProcessResult r = RunVorn(c.Args, home.Path());
  CheckRequest(c, r, server.Requests());
}

}  // namespace vorn::test
