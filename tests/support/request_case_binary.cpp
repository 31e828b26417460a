// The command tables run by the built binary: Linux builds only (a loopback server and a child
// process).
#include <gtest/gtest.h>

#include "child_process.h"
#include "http_recorder.h"
#include "request_case.h"

namespace vorn::test {

void CheckRequestCaseByBinary(const RequestCase& c) {
  SCOPED_TRACE(c.name);
  TempHome home;
  HttpRecorder server;
  server.Push(c.reply);
  home.WriteConfig(server.URL(), "tok");
  ProcessResult r = RunVorn(c.args, home.Path());
  CheckRequest(c, r, server.Requests());
}

}  // namespace vorn::test
