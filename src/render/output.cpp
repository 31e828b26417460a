// Result rendering: cell text of JSON values, column choice, and the four output formats.
//
// Replies can be tens of megabytes, so the renderers never decode a whole document: the text is
// validated in one pass, then read one row at a time from spans of the validated text, keeping
// only the cells they print.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "render/column_writer.h"
#include "render/csv_writer.h"
#include "render/output.h"
#include "base/utf8.h"
#include "json/number.h"
#include "json/scan.h"
#include "json/writer.h"

namespace vorn {

namespace {

constexpr std::string_view kNoValue = "\u2014";

constexpr std::string_view kPreferredKeys[] = {
    "id", "name", "slug", "state", "status", "public_ip", "private_ip", "price", "email", "subject", "created_at",
};
constexpr size_t kMaxColumns = 12;

// ---- cells ----

// On a console, server text is made unable to drive the terminal, then shortened to `keep`
// bytes and "..." when longer than `limit`. Escaping comes first so that the limit holds for
// what is shown; the cut never splits a character, which would leave invalid UTF-8 on screen.
std::string consoleText(std::string_view text, size_t limit, size_t keep) {
  if (!ConsoleEnabled()) return std::string(text);
  std::string safe = ServerText(text);
  if (safe.size() <= limit) return safe;
  std::string cut(utf8::CutAtBoundary(safe, keep));
  cut += "...";
  return cut;
}

std::string stringCell(std::string_view s) { return consoleText(s, 60, 57); }
std::string compactCell(std::string_view compact) { return consoleText(compact, 40, 37); }
std::string boolCell(bool b) { return b ? colorGreen("true") : colorRed("false"); }

std::string numberCell(double d) {
  char buf[400];  // "%.4f" of the largest double needs 314
  std::to_chars_result res;
  if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63) {
    res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
  } else {
    res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 4);
  }
  return std::string(buf, res.ptr);
}

// The cell of the value spelled by `span` (valid JSON text); an empty span means no value.
// `ends`, when given, covers the span.
std::string spanCell(std::string_view span, const json::ContainerEnds* ends = nullptr) {
  if (span.empty()) return std::string(kNoValue);
  switch (span[0]) {
    case 'n': return std::string(kNoValue);
    case 't': return boolCell(true);
    case 'f': return boolCell(false);
    case '"':
      if (json::IsPlainToken(span)) return stringCell(span.substr(1, span.size() - 2));
      return stringCell(json::Decode(span));
    case '{':
    case '[': {
      std::string compact;
      json::AppendCompactText(compact, span, ends);
      return compactCell(compact);
    }
    default: return numberCell(json::ParseNumber(span));
  }
}

// ---- keys and labels ----

// Simple upper-case mapping of Latin, Greek and Cyrillic letters; other characters stay.
uint32_t upperCase(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xB5) return c;
  if (c == 0xB5) return 0x39C;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return c % 2 ? c - 1 : c;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c : c - 1;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3C2) return 0x3A3;
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// A key as a table header or label: "_" becomes a blank, letters upper case ("created_at" →
// "CREATED AT"). Keys may come from the server, so they are made terminal-safe too.
std::string keyLabel(std::string_view key) {
  std::string label;
  label.reserve(key.size());
  for (size_t i = 0; i < key.size();) {
    utf8::Rune r = utf8::Decode(key, i);
    if (r.invalid) {
      label += key[i];
    } else if (r.cp == '_') {
      label += ' ';
    } else {
      utf8::Append(label, upperCase(r.cp));
    }
    i += r.size;
  }
  return ServerText(label);
}

bool isStateKey(std::string_view key) { return key == "state" || key == "status"; }

// Columns chosen from the keys of a first row (sorted, each with whether its value is an array
// or object): the preferred keys it has, then its other scalar keys, at most twelve.
struct KeyInfo {
  std::string_view key;
  bool container;
};
std::vector<std::string> inferFrom(const std::vector<KeyInfo>& keys) {
  std::vector<std::string> columns;
  for (std::string_view preferred : kPreferredKeys) {
    if (std::any_of(keys.begin(), keys.end(), [&](const KeyInfo& k) { return k.key == preferred; })) {
      columns.emplace_back(preferred);
    }
  }
  for (const KeyInfo& k : keys) {
    if (k.container) continue;
    if (std::find(std::begin(kPreferredKeys), std::end(kPreferredKeys), k.key) != std::end(kPreferredKeys)) continue;
    columns.emplace_back(k.key);
  }
  if (columns.size() > kMaxColumns) columns.resize(kMaxColumns);
  return columns;
}

// ---- reading the data ----

/// The data of a reply as the renderers of rows read it: valid JSON with every number within
/// the double range; strings may hold bad bytes, which show as U+FFFD.
struct Doc {
  bool valid = false;
  bool rowsOnly = false;
  char top = 0;
  std::string_view value;  ///< the top-level value without surrounding white space

  explicit Doc(const std::optional<json::Value>& data) {
    if (!data || !data->valid || !data->numbersInRange) return;
    valid = true;
    rowsOnly = data->rowsOnly;
    top = data->top();
    value = data->span;
  }
  /// An array of objects and nulls with at least one element.
  bool hasRows() const { return valid && rowsOnly && value[json::SkipSpace(value, 1)] != ']'; }
  /// An object with at least one key.
  bool isFilledObject() const { return valid && top == '{' && value[json::SkipSpace(value, 1)] != '}'; }
  std::string_view firstRow() const {
    size_t start = json::SkipSpace(value, 1);
    return value.substr(start, json::ValueEnd(value, start) - start);
  }
};

std::vector<std::string> inferFromObject(std::string_view object) {
  if (object[0] != '{') return {};
  json::SortedMembers members(object);
  std::vector<KeyInfo> keys;
  keys.reserve(members.size());
  for (const auto& m : members) keys.push_back({m.key, m.value[0] == '{' || m.value[0] == '['});
  return inferFrom(keys);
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

// The decoded value of valid JSON text, read the way the renderers read it (strings with bad
// bytes keep their other characters); iterative, so deep nesting costs heap, not stack.
Json toJson(std::string_view text) {
  Json root;
  struct Task {
    Json* target;  // map nodes and a vector sized in advance keep these addresses
    std::string_view text;
  };
  std::vector<Task> tasks{{&root, text}};
  json::ContainerEnds ends(text);
  while (!tasks.empty()) {
    Task task = tasks.back();
    tasks.pop_back();
    std::string_view v = task.text;
    Json& target = *task.target;
    switch (v[0]) {
      case '{': {
        target = Json::object();
        for (const auto& m : json::SortedMembers(v, &ends)) tasks.push_back({&target[std::string(m.key)], m.value});
        break;
      }
      case '[': {
        std::vector<std::string_view> elements;
        json::ForEachElement(v, [&](std::string_view e) { elements.push_back(e); }, &ends);
        target = Json::array();
        auto& array = target.get_ref<Json::array_t&>();
        array.resize(elements.size());
        for (size_t i = 0; i < elements.size(); ++i) tasks.push_back({&array[i], elements[i]});
        break;
      }
      case '"': target = json::Decode(v); break;
      case 't': target = true; break;
      case 'f': target = false; break;
      case 'n': target = nullptr; break;
      default: {
        // Integers stay exact as nlohmann/json would keep them; every shown number is a double.
        int64_t i;
        uint64_t u;
        const char* end = v.data() + v.size();
        if (auto r = std::from_chars(v.data(), end, i); r.ec == std::errc() && r.ptr == end) {
          target = i;
        } else if (auto r2 = std::from_chars(v.data(), end, u); r2.ec == std::errc() && r2.ptr == end) {
          target = u;
        } else {
          target = json::ParseNumber(v);
        }
      }
    }
  }
  return root;
}

// ---- renderers ----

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
  std::vector<std::string> keys = columns;
  if (keys.empty()) {
    for (const auto& m : members) keys.emplace_back(m.key);
  }
  size_t labelWidth = 0;
  for (const std::string& key : keys) labelWidth = std::max(labelWidth, key.size());
  std::string line;
  for (const std::string& key : keys) {
    const json::SortedMembers::Item* member = members.Find(key);
    if (!member) continue;
    std::string cell = spanCell(member->value);
    if (isStateKey(key)) cell = colorState(cell);
    line = colorDim(keyLabel(key));
    line.append(labelWidth - key.size() + 1, ' ');
    line += cell;
    line += '\n';
    out << line;
  }
}

void outputTable(std::ostream& out, const Doc& doc, const std::vector<std::string>& givenColumns,
                 const std::optional<APIMeta>& meta) {
  if (!doc.hasRows()) {
    if (doc.isFilledObject()) {
      outputSingleObject(out, doc.value, givenColumns);
    } else {
      out << colorDim("No results found.") << '\n';
    }
    return;
  }
  const std::vector<std::string> columns = givenColumns.empty() ? inferFromObject(doc.firstRow()) : givenColumns;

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
  json::ForEachElement(doc.value, [&](std::string_view row) {
    columnSpans(row, columns, spans);
    line.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += '\t';
      std::string cell = spanCell(spans[i]);
      line += isStateKey(columns[i]) ? colorState(cell) : cell;
    }
    line += '\n';
    writer.Write(line);
  });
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
  block += spanCell(span, ends);
  block += '\n';
}

void outputText(std::ostream& out, const Doc& doc, const std::vector<std::string>& columns) {
  std::string block;
  if (!doc.hasRows()) {
    // A single object shows all its keys; the given columns are for rows.
    if (!doc.valid || doc.top != '{') return;
    for (const auto& m : json::SortedMembers(doc.value)) appendTextLine(block, m.key, m.value);
    out << block;
    return;
  }
  bool first = true;
  std::vector<std::string_view> spans;
  json::SortedMembers members;
  json::ContainerEnds ends;  // all keys of a row: index it once for every nested value
  json::ForEachElement(doc.value, [&](std::string_view row) {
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
  });
}

void outputCSV(std::ostream& out, const Doc& doc, const std::vector<std::string>& givenColumns) {
  bool rows = doc.hasRows();
  // A single object becomes one record under its header, like a list of one.
  if (!rows && !doc.isFilledObject()) return;
  std::string_view first = rows ? doc.firstRow() : doc.value;
  const std::vector<std::string> columns = givenColumns.empty() ? inferFromObject(first) : givenColumns;

  CsvWriter writer(out);
  std::vector<std::string> record;
  for (const std::string& key : columns) record.push_back(ServerText(key));
  writer.Write(record);

  std::vector<std::string_view> spans;
  auto writeRow = [&](std::string_view row) {
    columnSpans(row, columns, spans);
    for (size_t i = 0; i < columns.size(); ++i) record[i] = spanCell(spans[i]);
    writer.Write(record);
  };
  if (rows) {
    json::ForEachElement(doc.value, writeRow);
  } else {
    writeRow(doc.value);
  }
  writer.Flush();
}

}  // namespace

// ---- value formatting and column inference ----

std::optional<std::vector<Json>> extractRows(std::string_view data) {
  Doc doc(json::Inspect(data));
  if (!doc.valid || !doc.rowsOnly) return std::nullopt;
  std::vector<Json> rows;
  json::ForEachElement(doc.value, [&](std::string_view element) { rows.push_back(toJson(element)); });
  return rows;
}

std::vector<std::string> sortedKeys(const Json& row) {
  std::vector<std::string> keys;
  if (!row.is_object()) return keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);  // the map keeps byte order
  return keys;
}

std::vector<std::string> inferColumns(const std::vector<Json>& rows) {
  if (rows.empty() || !rows.front().is_object()) return {};
  std::vector<KeyInfo> keys;
  for (const auto& [key, value] : rows.front().items()) {
    keys.push_back({key, value.is_object() || value.is_array()});
  }
  return inferFrom(keys);
}

std::string formatValue(const Json* value) {
  if (value == nullptr) return std::string(kNoValue);
  switch (value->type()) {
    case Json::value_t::null: return std::string(kNoValue);
    case Json::value_t::string: return stringCell(value->get_ref<const std::string&>());
    case Json::value_t::boolean: return boolCell(value->get<bool>());
    case Json::value_t::number_integer: return numberCell(static_cast<double>(value->get<int64_t>()));
    case Json::value_t::number_unsigned: return numberCell(static_cast<double>(value->get<uint64_t>()));
    case Json::value_t::number_float: return numberCell(value->get<double>());
    case Json::value_t::array:
    case Json::value_t::object: {
      std::string compact;
      json::AppendCompact(compact, *value);
      return compactCell(compact);
    }
    default: return value->dump();
  }
}

std::string colorState(std::string_view text) {
  if (!ColorEnabled() || text.size() > 12) return std::string(text);
  // Lower case as Unicode does it for these words: U+0130 is the one character outside ASCII
  // whose lower case is a letter they contain ("i").
  std::string lower;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      lower += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, 2) == "\u0130") {
      lower += 'i';
      i += 1;
    } else {
      lower += c;
    }
  }
  static constexpr std::string_view kGreen[] = {"active", "enabled", "open", "paid", "running", "success"};
  static constexpr std::string_view kYellow[] = {"creating", "migrating", "pending", "starting", "stopping"};
  static constexpr std::string_view kRed[] = {"destroyed", "error", "failed", "overdue", "stopped", "suspended"};
  auto in = [&](const auto& words) { return std::find(std::begin(words), std::end(words), lower) != std::end(words); };
  if (in(kGreen)) return colorGreen(text);
  if (in(kYellow)) return colorYellow(text);
  if (in(kRed)) return colorRed(text);
  return std::string(text);
}

// ---- output formats ----

void OutputResult(std::ostream& out, std::string_view format, const std::optional<json::Value>& data,
                  const std::vector<std::string>& columns, const std::optional<APIMeta>& meta) {
  if (format == "json") {
    outputJSON(out, data);
    return;
  }
  Doc doc(data);
  if (format == "csv") {
    outputCSV(out, doc, columns);
  } else if (format == "text") {
    outputText(out, doc, columns);
  } else {
    outputTable(out, doc, columns, meta);
  }
}

}  // namespace vorn
