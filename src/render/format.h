// What the renderers are built from: the rows of a reply's data, the keys of a row, the columns
// chosen when a command names none, the text of one cell and the colour of a state word. All
// work on spans of the scanned reply; nothing decodes a whole document.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/scan.h"
#include "render/console.h"

namespace vorn {

/// The rows of a list reply, in order: the spans of the elements of an array of objects and
/// nulls. Stepping through them reads no row twice when the scan indexed the array. The Value
/// they come from must outlive them.
class Rows {
 public:
  explicit Rows(const json::Value& data);
  size_t size() const { return ends_ ? ends_->size() : spans_.size(); }
  bool empty() const { return size() == 0; }
  std::string_view operator[](size_t i) const;

  class iterator {
   public:
    iterator(const Rows* rows, size_t i) : rows_(rows), i_(i) {}
    std::string_view operator*() const { return (*rows_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const iterator& other) const { return i_ != other.i_; }

   private:
    const Rows* rows_;
    size_t i_;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, size()}; }

 private:
  std::string_view span_;
  const std::vector<uint32_t>* ends_ = nullptr;
  std::vector<std::string_view> spans_;  // when the scan could not index the rows
};

/// The rows of a list reply: an array whose elements are all objects or nulls (a null is a row
/// without keys). Anything else, or data with a number beyond the double range, gives no rows.
/// Bytes of a string that are not UTF-8, and lone surrogate escapes, read as U+FFFD when shown.
std::optional<Rows> ExtractRows(const json::Value& data);

/// The columns for rows when a command names none: the preferred keys the first row has, then
/// its other keys whose values are not arrays or objects, in byte order; at most twelve.
std::vector<std::string> InferColumns(const Rows& rows);
/// InferColumns given the first row alone (an object span, or null).
std::vector<std::string> InferColumns(std::string_view firstRow);

/// The cell text of the value spelled by `span` (valid JSON text); an empty span means no value
/// (a missing key). On a console (the terminal's console switch), strings and the compact JSON of arrays and objects go through
/// ServerText and are then shortened (strings beyond 60 bytes to 57 and "...", JSON beyond 40 to
/// 37 and "..."), the cut falling at a character boundary. `ends`, when given, covers the span.
std::string FormatValue(const Terminal& term, std::string_view span, const json::ContainerEnds* ends = nullptr);
/// FormatValue appended to `out`, without a string of its own.
void AppendValue(std::string& out, const Terminal& term, std::string_view span,
                 const json::ContainerEnds* ends = nullptr);

/// The text coloured when it is a state word ("running", "paid", "failed", ...; any letter case)
/// and the colour switch is set.
std::string ColorState(const Terminal& term, std::string_view text);

/// A key as a table header or label: "_" becomes a blank, letters upper case ("created_at" →
/// "CREATED AT"), made safe for the terminal.
std::string KeyLabel(const Terminal& term, std::string_view key);

}  // namespace vorn
