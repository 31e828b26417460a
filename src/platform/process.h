// What the program needs of its process before anything else runs: the standard streams made
// ready for UTF-8 and colour, and the command-line words in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace vorn::platform {

/// Called once in main, before anything is printed and after any sync_with_stdio call (which
/// would replace the stream buffers set here). On Windows: console output in UTF-8 with escape
/// sequences on (both put back when the process ends), and std::cin, std::cout and std::cerr
/// reading and writing the console in UTF-16 and pipes and files as bytes. Elsewhere nothing.
void StartProcess();

/// The command-line words after the program's name, in UTF-8.
std::vector<std::string> CommandLineWords(int argc, char** argv);

// ---- Ctrl-C while a command runs ----------------------------------------------------------
// (While the shell's line editor reads a line, Ctrl-C is a key of its own.)

/// By default Ctrl-C ends the process at once, as the user expects of a one-shot command
/// (status 130; on POSIX by the signal itself). While a CancelOnInterrupt exists it only
/// cancels: Interrupted() turns true, a waiting request ends, and the shell goes on.
class CancelOnInterrupt {
 public:
  CancelOnInterrupt();
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
};

/// Whether Ctrl-C was pressed since the current CancelOnInterrupt began.
bool Interrupted();

/// Tells the process that a status line of `columns` characters stands on standard error
/// after the cursor's start (0: none), so that a Ctrl-C that ends the process erases it first.
void SetStatusLine(int columns);

}  // namespace vorn::platform
