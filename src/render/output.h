// Console conventions (switches, style helpers, message lines) and result rendering.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/envelope.h"
#include "json/scan.h"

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

/// The quoted form of a text ("%q"): between double quotes, with backslash escapes for quotes,
/// backslashes, control characters, invalid UTF-8 and non-printable characters.
std::string Quote(std::string_view text);

// ---- Value formatting and column inference ---------------------------------------------

using Json = nlohmann::json;  ///< object keys ordered by bytes

/// Rows of a list reply: an array whose elements are objects or nulls (a null is a row
/// without keys). Anything else gives no rows. Bytes of a string that are not UTF-8, and lone
/// surrogate escapes, read as U+FFFD, as the client decodes them.
std::optional<std::vector<Json>> extractRows(std::string_view data);
std::vector<std::string> sortedKeys(const Json& row);
std::vector<std::string> inferColumns(const std::vector<Json>& rows);
/// The cell text of one value; nullptr means no value (missing key or null). On a console,
/// strings and the compact JSON of arrays and objects go through ServerText and are then
/// shortened (strings beyond 60 bytes to 57 and "...", JSON beyond 40 to 37 and "..."), the
/// cut falling at a character boundary.
std::string formatValue(const Json* value);
std::string colorState(std::string_view text);

// ---- Output formats ---------------------------------------------------------------------

/// Prints a reply's data in the named format ("csv", "json", "text"; anything else: table).
/// `data` is the reply's data with what the scan of the reply found out about it.
void OutputResult(std::ostream& out, std::string_view format, const std::optional<json::Value>& data,
                  const std::vector<std::string>& columns, const std::optional<APIMeta>& meta);

}  // namespace vorn
