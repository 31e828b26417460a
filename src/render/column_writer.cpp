/*
 * Aligns tab-separated text into columns. Write collects the bytes without their tabs and line
 * feeds and records where cells and lines end; nothing reaches the stream until Flush, since a
 * later line may still widen a column.
 */
#include "render/column_writer.h"

#include <algorithm>

#include "base/display_width.h"

namespace vorn {

ColumnWriter::ColumnWriter(std::ostream& out, size_t minWidth, size_t padding)
    : out_(out), minWidth_(minWidth), padding_(padding) {}

void ColumnWriter::Write(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t stop = bytes.find_first_of("\t\n", i);
    if (stop == std::string_view::npos) {
      // An unfinished cell stays open, so the next Write can continue it.
      text_.append(bytes.substr(i));
      return;
    }
    text_.append(bytes.substr(i, stop - i));
    endCell(bytes[stop] == '\t');
    i = stop + 1;
  }
}

void ColumnWriter::endCell(bool byTab) {
  cells_.push_back(text_.size());
  if (byTab) {
    // Only cells ended by a tab widen their column; a line's last cell is never padded.
    size_t width = DisplayWidth(std::string_view(text_).substr(cellStart_));
    if (widths_.size() <= column_) widths_.resize(column_ + 1, 0);
    widths_[column_] = std::max(widths_[column_], width);
    ++column_;
    cellStart_ = text_.size();
  } else {
    cellStart_ = text_.size();
    lineEnds_.push_back(cells_.size());
    column_ = 0;
  }
}

void ColumnWriter::Flush() {
  // After a trailing tab the open cell is empty but still counts, so the cell before it gets its
  // padding.
  bool unterminated = cellStart_ < text_.size() || column_ > 0;
  if (unterminated) {
    // A last line without its line feed is written without one.
    cells_.push_back(text_.size());
    lineEnds_.push_back(cells_.size());
  }
  std::vector<size_t> columnWidths(widths_.size());
  for (size_t c = 0; c < widths_.size(); ++c) {
    columnWidths[c] = std::max(minWidth_, widths_[c] + padding_);
  }
  std::string buf;
  constexpr size_t kBlock = 64 * 1024;
  buf.reserve(kBlock + 1024);
  size_t cell = 0, start = 0;
  for (size_t line = 0; line < lineEnds_.size(); ++line) {
    size_t first = cell;
    for (; cell < lineEnds_[line]; ++cell) {
      std::string_view bytes = std::string_view(text_).substr(start, cells_[cell] - start);
      buf.append(bytes);
      start = cells_[cell];
      if (cell + 1 < lineEnds_[line]) {
        // With minWidth 0 and padding 2, "a\tbb\nccc\td\n" gives column 0 a width of 3 + 2 = 5, so
        // "a" gets 4 spaces and "ccc" 2. The subtraction cannot wrap, as the width covers the
        // widest cell measured.
        buf.append(columnWidths[cell - first] - DisplayWidth(bytes), ' ');
      }
    }
    if (!(unterminated && line + 1 == lineEnds_.size())) buf += '\n';
    if (buf.size() >= kBlock) {
      out_.write(buf.data(), static_cast<std::streamsize>(buf.size()));
      buf.clear();
    }
  }
  out_.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  text_.clear();
  cells_.clear();
  lineEnds_.clear();
  widths_.clear();
  column_ = 0;
  cellStart_ = 0;
}

}  // namespace vorn
