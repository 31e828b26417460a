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
void appendConsoleText(std::string& out, const Terminal& term, std::string_view text, size_t limit, size_t keep) {
  std::string safe = term.ServerText(text);
  if (safe.size() <= limit) {
    out += safe;
    return;
  }
  out += utf8::CutAtBoundary(safe, keep);
  out += "...";
}

void appendNumber(std::string& out, double d) {
  char buf[400];  // "%.4f" of the largest double needs 314
  std::to_chars_result res;
  if (std::trunc(d) == d && d >= -0x1p63 && d < 0x1p63) {
    res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
  } else {
    res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 4);
  }
  out.append(buf, res.ptr);
}

}  // namespace

void AppendValue(std::string& out, const Terminal& term, std::string_view span, const json::ContainerEnds* ends) {
  if (span.empty()) {
    out += kNoValue;
    return;
  }
  switch (span[0]) {
    case 'n': out += kNoValue; return;
    case 't': out += term.Green("true"); return;
    case 'f': out += term.Red("false"); return;
    case '"':
      if (term.Console()) {
        appendConsoleText(out, term, json::IsPlainToken(span) ? std::string(span.substr(1, span.size() - 2)) : json::Decode(span),
                          60, 57);
      } else if (json::IsPlainToken(span)) {
        out += span.substr(1, span.size() - 2);
      } else {
        json::AppendDecoded(out, span);
      }
      return;
    case '{':
    case '[':
      if (term.Console()) {
        std::string compact;
        json::AppendCompactText(compact, span, ends);
        appendConsoleText(out, term, compact, 40, 37);
      } else {
        json::AppendCompactText(out, span, ends);
      }
      return;
    default: appendNumber(out, json::ParseNumber(span)); return;
  }
}

std::string FormatValue(const Terminal& term, std::string_view span, const json::ContainerEnds* ends) {
  std::string cell;
  AppendValue(cell, term, span, ends);
  return cell;
}

std::string KeyLabel(const Terminal& term, std::string_view key) {
  std::string label;
  label.reserve(key.size());
  for (size_t i = 0; i < key.size();) {
    utf8::Rune r = utf8::Decode(key, i);
    if (r.Invalid) {
      label += key[i];
    } else if (r.CodePoint == '_') {
      label += ' ';
    } else {
      utf8::Append(label, utf8::ToUpper(r.CodePoint));
    }
    i += r.Size;
  }
  return term.ServerText(label);
}

namespace {

// Columns chosen from the keys of a first row (sorted, each with whether its value is an array
// or object): the preferred keys it has, then its other scalar keys, at most twelve.
struct KeyInfo {
  std::string_view Key;
  bool Container;
};
std::vector<std::string> inferFrom(const std::vector<KeyInfo>& keys) {
  std::vector<std::string> columns;
  for (std::string_view preferred : kPreferredKeys) {
    if (std::any_of(keys.begin(), keys.end(), [&](const KeyInfo& k) { return k.Key == preferred; })) {
      columns.emplace_back(preferred);
    }
  }
  for (const KeyInfo& k : keys) {
    if (k.Container) continue;
    if (std::find(std::begin(kPreferredKeys), std::end(kPreferredKeys), k.Key) != std::end(kPreferredKeys)) continue;
    columns.emplace_back(k.Key);
  }
  if (columns.size() > kMaxColumns) columns.resize(kMaxColumns);
  return columns;
}

}  // namespace

Rows::Rows(const json::Value& data) : span_(data.Span) {
  if (data.RowsIndexed) {
    ends_ = &data.RowEnds;
  } else {
    json::ForEachElement(span_, [&](std::string_view row) { spans_.push_back(row); });
  }
}

std::string_view Rows::operator[](size_t i) const {
  if (!ends_) return spans_[i];
  // A row starts after the white space and the comma that follow the one before it.
  size_t start = i == 0 ? json::SkipSpace(span_, 1) : json::SkipSpace(span_, json::SkipSpace(span_, (*ends_)[i - 1]) + 1);
  return span_.substr(start, (*ends_)[i] - start);
}

std::optional<Rows> ExtractRows(const json::Value& data) {
  if (!data.Valid || !data.NumbersInRange || !data.RowsOnly) return std::nullopt;
  return Rows(data);
}

std::vector<std::string> InferColumns(const Rows& rows) { return rows.empty() ? std::vector<std::string>{} : InferColumns(rows[0]); }

std::vector<std::string> InferColumns(std::string_view firstRow) {
  if (firstRow[0] != '{') return {};
  json::SortedMembers members(firstRow);
  std::vector<KeyInfo> keys;
  keys.reserve(members.size());
  for (const auto& m : members) keys.push_back({m.Key, m.Value[0] == '{' || m.Value[0] == '['});
  return inferFrom(keys);
}

std::string ColorState(const Terminal& term, std::string_view text) {
  if (!term.Color() || text.size() > 12) return std::string(text);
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
  if (in(kGreen)) return term.Green(text);
  if (in(kYellow)) return term.Yellow(text);
  if (in(kRed)) return term.Red(text);
  return std::string(text);
}

}  // namespace vorn
