#include "platform/process.h"

#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "platform/platform.h"

namespace vorn::platform {

namespace {

volatile sig_atomic_t gCancel = 0;         // a CancelOnInterrupt exists
volatile sig_atomic_t gInterrupted = 0;    // Ctrl-C came while one did
volatile sig_atomic_t gStatusColumns = 0;  // the status line's width on standard error
sigset_t gHeldMask;                        // the signal mask before a StatusLineChange began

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

void giveBackControlEcho() {
  if (!gQuietEcho) return;
  gQuietEcho = 0;
  termios mode {};
  if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
    mode.c_lflag |= ECHOCTL;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
}

void quietControlEcho() {
  // Only in the foreground: changing the modes from the background would stop the process.
  if (gQuietEcho || !::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  termios mode {};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0 || (mode.c_lflag & ECHOCTL) == 0) return;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0) gQuietEcho = 1;
}

// A prompt's modes (KeepInputModes): written before the flag is set, read only after.
termios gKeptModes {};
volatile sig_atomic_t gKeepingModes = 0;

// What other layers registered to put back (the line editor's raw mode and marked pastes).
constexpr size_t kMaxPutBacks = 4;
std::atomic<void (*)()> gPutBacks[kMaxPutBacks];

/// Async-signal-safe: the terminal as the program found it, as far as it changed it.
void putTerminalBack() {
  eraseStatusLine();
  giveBackControlEcho();
  if (gKeepingModes) {
    gKeepingModes = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gKeptModes);
  }
  for (auto& putBack : gPutBacks) {
    if (auto* fn = putBack.load()) fn();
  }
}

// Every signal whose default action ends the process, Ctrl-C (SIGINT) apart, and the real-time
// signals besides. SIGKILL and SIGSTOP cannot be caught.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// The faults the processor raises while running an instruction; a handler that was there
// before (a sanitizer's, with its report) still gets them.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

struct sigaction gBefore[NSIG];  // each ending signal's action before ours
sigset_t gAsyncEnding;           // the ending signals that come from outside, Ctrl-C among them

bool isFault(int sig) {
  for (int fault : kFaults) {
    if (fault == sig) return true;
  }
  return false;
}

// Ended by the signal itself, so the parent sees a killed child (status 130 for Ctrl-C in a
// shell), once the terminal looks as it did.
void onEndingSignal(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  putTerminalBack();
  const bool raisedHere = info != nullptr && info->si_code > 0;  // by the kernel, not sent by a program
  const bool handledBefore = (gBefore[sig].sa_flags & SA_SIGINFO) != 0 || (gBefore[sig].sa_handler != SIG_DFL &&
                                                                            gBefore[sig].sa_handler != SIG_IGN);
  if (isFault(sig) && raisedHere && handledBefore) {
    // The instruction faults again on return, into the handler that was there before.
    ::sigaction(sig, &gBefore[sig], nullptr);
  } else {
    // Delivered again on return (it is blocked until then), or a fault repeated, to its default.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  errno = saved;
}

void onInterrupt(int sig, siginfo_t* info, void* context) {
  if (gCancel) {
    gInterrupted = 1;
    return;
  }
  onEndingSignal(sig, info, context);
}

/// A stack of its own for the handler, so that a crash from an exhausted stack still puts the
/// terminal back. Not where one is set already (a sanitizer's).
void useSignalStack() {
  static char stack[64 * 1024];
  stack_t current {};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours {};
  ours.ss_sp = stack;
  ours.ss_size = sizeof stack;
  ::sigaltstack(&ours, nullptr);
}

/// Installs `handler` for `sig` unless the signal is ignored (by the parent's choice: a job in
/// the background ignores Ctrl-C), noting what was there.
void install(int sig, void (*handler)(int, siginfo_t*, void*)) {
  if (::sigaction(sig, nullptr, &gBefore[sig]) != 0 || gBefore[sig].sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  // No other ending signal from outside runs its handler inside this one.
  sa.sa_mask = gAsyncEnding;
  // No SA_RESTART: a prompt's read returns as soon as the command is cancelled.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

ConsoleEscapes StartProcess() {
  // Every terminal here shows escape sequences.
  const ConsoleEscapes escapes{StdoutIsConsole(), StderrIsConsole()};
  sigemptyset(&gAsyncEnding);
  sigaddset(&gAsyncEnding, SIGINT);
  for (int sig : kEndingSignals) {
    if (!isFault(sig) && sig != SIGTRAP && sig != SIGSYS) sigaddset(&gAsyncEnding, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&gAsyncEnding, sig);
  useSignalStack();
  install(SIGINT, onInterrupt);
  for (int sig : kEndingSignals) install(sig, onEndingSignal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, onEndingSignal);
  return escapes;
}

void PutBackBeforeEnding(void (*putBack)()) {
  for (auto& slot : gPutBacks) {
    void (*empty)() = nullptr;
    if (slot.load() == putBack || slot.compare_exchange_strong(empty, putBack)) return;
  }
}

KeepInputModes::KeepInputModes() {
  if (::tcgetattr(STDIN_FILENO, &gKeptModes) == 0) gKeepingModes = 1;
}

KeepInputModes::~KeepInputModes() { gKeepingModes = 0; }

EchoTyping::EchoTyping() {
  // Only in the foreground: changing the modes from the background would stop the process.
  if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
  termios mode {};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0 || (mode.c_lflag & ECHO) != 0) return;
  mode.c_lflag |= ECHO;
  changed_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
}

EchoTyping::~EchoTyping() {
  if (!changed_) return;
  termios mode {};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0) return;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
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
  ::sigprocmask(SIG_BLOCK, &gAsyncEnding, &gHeldMask);
  if (columns > 0) quietControlEcho();
}

StatusLineChange::~StatusLineChange() {
  gStatusColumns = columns_;
  if (columns_ == 0) giveBackControlEcho();
  ::sigprocmask(SIG_SETMASK, &gHeldMask, nullptr);
}

}  // namespace vorn::platform
