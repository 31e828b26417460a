// The four output formats. Replies can be tens of megabytes, so the renderers never decode a
// whole document: they start from what the scan of the reply found (validity, whether the data
// is a list of rows) and read one row at a time from spans of the text, keeping only the cells
// they print.
#include "render/output.h"

#include <algorithm>

#include "base/display_width.h"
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
  return data && data->Valid && data->NumbersInRange && data->Top() == '{' &&
         data->Span[json::SkipSpace(data->Span, 1)] != '}';
}

// Columns chosen from the data, held for as long as the renderer reads their views.
class InferredColumns {
 public:
  Columns Keep(std::vector<std::string> names) {
    names_ = std::move(names);
    views_.assign(names_.begin(), names_.end());
    return views_;
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::string_view> views_;
};

// The value spans of `columns` in a row (an object or null); an empty span where the row has
// no such key. Of a key given twice, the later value counts. With `plainKeys` (the scan found
// no key that needs decoding) keys are compared as they stand.
void columnSpans(std::string_view row, Columns columns, bool plainKeys, std::vector<std::string_view>& spans) {
  spans.assign(columns.size(), {});
  if (row[0] != '{') return;
  std::string decoded;
  json::ForEachMember(row, [&](std::string_view keyToken, std::string_view value) {
    std::string_view key = keyToken.substr(1, keyToken.size() - 2);
    if (!plainKeys && !json::IsPlainToken(keyToken)) {
      decoded = json::Decode(keyToken);
      key = decoded;
    }
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == key) spans[i] = value;
    }
  });
}

}  // namespace

void RenderJSON(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
                Columns, const std::optional<APIMeta>&) {
  if (!data) {
    out << "null\n";
    return;
  }
  if (!data->Strict()) {
    if (term.Console()) {
      out << term.ServerText(data->Text) << '\n';
    } else {
      out << data->Text << '\n';
    }
    return;
  }
  json::WriteIndented(out, data->Span, term.Console());
  out << '\n';
}

namespace {

void outputSingleObject(std::ostream& out, const Terminal& term, std::string_view object,
                        Columns columns) {
  json::SortedMembers members(object);
  std::vector<std::string_view> sortedKeys;
  if (columns.empty()) {
    for (const auto& m : members) sortedKeys.push_back(m.Key);
    columns = sortedKeys;
  }
  size_t labelWidth = 0;
  for (std::string_view key : columns) labelWidth = std::max(labelWidth, key.size());
  std::string line;
  for (std::string_view key : columns) {
    const json::SortedMembers::Item* member = members.Find(key);
    if (!member) continue;
    std::string cell = FormatValue(term, member->Value);
    if (isStateKey(key)) cell = ColorState(term, cell);
    line = term.Dim(KeyLabel(term, key));
    line.append(labelWidth - key.size() + 1, ' ');
    line += cell;
    line += '\n';
    out << line;
  }
}

/// Output gathered in one large block and handed to the stream in big writes.
class Block {
 public:
  explicit Block(std::ostream& out) : out_(out) { buf_.reserve(kSize + 4096); }
  ~Block() { Flush(); }
  std::string& Text() { return buf_; }
  /// Writes the block out once it is full.
  void Done() {
    if (buf_.size() >= kSize) Flush();
  }
  void Flush() {
    out_.write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    buf_.clear();
  }

 private:
  static constexpr size_t kSize = 1 << 20;
  std::ostream& out_;
  std::string buf_;
};

/// Appends a row's cell; state words are coloured.
void appendCell(std::string& out, const Terminal& term, std::string_view span, bool stateColumn, std::string& scratch) {
  if (!stateColumn || !term.Color()) {
    AppendValue(out, term, span);
    return;
  }
  scratch.clear();
  AppendValue(scratch, term, span);
  out += ColorState(term, scratch);
}

/// The table through the column writer, which takes a tab or a line feed inside a cell as a
/// cell or line boundary: the layout for tables whose cells hold them.
void tableThroughColumnWriter(std::ostream& out, const Terminal& term, const Rows& rows, Columns columns,
                              const std::string& header, const std::string& separator) {
  ColumnWriter writer(out);
  writer.Write(header);
  writer.Write(separator);
  std::vector<std::string_view> spans;
  std::string line, scratch;
  for (std::string_view row : rows) {
    columnSpans(row, columns, rows.PlainKeys(), spans);
    line.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += '\t';
      appendCell(line, term, spans[i], isStateKey(columns[i]), scratch);
    }
    line += '\n';
    writer.Write(line);
  }
  writer.Flush();
}

bool breaksLayout(std::string_view cell) {
  // Two searches for one byte each: find_first_of would search the set once for every byte.
  return cell.find('\t') != std::string_view::npos || cell.find('\n') != std::string_view::npos;
}

}  // namespace

// The table is laid out in two passes over the rows: the first measures each column's widest
// cell, the second writes the cells padded to it. Between them only what the second pass needs
// is kept: where each cell's value starts in the data, or nothing when that would take more
// than an eighth of the data's size (a list of many small rows), in which case the second pass
// finds the values again. A table of a reply of 100 MB thus needs little more than the reply.
void RenderTable(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
                 Columns givenColumns,
                 const std::optional<APIMeta>& meta) {
  auto rows = data ? ExtractRows(*data) : std::nullopt;
  if (!rows || rows->empty()) {
    if (isFilledObject(data)) {
      outputSingleObject(out, term, data->Span, givenColumns);
    } else {
      out << term.Dim("No results found.") << '\n';
    }
    return;
  }
  InferredColumns inferred;
  const Columns columns = givenColumns.empty() ? inferred.Keep(InferColumns(*rows)) : givenColumns;
  const size_t n = columns.size();

  std::vector<std::string> headers(n), separators(n);
  std::string header, separator;
  for (size_t i = 0; i < n; ++i) {
    headers[i] = term.Bold(KeyLabel(term, columns[i]));
    for (size_t k = 0; k < columns[i].size() + 2; ++k) separators[i] += "\u2500";
    if (i > 0) header += '\t', separator += '\t';
    header += headers[i];
    separator += separators[i];
  }
  header += '\n';
  separator = term.Dim(separator) + '\n';

  // Widths of the padded columns (all but the last), header and separator lines included.
  std::vector<size_t> widths(n, 0);
  bool plain = n > 0 && std::none_of(headers.begin(), headers.end(), breaksLayout);
  for (size_t i = 0; i + 1 < n; ++i) {
    widths[i] = std::max(DisplayWidth(headers[i]), DisplayWidth(separators[i]));
  }
  const std::string_view all = data->Span;
  constexpr uint32_t kMissing = UINT32_MAX;
  const bool keep = plain && all.size() < kMissing && rows->size() * n * sizeof(uint32_t) <= all.size() / 8;
  std::vector<uint32_t> starts;
  if (keep) starts.reserve(rows->size() * n);
  std::vector<std::string_view> spans;
  std::string cell, scratch;
  for (std::string_view row : *rows) {
    if (!plain) break;
    columnSpans(row, columns, rows->PlainKeys(), spans);
    for (size_t i = 0; i < n; ++i) {
      if (keep) starts.push_back(spans[i].empty() ? kMissing : static_cast<uint32_t>(spans[i].data() - all.data()));
      cell.clear();
      appendCell(cell, term, spans[i], isStateKey(columns[i]), scratch);
      if (breaksLayout(cell)) {
        plain = false;
        break;
      }
      if (i + 1 < n) widths[i] = std::max(widths[i], DisplayWidth(cell));
    }
  }
  if (!plain) {
    tableThroughColumnWriter(out, term, *rows, columns, header, separator);
  } else {
    for (size_t& w : widths) w = std::max<size_t>(2, w + 2);
    Block block(out);
    std::string& text = block.Text();
    auto pad = [&](size_t i, size_t from) {
      if (i + 1 < n) text.append(widths[i] - (DisplayWidth(std::string_view(text).substr(from))), ' ');
    };
    for (size_t i = 0; i < n; ++i) {
      size_t from = text.size();
      text += headers[i];
      pad(i, from);
    }
    text += '\n';
    if (term.Color()) text += "\033[2m";
    for (size_t i = 0; i < n; ++i) {
      size_t from = text.size();
      text += separators[i];
      pad(i, from);
    }
    if (term.Color()) text += "\033[0m";
    text += '\n';
    size_t cellIndex = 0;
    for (std::string_view row : *rows) {
      if (!keep) columnSpans(row, columns, rows->PlainKeys(), spans);
      for (size_t i = 0; i < n; ++i) {
        std::string_view span;
        if (!keep) {
          span = spans[i];
        } else if (uint32_t start = starts[cellIndex++]; start != kMissing) {
          span = all.substr(start, json::ValueEnd(all, start) - start);
        }
        size_t from = text.size();
        appendCell(text, term, span, isStateKey(columns[i]), scratch);
        pad(i, from);
      }
      text += '\n';
      block.Done();
    }
  }

  if (meta && meta->Total > 0) {
    std::string page = "Page " + std::to_string(meta->CurrentPage) + "/" + std::to_string(meta->LastPage) +
                       " \u2022 " + std::to_string(meta->Total) + " total \u2022 " + std::to_string(meta->PerPage) +
                       " per page";
    out << '\n' << term.Dim(page) << '\n';
  }
}

namespace {

void appendTextLine(std::string& block, const Terminal& term, std::string_view key, std::string_view span,
                    const json::ContainerEnds* ends = nullptr) {
  block += term.ServerText(key);
  block += '=';
  AppendValue(block, term, span, ends);
  block += '\n';
}

}  // namespace

void RenderText(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
                Columns columns, const std::optional<APIMeta>&) {
  auto rows = data ? ExtractRows(*data) : std::nullopt;
  Block block(out);
  std::string& text = block.Text();
  if (!rows || rows->empty()) {
    // A single object shows all its keys; the given columns are for rows.
    if (!data || !data->Valid || !data->NumbersInRange || data->Top() != '{') return;
    for (const auto& m : json::SortedMembers(data->Span)) appendTextLine(text, term, m.Key, m.Value);
    return;
  }
  bool first = true;
  std::vector<std::string_view> spans;
  json::SortedMembers members;
  json::ContainerEnds ends;  // all keys of a row: index it once for every nested value
  for (std::string_view row : *rows) {
    if (!first) text += '\n';
    first = false;
    if (columns.empty()) {
      if (row[0] == '{') {
        ends.Assign(row);
        members.Assign(row, &ends);
        for (const auto& m : members) appendTextLine(text, term, m.Key, m.Value, &ends);
      }
    } else {
      columnSpans(row, columns, rows->PlainKeys(), spans);
      for (size_t i = 0; i < columns.size(); ++i) appendTextLine(text, term, columns[i], spans[i]);
    }
    block.Done();
  }
}

void RenderCSV(std::ostream& out, const Terminal& term, const std::optional<json::Value>& data,
               Columns givenColumns, const std::optional<APIMeta>&) {
  auto rows = data ? ExtractRows(*data) : std::nullopt;
  std::string_view single;
  if (!rows || rows->empty()) {
    // A single object becomes one record under its header, like a list of one.
    if (!isFilledObject(data)) return;
    single = data->Span;
  }
  InferredColumns inferred;
  const Columns columns = !givenColumns.empty() ? givenColumns : !single.empty() ? inferred.Keep(InferColumns(single)) : inferred.Keep(InferColumns(*rows));

  CSVWriter writer(out);
  for (std::string_view key : columns) writer.Field(term.ServerText(key));
  writer.EndRecord();

  std::vector<std::string_view> spans;
  std::string cell;
  const bool plainKeys = single.empty() ? rows->PlainKeys() : data->PlainKeys;
  auto writeRow = [&](std::string_view row) {
    columnSpans(row, columns, plainKeys, spans);
    for (size_t i = 0; i < columns.size(); ++i) {
      cell.clear();
      AppendValue(cell, term, spans[i]);
      writer.Field(cell);
    }
    writer.EndRecord();
  };
  if (!single.empty()) {
    writeRow(single);
  } else {
    for (std::string_view row : *rows) writeRow(row);
  }
  writer.Flush();
}

const OutputFormat& SelectOutputFormat(std::string_view name) {
  for (const OutputFormat& f : kOutputFormats) {
    if (f.Name == name) return f;
  }
  return kOutputFormats[0];
}

bool IsOutputFormat(std::string_view name) {
  return std::any_of(std::begin(kOutputFormats), std::end(kOutputFormats),
                     [&](const OutputFormat& f) { return f.Name == name; });
}

std::string OutputFormatNames() {
  std::string names;
  for (const auto& f : kOutputFormats) {
    if (!names.empty()) names += ", ";
    names += f.Name;
  }
  return names;
}

void OutputResult(std::ostream& out, const Terminal& term, std::string_view format,
                  const std::optional<json::Value>& data, Columns columns,
                  const std::optional<APIMeta>& meta) {
  SelectOutputFormat(format).Render(out, term, data, columns, meta);
}

}  // namespace vorn
