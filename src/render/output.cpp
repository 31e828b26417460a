// The four output formats. Replies can be tens of megabytes, so the renderers never decode a
// whole document: they start from what the scan of the reply found (validity, whether the data
// is a list of rows) and read one row at a time from spans of the text, keeping only the cells
// they print.
#include "render/output.h"

#include <algorithm>

#include "json/writer.h"
#include "render/column_writer.h"
#include "render/console.h"
#include "render/csv_writer.h"
#include "render/format.h"

namespace vorn {

namespace {

bool isStateKey(std::string_view key) { return key == "state" || key == "status"; }

/// An object with at least one key.
bool isFilledObject(const std::optional<json::Value>& data) {
  return data && data->valid && data->numbersInRange && data->top() == '{' &&
         data->span[json::SkipSpace(data->span, 1)] != '}';
}

// The value spans of `columns` in a row (an object or null); an empty span where the row has
// no such key. Of a key given twice, the later value counts.
void columnSpans(std::string_view row, const std::vector<std::string>& columns, std::vector<std::string_view>& spans) {
  spans.assign(columns.size(), {});
  if (row[0] != '{') return;
  std::string decoded;
  json::ForEachMember(row, [&](std::string_view keyToken, std::string_view value) {
    std::string_view key = keyToken.substr(1, keyToken.size() - 2);
    if (!json::IsPlainToken(keyToken)) {
      decoded = json::Decode(keyToken);
      key = decoded;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == key) spans[i] = value;
    }
  });
}

void outputJSON(std::ostream& out, const std::optional<json::Value>& data) {
  if (!data) {
    out << "null\n";
    return;
  }
  if (!data->strict()) {
    if (ConsoleEnabled()) {
      out << ServerText(data->text) << '\n';
    } else {
      out << data->text << '\n';
    }
    return;
  }
  json::WriteIndented(out, data->span, ConsoleEnabled());
  out << '\n';
}

void outputSingleObject(std::ostream& out, std::string_view object, const std::vector<std::string>& columns) {
  json::SortedMembers members(object);
  std::vector<std::string> keys = columns.empty() ? sortedKeys(object) : columns;
  size_t labelWidth = 0;
  for (const std::string& key : keys) labelWidth = std::max(labelWidth, key.size());
  std::string line;
  for (const std::string& key : keys) {
    const json::SortedMembers::Item* member = members.Find(key);
    if (!member) continue;
    std::string cell = formatValue(member->value);
    if (isStateKey(key)) cell = colorState(cell);
    line = colorDim(keyLabel(key));
    line.append(labelWidth - key.size() + 1, ' ');
    line += cell;
    line += '\n';
    out << line;
  }
}

void outputTable(std::ostream& out, const std::optional<json::Value>& data, const std::vector<std::string>& givenColumns,
                 const std::optional<APIMeta>& meta) {
  auto rows = data ? extractRows(*data) : std::nullopt;
  if (!rows || rows->empty()) {
    if (isFilledObject(data)) {
      outputSingleObject(out, data->span, givenColumns);
    } else {
      out << colorDim("No results found.") << '\n';
    }
    return;
  }
  const std::vector<std::string> columns = givenColumns.empty() ? inferColumns(*rows) : givenColumns;

  ColumnWriter writer(out);
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += '\t';
    line += colorBold(keyLabel(columns[i]));
  }
  line += '\n';
  writer.Write(line);

  line.clear();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += '\t';
    for (size_t n = 0; n < columns[i].size() + 2; ++n) line += "\u2500";
  }
  writer.Write(colorDim(line));
  writer.Write("\n");

  std::vector<std::string_view> spans;
  for (std::string_view row : *rows) {
    columnSpans(row, columns, spans);
    line.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += '\t';
      std::string cell = formatValue(spans[i]);
      line += isStateKey(columns[i]) ? colorState(cell) : cell;
    }
    line += '\n';
    writer.Write(line);
  }
  writer.Flush();

  if (meta && meta->Total > 0) {
    std::string page = "Page " + std::to_string(meta->CurrentPage) + "/" + std::to_string(meta->LastPage) +
                       " \u2022 " + std::to_string(meta->Total) + " total \u2022 " + std::to_string(meta->PerPage) +
                       " per page";
    out << '\n' << colorDim(page) << '\n';
  }
}

void appendTextLine(std::string& block, std::string_view key, std::string_view span,
                    const json::ContainerEnds* ends = nullptr) {
  block += ServerText(key);
  block += '=';
  block += formatValue(span, ends);
  block += '\n';
}

void outputText(std::ostream& out, const std::optional<json::Value>& data, const std::vector<std::string>& columns) {
  auto rows = data ? extractRows(*data) : std::nullopt;
  std::string block;
  if (!rows || rows->empty()) {
    // A single object shows all its keys; the given columns are for rows.
    if (!data || !data->valid || !data->numbersInRange || data->top() != '{') return;
    for (const auto& m : json::SortedMembers(data->span)) appendTextLine(block, m.key, m.value);
    out << block;
    return;
  }
  bool first = true;
  std::vector<std::string_view> spans;
  json::SortedMembers members;
  json::ContainerEnds ends;  // all keys of a row: index it once for every nested value
  for (std::string_view row : *rows) {
    block.clear();
    if (!first) block += '\n';
    first = false;
    if (columns.empty()) {
      if (row[0] == '{') {
        ends.Assign(row);
        members.Assign(row, &ends);
        for (const auto& m : members) appendTextLine(block, m.key, m.value, &ends);
      }
    } else {
      columnSpans(row, columns, spans);
      for (size_t i = 0; i < columns.size(); ++i) appendTextLine(block, columns[i], spans[i]);
    }
    out << block;
  }
}

void outputCSV(std::ostream& out, const std::optional<json::Value>& data, const std::vector<std::string>& givenColumns) {
  auto rows = data ? extractRows(*data) : std::nullopt;
  bool hasRows = rows && !rows->empty();
  // A single object becomes one record under its header, like a list of one.
  if (!hasRows) {
    if (!isFilledObject(data)) return;
    rows = std::vector<std::string_view>{data->span};
  }
  const std::vector<std::string> columns = givenColumns.empty() ? inferColumns(*rows) : givenColumns;

  CsvWriter writer(out);
  std::vector<std::string> record;
  for (const std::string& key : columns) record.push_back(ServerText(key));
  writer.Write(record);

  std::vector<std::string_view> spans;
  for (std::string_view row : *rows) {
    columnSpans(row, columns, spans);
    for (size_t i = 0; i < columns.size(); ++i) record[i] = formatValue(spans[i]);
    writer.Write(record);
  }
  writer.Flush();
}

}  // namespace

bool IsOutputFormat(std::string_view name) {
  return std::any_of(std::begin(kOutputFormats), std::end(kOutputFormats),
                     [&](const OutputFormat& f) { return f.name == name; });
}

std::string OutputFormatNames() {
  std::string names;
  for (const auto& f : kOutputFormats) {
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

void OutputResult(std::ostream& out, std::string_view format, const std::optional<json::Value>& data,
                  const std::vector<std::string>& columns, const std::optional<APIMeta>& meta) {
  if (format == "json") {
    outputJSON(out, data);
  } else if (format == "csv") {
    outputCSV(out, data, columns);
  } else if (format == "text") {
    outputText(out, data, columns);
  } else {
    outputTable(out, data, columns, meta);
  }
}

}  // namespace vorn
