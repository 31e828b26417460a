// Console conventions: the terminal facts decided once at start-up, the style helpers that
// colour text only on a console, the message lines, and server text made safe for a terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace vorn {

// ---- Terminal facts, decided once at start-up -------------------------------------------

/// Sets the colour switch and the console switch (both follow standard output) and whether
/// standard error is a terminal. Called once by the entry point before anything prints;
/// tests call it to pick a mode.
void SetConsoleSwitches(bool stdoutIsConsole, bool stderrIsConsole);
bool ColorEnabled();       ///< the colour switch: governs all colour, on both streams
bool ConsoleEnabled();     ///< the console switch: shortens long cells, escapes server text
bool StderrIsConsole();

// ---- Style helpers: wrap in an SGR sequence and "\033[0m" when the colour switch is set ----

std::string colorBold(std::string_view text);
std::string colorDim(std::string_view text);
std::string colorRed(std::string_view text);
std::string colorGreen(std::string_view text);
std::string colorYellow(std::string_view text);
std::string colorCyan(std::string_view text);

// ---- Message lines ----------------------------------------------------------------------

void PrintSuccess(std::ostream& out, std::string_view message);  ///< green "✓"
void PrintWarning(std::ostream& out, std::string_view message);  ///< yellow "!"
/// Red "✗" on standard error. Control characters in the message are shown escaped when
/// standard error is a terminal, since error texts may quote a server's reply.
void PrintError(std::ostream& err, std::string_view message);
void PrintInfo(std::ostream& out, std::string_view label, std::string_view value);

/// Text that came from the server, made safe for a terminal: when `terminal` is set, control
/// characters other than tab and line feed (ESC above all) are written as "\xNN"; otherwise
/// the text is returned unchanged.
std::string TermSafe(std::string_view text, bool terminal);
/// TermSafe for standard output (uses the console switch).
std::string ServerText(std::string_view text);

}  // namespace vorn
