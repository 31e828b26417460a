#include "platform/process.h"

#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "platform/platform.h"

namespace vorn::platform {

namespace {

volatile sig_atomic_t gCancel = 0;         // a CancelOnInterrupt exists
volatile sig_atomic_t gInterrupted = 0;    // Ctrl-C came while one did
volatile sig_atomic_t gStatusColumns = 0;  // the status line's width on standard error

constexpr int kMaxStatusColumns = 64;

/// Backspaces over the status line, blanks, and back again: no escape sequence needed, and
/// whatever stood before it on the line stays.
void eraseStatusLine() {
  int n = gStatusColumns;
  if (n <= 0) return;
  if (n > kMaxStatusColumns) n = kMaxStatusColumns;
  char buf[3 * kMaxStatusColumns];
  for (int i = 0; i < n; ++i) {
    buf[i] = '\b';
    buf[n + i] = ' ';
    buf[2 * n + i] = '\b';
  }
  ssize_t ignored = ::write(STDERR_FILENO, buf, static_cast<size_t>(3 * n));
  (void)ignored;
}

void onInterrupt(int sig) {
  if (gCancel) {
    gInterrupted = 1;
    return;
  }
  int saved = errno;
  eraseStatusLine();
  // Ended by the signal itself, so the parent sees an interrupted child (status 130 in a shell).
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

}  // namespace

ConsoleEscapes StartProcess() {
  // Every terminal here shows escape sequences.
  const ConsoleEscapes escapes{StdoutIsConsole(), StderrIsConsole()};
  struct sigaction old {};
  // A Ctrl-C that the parent chose to ignore (a job started in the background) stays ignored.
  if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return escapes;
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a prompt's read returns as soon as the command is cancelled
  ::sigaction(SIGINT, &sa, nullptr);
  return escapes;
}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

CancelOnInterrupt::CancelOnInterrupt() : outer_(gCancel != 0) {
  gInterrupted = 0;
  gCancel = 1;
}

CancelOnInterrupt::~CancelOnInterrupt() { gCancel = outer_ ? 1 : 0; }

bool Interrupted() { return gInterrupted != 0; }

bool IsStandardInput(const std::istream& in) { return &in == &std::cin; }

bool WaitForTerminalInput() {
  if (!::isatty(STDIN_FILENO)) return true;
  // Ctrl-C blocked while the flag is looked at, and let in only inside pselect: a signal that
  // comes at any moment either is seen here or wakes pselect.
  sigset_t blocked, original;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  if (::sigprocmask(SIG_BLOCK, &blocked, &original) != 0) return !Interrupted();
  sigset_t during = original;
  sigdelset(&during, SIGINT);
  bool ready = false;
  while (!Interrupted()) {
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    int n = ::pselect(STDIN_FILENO + 1, &in, nullptr, nullptr, nullptr, &during);
    if (n > 0 || (n < 0 && errno != EINTR)) {
      ready = true;  // a line, the end of input, or an error: the read tells which
      break;
    }
  }
  ::sigprocmask(SIG_SETMASK, &original, nullptr);
  return ready && !Interrupted();
}

void SetStatusLine(int columns) { gStatusColumns = columns; }

}  // namespace vorn::platform
