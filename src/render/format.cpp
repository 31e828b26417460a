#include "render/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/utf8.h"
#include "json/number.h"
#include "json/writer.h"
#include "render/console.h"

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

}  // namespace

std::string formatValue(std::string_view span, const json::ContainerEnds* ends) {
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
      utf8::Append(label, utf8::ToUpper(r.cp));
    }
    i += r.size;
  }
  return ServerText(label);
}

namespace {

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

}  // namespace

std::optional<std::vector<std::string_view>> extractRows(const json::Value& data) {
  if (!data.valid || !data.numbersInRange || !data.rowsOnly) return std::nullopt;
  std::vector<std::string_view> rows;
  json::ForEachElement(data.span, [&](std::string_view row) { rows.push_back(row); });
  return rows;
}

std::vector<std::string> sortedKeys(std::string_view row) {
  std::vector<std::string> keys;
  if (row.empty() || row[0] != '{') return keys;
  for (const auto& m : json::SortedMembers(row)) keys.emplace_back(m.key);
  return keys;
}

std::vector<std::string> inferColumns(std::span<const std::string_view> rows) {
  if (rows.empty() || rows.front()[0] != '{') return {};
  json::SortedMembers members(rows.front());
  std::vector<KeyInfo> keys;
  keys.reserve(members.size());
  for (const auto& m : members) keys.push_back({m.key, m.value[0] == '{' || m.value[0] == '['});
  return inferFrom(keys);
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

}  // namespace vorn
