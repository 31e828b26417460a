/*
 * Starts child processes with chosen standard streams and environment, then collects how they
 * ended. Stream choices become spawn file actions, or are carried out by hand after a fork when
 * the caller has a hook to run before the program starts. A negative status_ marks a child not yet
 * reaped: signals are sent only in that state, and the first successful wait ends it. RunProcess
 * builds on this with three pipes and a poll loop, and waits for the child only after that loop
 * has ended.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace vorn::test {

std::vector<std::string> ChildEnvironment(const std::string& home, const std::vector<std::string>& extra) {
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  if (!home.empty()) env.push_back("HOME=" + home);
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // A program reads the first of two entries of one name: a test's own entry takes its place.
    std::string prefix = std::string(keep) + "=";
    // With extra holding "ASAN_OPTIONS=x", given becomes true and the inherited value is left out,
    // so the test's entry is the only one of that name.
    bool given = false;
    for (const std::string& e : extra) given = given || e.starts_with(prefix);
    if (const char* v = std::getenv(keep); v && !given) env.push_back(prefix + v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

namespace {

// Only records the step; it is carried out in the child during posix_spawn. A descriptor takes
// precedence over Path.
void redirect(posix_spawn_file_actions_t& actions, int target, const ChildStream& stream) {
  if (stream.Inherited) return;
  if (stream.FD != -1) {
    posix_spawn_file_actions_adddup2(&actions, stream.FD, target);
  } else if (target == 0) {
    posix_spawn_file_actions_addopen(&actions, target, stream.Path.c_str(), O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, target, stream.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
}

/// In a forked child: puts one standard stream in place as redirect() does for a spawned one.
void redirectHere(int target, const ChildStream& stream) {
  if (stream.Inherited) return;
  int fd = stream.FD;
  if (fd == -1) {
    fd = target == 0 ? open(stream.Path.c_str(), O_RDONLY) : open(stream.Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(127);
  }
  dup2(fd, target);
}

// The result points into the strings themselves, so they must outlive it and stay unchanged until
// the program has started. The closing null is the end mark that exec expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  redirect(actions, 0, options.In);
  redirect(actions, 1, options.Out);
  redirect(actions, 2, options.Err);
  std::vector<std::string> argStore{options.Program};
  argStore.insert(argStore.end(), options.Args.begin(), options.Args.end());
  std::vector<char*> argv = pointers(argStore);
  std::vector<std::string> envStore;
  std::vector<char*> envp;
  if (options.Env) {
    envStore = *options.Env;
    envp = pointers(envStore);
  }
  pid_t pid = -1;
  char** env = options.Env ? envp.data() : environ;
  int rc = 0;
  if (options.BeforeExec) {
    pid = fork();
    if (pid == 0) {
      redirectHere(0, options.In);
      redirectHere(1, options.Out);
      redirectHere(2, options.Err);
      options.BeforeExec();
      execve(options.Program.c_str(), argv.data(), env);
      // Reached only if execve failed. _exit skips the exit handlers and stdio buffers copied from
      // the parent; the parent sees status 127 here, not an exception.
      _exit(127);
    }
    // posix_spawn returns its error number while fork sets errno; this brings both to one form for
    // the check below.
    rc = pid < 0 ? errno : 0;
  } else {
    rc = posix_spawn(&pid, options.Program.c_str(), &actions, nullptr, argv.data(), env);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + options.Program);
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (status_ < 0) {
    Kill();
    Wait();
  }
}

void ChildProcess::Kill() {
  // Once reaped, the pid may belong to another process, so nothing is sent then.
  if (status_ < 0) kill(pid_, SIGKILL);
}

void ChildProcess::Terminate() {
  if (status_ < 0) kill(pid_, SIGTERM);
}

int ChildProcess::Wait() {
  if (status_ >= 0) return status_;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child. A wait interrupted by a signal is repeated.
  while (wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) return status_;
  }
  signalled_ = WIFSIGNALED(status);
  peakKiB_ = usage.ru_maxrss;
  // Death by SIGKILL (9) gives 137. A program may also exit with 137 itself; signalled_ tells the
  // two apart.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

ProcessResult RunProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  // Close-on-exec keeps the child from holding spare pipe ends, such as the write end of its own
  // input, which would hide end of file. The copies made by dup2 do not carry the flag.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  ChildOptions child;
  child.Program = options.Program;
  child.Args = args;
  child.Env = ChildEnvironment(options.Home, options.ExtraEnv);
  child.In = ChildStream::Descriptor(inPipe[0]);
  child.Out = ChildStream::Descriptor(outPipe[1]);
  child.Err = ChildStream::Descriptor(errPipe[1]);
  ChildProcess process(child);
  // While this process held the write ends, reading the output would never reach end of file.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);

  // Writing to a child that has closed its input then fails with EPIPE instead of ending the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  int inFd = inPipe[1];
  if (options.Input.empty()) {
    close(inFd);
    inFd = -1;
  }
  ProcessResult result;
  int outFd = outPipe[0], errFd = errPipe[0];
  while (outFd >= 0 || errFd >= 0) {
    // Rebuilt each round, because finished streams drop out by being set to -1.
    pollfd fds[3];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), 60000) <= 0) break;
    for (int i = 0; i < n; ++i) {
      // poll also reports a hang-up nobody asked for; the read below then returns 0 and closes
      // that stream.
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.Input.data() + written, options.Input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A short write keeps its place in written; closing after the last byte gives the child
        // its end of file.
        if (w < 0 || written == options.Input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == outFd ? result.Out : result.Err;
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
  result.Status = process.Wait();
  return result;
}

ProcessResult RunVorn(const std::vector<std::string>& args, const std::string& home,
                      const std::string& input) {
  ProcessOptions options;
  options.Home = home;
  options.Input = input;
  return RunProcess(args, options);
}

}  // namespace vorn::test
