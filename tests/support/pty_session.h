// (Not named pty.h: that would hide the system header of that name from every test.)
// Drives the built vorn binary on a pseudo-terminal: keys in, the raw screen bytes out.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::test {

struct PtyOptions {
  std::string Home;                   ///< HOME of the child
  std::vector<std::string> Args;      ///< words after the program's name
  /// more "NAME=value" entries, after ChildEnvironment(Home) and TERM
  std::vector<std::string> ExtraEnv;
  std::string Term = "xterm";  ///< TERM of the child; empty: not set
  unsigned short Rows = 24;
  unsigned short Columns = 80;
  std::string Program = VORN_BINARY;
};

class Pty {
 public:
  explicit Pty(const PtyOptions& options);
  /// Kills the child if it still runs.
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  /// Sends bytes as if typed.
  void Write(std::string_view keys);

  /// The terminal's size changes (the child gets SIGWINCH).
  void Resize(unsigned short rows, unsigned short columns);

  /// The child's process id, and a signal sent to it.
  int Pid() const { return pid_; }
  void Signal(int sig);

  /// The terminal's current modes, as the child left or set them, and as they were before it
  /// started.
  termios Mode() const;
  const termios& InitialMode() const { return initialMode_; }
  /// Sets the terminal's modes, as a job-control shell does for a job it continues.
  void SetMode(const termios& mode);

  /// Reads until `text` appears after the read position, then moves the read position past
  /// it. False when it has not appeared within the time-out or the child has gone.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  /// Waits for the child to end, reading the rest of its output; its exit status, 128 plus
  /// the signal number, or -1 when it did not end in time.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  /// Everything the child has written so far.
  const std::string& Output() const { return output_; }
  /// What was written from `from` on.
  std::string Since(size_t from) const { return output_.substr(std::min(from, output_.size())); }
  /// The read position: where the next WaitFor starts looking.
  size_t Position() const { return position_; }

 private:
  /// Reads what is available within `timeout`; false at the end of the child's output.
  bool readSome(std::chrono::milliseconds timeout);

  int master_ = -1;
  termios initialMode_{};
  int pid_ = -1;
  bool ended_ = false;  ///< no more output will come
  int status_ = -1;
  std::string output_;
  size_t position_ = 0;
};

/// The text with colour sequences and carriage returns removed.
std::string StripEscapes(std::string_view text);

/// What the last line of `text` shows once a terminal has drawn it: carriage returns,
/// backspaces and erase-to-the-end (ESC [ K) applied, other escape sequences dropped, each
/// character one column; blanks at the end left out.
std::string LastLineAsDrawn(std::string_view text);

}  // namespace vorn::test
