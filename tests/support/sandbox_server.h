// Runs vorn-sandbox, the local stand-in for the provider's API, as a child process on an
// ephemeral loopback port, for tests that want a whole API with state rather than scripted replies.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vorn::test {

class ChildProcess;

/// The sandbox program of this build; empty when the build has none.
std::string SandboxProgram();

/// Starts vorn-sandbox in the constructor and stops it, if still running, in the destructor.
class SandboxServer {
 public:
  /// `args` go to the sandbox after the program name, for example {"--vms", "40"}.
  explicit SandboxServer(const std::vector<std::string>& args = {});
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  /// Whether it started and reported its port; otherwise Error() says why.
  bool Started() const { return port_ > 0; }
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  /// "http://127.0.0.1:PORT", the base URL a vorn profile points at.
  std::string URL() const;

  /// Sends SIGTERM and waits; returns the exit status, or 128 + the signal that ended it.
  int Stop();

 private:
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::string error_;
};

}  // namespace vorn::test
