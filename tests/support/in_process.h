// One-shot commands run inside the test's own process, as the binary runs them after start-up:
// the configuration loaded from a temporary HOME, a client for its active profile, the default
// registry and the dispatcher in its command-line mode, with string streams and no colour (as
// in a pipe).
//
//   TempHome home;
//   home.WriteConfig(server.URL(), "tok");
//   InProcessVorn vorn(home.Path());           // HOME points there until `vorn` goes
//   auto r = vorn.Run({"vm", "list"});        // r.Out, r.Err, r.Status
//
// What only the binary does stays with the binary runs: reading the configuration at start-up
// when it is broken, the version words, the shell's loop (one line of it runs here), the exit
// status of the process, terminal detection and password prompts on the real standard input.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/dispatch.h"
#include "fake_api.h"
#include "process_result.h"
#include "temp_home.h"

namespace vorn::test {

class InProcessVorn {
 public:
  /// Points HOME at `home` for the life of the object; SaveConfig writes there.
  /// Requests go to `api` when given (its clients must use FakeApi::kURL), to the network
  /// otherwise.
  explicit InProcessVorn(const std::string& home, FakeApi* api = nullptr);
  ~InProcessVorn();
  InProcessVorn(const InProcessVorn&) = delete;
  InProcessVorn& operator=(const InProcessVorn&) = delete;

  /// Loads the configuration afresh, as a new process would, and dispatches `words` with
  /// `input` as standard input. A configuration that does not load fails the test.
  ProcessResult Run(const std::vector<std::string>& words, const std::string& input = "");

  /// The same for one line typed in the shell (after the greeting): the line as the shell runs
  /// it, its output and errors. The status is always 0, since the shell goes on after any line.
  ProcessResult RunShellLine(const std::string& line);

 private:
  /// Loads the configuration, makes the client and runs `body` on string streams.
  ProcessResult run(const std::string& input, const std::function<int(const Program&)>& body);

  ScopedHome home_;
  FakeApi* api_;
  Registry registry_;
};

}  // namespace vorn::test
