// The four output formats of a reply's data: an aligned table (a single object as labelled
// lines), indented JSON, key=value lines and CSV.
#pragma once

#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "api/envelope.h"
#include "json/scan.h"
#include "render/console.h"

namespace vorn {

/// The keys of the columns a renderer shows. A command's columns are constant data, handed over
/// as they stand.
using Columns = std::span<const std::string_view>;

/// A renderer: writes a reply's data (with what the scan of the reply found out about it) in
/// one format. `columns` are the command's (empty: chosen from the data); `meta` is the reply's
/// pagination block when the command shows one.
using Renderer = void (*)(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
                          Columns columns, const std::optional<APIMeta>& meta);

/// An output format a profile or a command can name, and what prints it.
struct OutputFormat {
  std::string_view Name;
  std::string_view Description;  ///< as the help text and the manual page show it
  Renderer Render;
};

// The renderers of the four formats.
void RenderTable(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
                 Columns columns, const std::optional<APIMeta>& meta);
void RenderJSON(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
                Columns columns, const std::optional<APIMeta>& meta);
void RenderText(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
                Columns columns, const std::optional<APIMeta>& meta);
void RenderCSV(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
               Columns columns, const std::optional<APIMeta>& meta);

/// The output formats, in the order the help text and the error for a wrong name list them;
/// the first, "table", is the default. Constant, so that the command table can offer them as
/// a parameter's choices without building anything at start-up.
inline constexpr OutputFormat kOutputFormats[] = {
    {"table", "ASCII table (default)", RenderTable},
    {"json", "Raw JSON", RenderJSON},
    {"text", "Key=value pairs", RenderText},
    {"csv", "CSV output", RenderCSV},
};

constexpr std::span<const OutputFormat> OutputFormats() { return kOutputFormats; }

/// The format a name selects: the one of that name, or the table for any other name (the
/// empty one included), so a profile with a strange format still shows its data.
const OutputFormat& SelectOutputFormat(std::string_view name);

/// Whether `name` is exactly one of the output formats (letter case matters).
bool IsOutputFormat(std::string_view name);

/// The names of the output formats joined by ", " ("table, json, text, csv").
std::string OutputFormatNames();

/// Prints a reply's data in the format `format` selects.
void OutputResult(std::ostream& out, const Terminal& term, std::string_view format,
                  const std::optional<json::Value>& data, Columns columns,
                  const std::optional<APIMeta>& meta);

}  // namespace vorn
