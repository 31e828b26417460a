/*
 * Starts a program with its three standard streams on pipes, then feeds and drains them from a
 * single poll loop until both outputs end, and turns the wait status into one number. The argument
 * and environment strings are built before the spawn and outlive it, since the child's tables only
 * point into them. The helpers below give tests a self-deleting directory and whole-file reads and
 * writes.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace vorn::test {

ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; the copies made by dup2 as 0, 1
  // and 2 lose the flag and survive. Without it the child would hold the write end of its own
  // standard input and never see it end.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  std::vector<std::string> argStore{options.program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argStore, so it must not grow or change from here on.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child gets a minimal environment: PATH, LANG and the HOME under test.
  std::vector<std::string> envStore{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  if (!options.home.empty()) envStore.push_back("HOME=" + options.home);
  // Sanitizer settings are passed on, so an instrumented child runs under the same options as the
  // test.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) envStore.push_back(std::string(keep) + "=" + v);
  }
  envStore.insert(envStore.end(), options.extraEnv.begin(), options.extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, options.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here too: while the parent held a write end, reading the outputs
  // would never reach end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) throw std::runtime_error("spawn failed: " + options.program);

  // Writing to a child that has already gone then returns an error instead of killing the test
  // process. The setting is process-wide and stays after the return.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int inFd = inPipe[1];
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  }
  ProcessResult result;
  int outFd = outPipe[0], errFd = errPipe[0];
  // Only the two outputs keep the loop going; input left unsent when both have ended is dropped.
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    // The 60 seconds limit each wait without an event, not the whole run.
    if (poll(fds, static_cast<nfds_t>(n), 60000) <= 0) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // Closing the pipe is what tells the child its input is complete. A failed write ends the
        // feeding but not the reading.
        if (w < 0 || written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else {
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessResult RunVorn(const std::vector<std::string>& args, const std::string& home,
                      const std::string& input) {
  ProcessOptions options;
  options.home = home;
  options.input = input;
  return RunProcess(args, options);
}

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so tmpl holds the real path afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Gives the owner access again in case a test took it from the directory, which would block the
  // removal. The error code keeps both calls from throwing out of the destructor on a file system
  // error.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileOrEmpty(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace vorn::test
