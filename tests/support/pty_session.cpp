/*
 * Runs a program on a pseudo-terminal and gathers everything it writes in one growing buffer.
 * WaitFor and Wait both read through readSome, and WaitFor searches the buffer from a position
 * that only moves forward, so successive waits match successive output. A status of -1 means the
 * child has not been reaped, which decides whether it may still be signalled. The two free
 * functions turn the raw bytes into text that a test can compare.
 */
#include "pty_session.h"

#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "child_process.h"

namespace vorn::test {

Pty::Pty(const PtyOptions& options) {
  std::vector<std::string> argStore{options.Program};
  argStore.insert(argStore.end(), options.Args.begin(), options.Args.end());
  std::vector<std::string> extra;
  if (!options.Term.empty()) extra.push_back("TERM=" + options.Term);
  extra.insert(extra.end(), options.ExtraEnv.begin(), options.ExtraEnv.end());
  std::vector<std::string> envStore = ChildEnvironment(options.Home, extra);
  // Built before the fork: the child only calls async-signal-safe functions.
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  winsize size{};
  size.ws_row = options.Rows;
  size.ws_col = options.Columns;
  int slave = -1;
  // The size is set as the terminal is created, so the child finds it right from its first look.
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  // Read before the child runs, which may change the modes at once.
  tcgetattr(master_, &initialMode_);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(master_);
    // login_tty starts a new session with the slave as controlling terminal and as standard input,
    // output and error, which lets typed control keys raise signals in the child. _exit skips the
    // test process's exit handlers and buffered output, copied by the fork.
    if (login_tty(slave) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // With the parent's copy open, the master would never report the end of the child's output.
  close(slave);
  pid_ = pid;
}

Pty::~Pty() {
  // Once the child is reaped its process id may belong to another process, so a kill is sent only
  // while status_ is negative.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void Pty::Write(std::string_view keys) {
  while (!keys.empty()) {
    // A terminal may accept only part of the keys; the loop sends the rest.
    ssize_t n = write(master_, keys.data(), keys.size());
    if (n <= 0) return;
    keys.remove_prefix(static_cast<size_t>(n));
  }
}

void Pty::Resize(unsigned short rows, unsigned short columns) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  ioctl(master_, TIOCSWINSZ, &size);
}

void Pty::Signal(int sig) {
  if (pid_ > 0 && status_ < 0) kill(pid_, sig);
}

termios Pty::Mode() const {
  termios mode{};
  tcgetattr(master_, &mode);
  return mode;
}

void Pty::SetMode(const termios& mode) { tcsetattr(master_, TCSANOW, &mode); }

bool Pty::readSome(std::chrono::milliseconds timeout) {
  if (ended_) return false;
  pollfd fd{master_, POLLIN, 0};
  int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  // A time-out also returns true: false is kept for the end of output, after which waiting longer
  // is pointless.
  if (ready <= 0) return true;
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) {
    ended_ = true;  // EIO once the child and its terminal have gone
    return false;
  }
  output_.append(buf, static_cast<size_t>(n));
  return true;
}

bool Pty::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The search covers the gathered output, so text split over two reads is still found. With
    // output "a> b> ", waiting for "> " twice moves the position to 3 and then to 6.
    if (size_t at = output_.find(text, position_); at != std::string::npos) {
      position_ = at + text.size();
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(std::min(left, std::chrono::milliseconds(100)))) {
      // One last look: the text may have come with the final read.
      if (size_t at = output_.find(text, position_); at != std::string::npos) {
        position_ = at + text.size();
        return true;
      }
      return false;
    }
  }
}

int Pty::Wait(std::chrono::milliseconds timeout) {
  if (status_ >= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Reading goes on while waiting, since a child blocked on a full terminal buffer would never
    // exit.
    readSome(std::chrono::milliseconds(50));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child's last output may still sit in the terminal after it is reaped, so it is drained
      // until the end or the deadline.
      while (!ended_ && std::chrono::steady_clock::now() < deadline) {
        readSome(std::chrono::milliseconds(50));
      }
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
  }
  return -1;
}

std::string StripEscapes(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      // Skips to the sequence's final byte, the first from '@' to '~': in ESC [ 1 ; 3 2 m that is
      // the m. An unfinished sequence drops the rest of the text.
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= '@' && text[j] <= '~')) ++j;
      i = j;
      continue;
    }
    if (text[i] == '\r') continue;
    plain += text[i];
  }
  return plain;
}

std::string LastLineAsDrawn(std::string_view text) {
  // Cells are overwritten in place as the cursor moves, so "abc", a carriage return and "X" leave
  // "Xbc"; an erase after the X leaves "X".
  std::vector<std::string> cells;  // one character (its UTF-8 bytes) per column
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t j = i + 2;
      while (j < text.size() && !(text[j] >= '@' && text[j] <= '~')) ++j;
      if (j < text.size() && text[j] == 'K') cells.resize(std::min(cells.size(), column));
      i = j;
    } else if (c == '\n') {
      cells.clear();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c >= 0x20 && c != 0x7f && (c & 0xC0) != 0x80) {
      // The lead byte gives the character's length: 0xC3 starts two bytes, 0xE2 three. Stray
      // continuation bytes never get here.
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (cells.size() <= column) cells.resize(column + 1, " ");
      cells[column++] = std::string(text.substr(i, len));
      i += len - 1;
    }
  }
  std::string line;
  for (const auto& cell : cells) line += cell;
  // For a blank line the search returns npos, and adding 1 wraps it to 0, which gives an empty
  // string.
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

}  // namespace vorn::test
