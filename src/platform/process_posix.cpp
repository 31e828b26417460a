#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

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

void StartProcess() {
  struct sigaction old {};
  // A Ctrl-C that the parent chose to ignore (a job started in the background) stays ignored.
  if (::sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a prompt's read returns as soon as the command is cancelled
  ::sigaction(SIGINT, &sa, nullptr);
}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return words;
}

CancelOnInterrupt::CancelOnInterrupt() {
  gInterrupted = 0;
  gCancel = 1;
}

CancelOnInterrupt::~CancelOnInterrupt() { gCancel = 0; }

bool Interrupted() { return gInterrupted != 0; }

void SetStatusLine(int columns) { gStatusColumns = columns; }

}  // namespace vorn::platform
