#include "platform/process.h"

#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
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

// While the status line stands, the terminal on standard input does not echo control keys
// as "^C" (ECHOCTL): that echo lands after the line, and an erase that counted only the line
// would leave part of it behind. Only the one flag is touched, and it is given back when the
// line goes, or before a signal that ends the process takes effect.
volatile sig_atomic_t gQuietEcho = 0;
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gEndingActions[std::size(kEndingSignals)];

void giveBackControlEcho() {
  if (!gQuietEcho) return;
  gQuietEcho = 0;
  termios mode {};
  if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
    mode.c_lflag |= ECHOCTL;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
}

// Ended by the signal itself, so the parent sees a killed child (status 130 for Ctrl-C in a
// shell), once the terminal looks as it did.
void onEndingSignal(int sig) {
  int saved = errno;
  eraseStatusLine();
  giveBackControlEcho();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

void quietControlEcho() {
  // Only in the foreground: changing the modes from the background would stop the process.
  if (gQuietEcho || !::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  termios mode {};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0 || (mode.c_lflag & ECHOCTL) == 0) return;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) return;
  gQuietEcho = 1;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(kEndingSignals[i], nullptr, &gEndingActions[i]);
    // One that is ignored, or that a caller handles itself, is left as it is.
    if (gEndingActions[i].sa_handler == SIG_DFL) ::sigaction(kEndingSignals[i], &sa, nullptr);
  }
}

void restoreControlEcho() {
  if (!gQuietEcho) return;
  giveBackControlEcho();
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (gEndingActions[i].sa_handler == SIG_DFL) ::sigaction(kEndingSignals[i], &gEndingActions[i], nullptr);
  }
}

sigset_t gHeldMask;  // the signal mask before a StatusLineChange began

void onInterrupt(int sig) {
  if (gCancel) {
    gInterrupted = 1;
    return;
  }
  onEndingSignal(sig);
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

void ClearEndOfInput(std::istream& in) {
  in.clear();
  // std::cin reads through stdio in the shell, whose end-of-file flag would end every later read.
  if (&in == &std::cin) std::clearerr(stdin);
}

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

StatusLineChange::StatusLineChange(int columns) : columns_(columns) {
  // Ctrl-C (and the signals that erase the line as they end the process) held back until the
  // line and its recorded width agree again.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  for (int sig : kEndingSignals) sigaddset(&block, sig);
  ::sigprocmask(SIG_BLOCK, &block, &gHeldMask);
  if (columns > 0) quietControlEcho();
}

StatusLineChange::~StatusLineChange() {
  gStatusColumns = columns_;
  if (columns_ == 0) restoreControlEcho();
  ::sigprocmask(SIG_SETMASK, &gHeldMask, nullptr);
}

}  // namespace vorn::platform
