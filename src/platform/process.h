// What the program needs of its process before anything else runs: the standard streams made
// ready for UTF-8 and colour, and the command-line words in UTF-8.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vorn::platform {

/// Whether a console behind standard output or standard error shows colour sequences as
/// colour. A stream that is no console is false here: whether it gets colour is not a console
/// matter.
struct ConsoleEscapes {
  bool Stdout = false;
  bool Stderr = false;
};

/// Called once in main, before anything is printed and after any sync_with_stdio call (which
/// would replace the stream buffers set here). On Windows: console output in UTF-8 with escape
/// sequences on where the console accepts them (both put back when the process ends), and
/// std::cin, std::cout and std::cerr reading and writing the console in UTF-16 and pipes and
/// files as bytes. Elsewhere nothing is changed, and every terminal shows escape sequences.
ConsoleEscapes StartProcess();

/// The command-line words after the program's name, in UTF-8.
std::vector<std::string> CommandLineWords(int argc, char** argv);

// ---- Ctrl-C while a command runs ----------------------------------------------------------
// (While the shell's line editor reads a line, Ctrl-C is a key of its own.)

/// By default Ctrl-C ends the process at once, as the user expects of a one-shot command
/// (status 130; on POSIX by the signal itself). While a CancelOnInterrupt exists it only
/// cancels: Interrupted() turns true, a waiting request ends, and the shell goes on. They nest:
/// each begins with Interrupted() false, and the outer one's mode holds again after it.
class CancelOnInterrupt {
 public:
  CancelOnInterrupt();
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

 private:
  bool outer_;  ///< whether Ctrl-C only cancelled before this one began
};

/// Whether Ctrl-C was pressed since the current CancelOnInterrupt began.
bool Interrupted();

/// Before a prompt reads standard input from a terminal: waits until a line can be read, false
/// when Ctrl-C came first, also one pressed before the wait began (a read started after it
/// would wait on). True at once where reading is not a terminal's.
bool WaitForTerminalInput();

/// After a prompt read the end of input: lets `in` read again. A terminal's end of input
/// (Ctrl-D, or Ctrl-Z on Windows) ends one read, and the next prompt waits for the user again;
/// at the true end of a pipe or file the next read ends at once as before.
void ClearEndOfInput(std::istream& in);

/// Whether `in` is the process's standard input (std::cin), the only stream WaitForTerminalInput
/// waits for. Asked here so that the commands need not include <iostream>: each file that does
/// runs an initialiser at start-up.
bool IsStandardInput(const std::istream& in);

// ---- The terminal put back however the process ends ----------------------------------------

/// Registers `putBack`, which puts back what this program changed on the terminal (raw mode,
/// marked pastes), to run before the process ends on a signal whose default action ends it
/// (Ctrl-C outside a CancelOnInterrupt, SIGTERM, SIGHUP, a crash, SIGUSR1 and the rest), or
/// on Windows on the console's Ctrl-C or closing. It runs in a signal handler: only
/// async-signal-safe calls (write, tcsetattr), and nothing done when nothing is changed. The
/// same function registered again counts once; at most four.
void PutBackBeforeEnding(void (*putBack)());

/// While one lives, the modes of standard input's terminal as they were when it began are put
/// back before a signal ends the process: a prompt that turns echo off takes one first.
class KeepInputModes {
 public:
  KeepInputModes();
  ~KeepInputModes();
  KeepInputModes(const KeepInputModes&) = delete;
  KeepInputModes& operator=(const KeepInputModes&) = delete;
};

/// While one lives, what is typed at standard input's console is echoed. The shell turns echo
/// off while a command runs, so that keys typed ahead stay out of its output; a prompt that
/// reads a visible answer takes one. Nothing changes where echo is on already, where standard
/// input is no console, or from the background.
class EchoTyping {
 public:
  EchoTyping();
  ~EchoTyping();
  EchoTyping(const EchoTyping&) = delete;
  EchoTyping& operator=(const EchoTyping&) = delete;

 private:
  bool changed_ = false;
};

/// Held while the status line on standard error (the waiting line) is drawn or erased: the
/// line becomes `columns` characters wide (0: gone). A Ctrl-C that ends the process erases the
/// line first; it waits until the bytes written and the width recorded agree, so the erase
/// counts exactly what stands. While a line stands, a terminal on standard input does not echo
/// Ctrl-C as "^C": those two columns, drawn after the line, would be left behind by the erase.
class StatusLineChange {
 public:
  explicit StatusLineChange(int columns);
  ~StatusLineChange();
  StatusLineChange(const StatusLineChange&) = delete;
  StatusLineChange& operator=(const StatusLineChange&) = delete;

 private:
  int columns_;
};

}  // namespace vorn::platform
