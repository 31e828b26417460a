// The four output formats of a reply's data: an aligned table (a single object as labelled
// lines), indented JSON, key=value lines and CSV.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/envelope.h"
#include "json/scan.h"

namespace vorn {

/// An output format a profile or a command can name.
struct OutputFormat {
  std::string_view Name;
  std::string_view Description;  ///< as the help text and the manual page show it
};

/// The output formats, in the order the help text and the error for a wrong name list them;
/// "table" is the default.
inline constexpr OutputFormat kOutputFormats[] = {
    {"table", "ASCII table (default)"},
    {"json", "Raw JSON"},
    {"text", "Key=value pairs"},
    {"csv", "CSV output"},
};

/// Whether `name` is exactly one of kOutputFormats (letter case matters).
bool IsOutputFormat(std::string_view name);

/// The names of the output formats joined by ", " ("table, json, text, csv").
std::string OutputFormatNames();

/// Prints a reply's data in the named format ("csv", "json", "text"; anything else: table).
/// `data` is the reply's data with what the scan of the reply found out about it.
void OutputResult(std::ostream& out, std::string_view format, const std::optional<json::Value>& data,
                  const std::vector<std::string>& columns, const std::optional<APIMeta>& meta);

}  // namespace vorn
