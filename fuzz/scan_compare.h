// What the scan targets share: the option sets they pick from by a switch bit, and the
// comparison of two scans of the same text, which may lie in different buffers.
#pragma once

#include <string_view>

#include "json/scan.h"

namespace vorn::fuzz {

using json::Scan;
using json::ScanOptions;
using json::Value;

inline constexpr ScanOptions kScanOptions[] = {
    {json::Strings::Strict, json::Numbers::Strict, json::kMaxDepth},
    {json::Strings::Lenient, json::Numbers::Lenient, json::kMaxDepth},
    {json::Strings::Lenient, json::Numbers::Strict, 4},
    {json::Strings::Strict, json::Numbers::Lenient, 1},
};

/// Where a part of a scanned text lies in it; -1 for none.
inline long OffsetIn(std::string_view text, std::string_view part) {
  return part.data() ? part.data() - text.data() : -1;
}

inline bool SameValue(const Value& a, std::string_view textA, const Value& b, std::string_view textB) {
  return a.Valid == b.Valid && OffsetIn(textA, a.Span) == OffsetIn(textB, b.Span) && a.Span.size() == b.Span.size() &&
         OffsetIn(textA, a.Text) == OffsetIn(textB, b.Text) && a.Text.size() == b.Text.size() &&
         a.StrictStrings == b.StrictStrings && a.NumbersInRange == b.NumbersInRange && a.RowsOnly == b.RowsOnly && a.PlainKeys == b.PlainKeys &&
         a.RowsIndexed == b.RowsIndexed && a.RowEnds == b.RowEnds;
}

inline bool SameScan(const Scan& a, std::string_view textA, const Scan& b, std::string_view textB) {
  if (!SameValue(a.Value, textA, b.Value, textB) || a.ErrorOffset != b.ErrorOffset ||
      a.ErrorReason != b.ErrorReason || a.Members.size() != b.Members.size()) {
    return false;
  }
  for (size_t i = 0; i < a.Members.size(); ++i) {
    if (OffsetIn(textA, a.Members[i].Key) != OffsetIn(textB, b.Members[i].Key) ||
        a.Members[i].Key.size() != b.Members[i].Key.size() ||
        !SameValue(a.Members[i].Value, textA, b.Members[i].Value, textB)) {
      return false;
    }
  }
  return true;
}

}  // namespace vorn::fuzz
