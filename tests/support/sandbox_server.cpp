#include "sandbox_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> store{kProgram};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Standard error stays the test's own, so sanitizer reports of the sandbox show up there.
  const int rc = posix_spawn(&pid_, kProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    pid_ = -1;
    error_ = std::string("cannot start ") + kProgram;
    return;
  }

  std::string line;
  char c = 0;
  pollfd pfd{out[0], POLLIN, 0};
  while (line.size() < 200 && poll(&pfd, 1, kStartTimeoutMs) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
    line += c;
  close(out[0]);
  const std::string prefix = "listening on http://127.0.0.1:";
  if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
  if (port_ <= 0) error_ = "vorn-sandbox did not report its port; it printed: " + line;
}

SandboxServer::~SandboxServer() { Stop(); }

std::string SandboxServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

int SandboxServer::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vorn::test
