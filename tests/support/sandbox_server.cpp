/*
 * Runs the sandbox program as a child whose standard output is a pipe, reads the first line it
 * prints and takes the port from it. The constructor does all of this, so a SandboxServer is
 * either ready or holds a reason in error_ once built. Stop() ends the child, and the destructor
 * goes through it too.
 */
#include "sandbox_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "child_process.h"

namespace vorn::test {

namespace {

#ifdef VORN_SANDBOX
constexpr const char* kProgram = VORN_SANDBOX;
#else
constexpr const char* kProgram = "";
#endif

// Seeding many machines under the sanitizers takes a while.
constexpr int kStartTimeoutMs = 60000;

}  // namespace

std::string SandboxProgram() { return kProgram; }

SandboxServer::SandboxServer(const std::vector<std::string>& args) {
  if (*kProgram == '\0') {
    error_ = "vorn-sandbox is not part of this build";
    return;
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  ChildOptions options;
  options.Program = kProgram;
  options.Args = args;
  options.Out = ChildStream::Descriptor(out[1]);
  options.In = ChildStream::Inherit();
  // Standard error stays the test's own, so sanitizer reports of the sandbox show up there.
  options.Err = ChildStream::Inherit();
  try {
    process_ = std::make_unique<ChildProcess>(options);
  } catch (const std::runtime_error&) {
    close(out[0]);
    close(out[1]);
    error_ = std::string("cannot start ") + kProgram;
    return;
  }
  // With this copy of the write end left open, a child that dies early would give no end of file,
  // only the poll time-out.
  close(out[1]);

  std::string line;
  char c = 0;
  // The time-out is for each byte, not for the whole line.
  pollfd pfd{out[0], POLLIN, 0};
  while (line.size() < 200 && poll(&pfd, 1, kStartTimeoutMs) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const std::string prefix = "listening on http://127.0.0.1:";
  if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
  if (port_ <= 0) error_ = "vorn-sandbox did not report its port; it printed: " + line;
}

SandboxServer::~SandboxServer() { Stop(); }

std::string SandboxServer::URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

int SandboxServer::Stop() {
  // Also the case on a second call, since the first one reset process_.
  if (!process_) return -1;
  process_->Terminate();
  int status = process_->Wait();
  process_.reset();
  return status;
}

}  // namespace vorn::test
