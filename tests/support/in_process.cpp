/*
 * Runs one command or one shell line inside the test process. Both public entry points hand a
 * callback to the private run, which sets up the configuration, client and string streams around
 * it and collects what it printed. The registry is built once and reused, while the rest is made
 * anew for each run.
 */
#include "in_process.h"

#include <gtest/gtest.h>

#include <sstream>

#include "api/client.h"
#include "commands/command.h"
#include "commands/dispatch.h"
#include "config/config.h"
#include "render/console.h"
#include "shell/shell.h"

namespace vorn::test {

InProcessVorn::InProcessVorn(const std::string& home, FakeApi* api)
    : home_(home), api_(api), registry_(BuildDefaultRegistry()) {}

InProcessVorn::~InProcessVorn() = default;

ProcessResult InProcessVorn::Run(const std::vector<std::string>& words, const std::string& input) {
  return run(input, [&](const Program& program) { return Dispatch(program, words, kCommandLine) ? 0 : 1; });
}

ProcessResult InProcessVorn::RunShellLine(const std::string& line) {
  return run("", [&](const Program& program) {
    Shell(program).Execute(line);
    return 0;
  });
}

ProcessResult InProcessVorn::run(const std::string& input, const std::function<int(const Program&)>& body) {
  auto config = LoadConfig();
  if (!config) {
    // ADD_FAILURE marks the test failed but does not stop it, so the caller goes on with an empty
    // result whose Status is -1.
    ADD_FAILURE() << "the configuration did not load: " << config.error().Text;
    return {};
  }
  Profile active = config->Active();
  Client client = NewClient(active.URL, active.Token, api_ ? api_->NewTransport() : NewTransport());
  std::istringstream in(input);
  std::ostringstream out, err;
  ProcessResult result;
  Streams io{in, out, err, Terminal()};
  result.Status = body(Program{registry_, *config, client, io});
  result.Out = out.str();
  result.Err = err.str();
  return result;
}

}  // namespace vorn::test
