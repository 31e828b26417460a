// Console conventions: the terminal facts decided once at start-up and carried with the
// streams, the style helpers that colour text only on a console, the message lines, and server
// text made safe for a terminal.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace vorn {

/// What is known of the consoles behind the standard streams. Decided once, at start-up, from
/// standard output (and standard error for the escaping of error lines, standard input for the
/// shell's line editor and the password prompt); it travels with the streams and never changes.
/// A default one is plain output and input, as in a pipe.
class Terminal {
 public:
  Terminal() = default;
  /// `stdoutShowsEscapes` and `stderrShowsEscapes`: false for a console that would print
  /// colour sequences as text (an old Windows console); no colour then goes to it.
  Terminal(bool stdoutIsConsole, bool stderrIsConsole, bool stdoutShowsEscapes = true, bool stderrShowsEscapes = true)
      : color_(stdoutIsConsole && stdoutShowsEscapes),
        stderrColor_(color_ && stderrShowsEscapes),
        console_(stdoutIsConsole),
        stderrConsole_(stderrIsConsole) {}

  /// The same, with the facts of standard input: whether it is a console, and whether the
  /// console can be driven (its cursor moved and its screen erased, as the line editor draws).
  Terminal WithStdin(bool stdinIsConsole, bool drivable) const {
    Terminal term = *this;
    term.stdinConsole_ = stdinIsConsole;
    term.drivable_ = drivable;
    return term;
  }

  /// The colour switch: governs all colour, on both streams (standard error: see ForStderr).
  bool Color() const { return color_; }
  /// The style to write to standard error with: the colour switch, unless that console cannot
  /// show colour.
  Terminal ForStderr() const {
    Terminal err = *this;
    err.color_ = stderrColor_;
    return err;
  }
  /// The console switch: long cells are shortened and server text escaped on standard output.
  bool Console() const { return console_; }
  bool StderrConsole() const { return stderrConsole_; }
  bool StdinConsole() const { return stdinConsole_; }
  bool Drivable() const { return drivable_; }

  // Style helpers: the text wrapped in an SGR sequence and "\033[0m" when the colour switch is
  // set, the text alone otherwise.
  std::string Bold(std::string_view text) const { return wrap("\033[1m", text); }
  std::string Dim(std::string_view text) const { return wrap("\033[2m", text); }
  std::string Red(std::string_view text) const { return wrap("\033[31m", text); }
  std::string Green(std::string_view text) const { return wrap("\033[32m", text); }
  std::string Yellow(std::string_view text) const { return wrap("\033[33m", text); }
  std::string Cyan(std::string_view text) const { return wrap("\033[36m", text); }

  /// Text from the server made safe for standard output (TermSafe under the console switch).
  std::string ServerText(std::string_view text) const;

 private:
  std::string wrap(std::string_view open, std::string_view text) const;

  bool color_ = false;
  bool stderrColor_ = false;
  bool console_ = false;
  bool stderrConsole_ = false;
  bool stdinConsole_ = false;
  bool drivable_ = false;
};

/// The standard streams a command reads and writes, and the terminal behind them.
struct Streams {
  std::istream& In;   ///< prompts are answered from here
  std::ostream& Out;  ///< everything but error lines
  std::ostream& Err;  ///< error lines
  Terminal Term;
};

// ---- Message lines: only the mark (for PrintInfo, the label) is coloured -------------------

void PrintSuccess(const Streams& io, std::string_view message);  ///< green "✓" on Out
void PrintWarning(const Streams& io, std::string_view message);  ///< yellow "!" on Out
/// Red "✗" on Err. Control characters in the message are shown escaped when standard error is
/// a terminal, since error texts may quote a server's reply.
void PrintError(const Streams& io, std::string_view message);
void PrintInfo(const Streams& io, std::string_view label, std::string_view value);  ///< "label: value"

/// Text that came from the server, made safe for a terminal: when `terminal` is set, control
/// characters other than tab and line feed (ESC above all) are written as "\xNN"; otherwise
/// the text is returned unchanged.
std::string TermSafe(std::string_view text, bool terminal);

}  // namespace vorn
