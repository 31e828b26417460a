// Aligned columns: lines of tab-separated cells laid out so that each column starts at the
// same position on every line.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

/// Collects bytes and lays them out on Flush. A tab ends a cell, a line feed ends a line; the
/// cells ended by a tab form the columns (the n-th such cell of each line is in column n), and
/// each is written padded with blanks to its column's width: the widest of its cells plus
/// `padding`, at least `minWidth`. The last cell of a line belongs to no column and is written
/// as it is. Widths are screen columns (DisplayWidth): a wide character takes two, colour
/// sequences none.
class ColumnWriter {
 public:
  explicit ColumnWriter(std::ostream& out, size_t minWidth = 2, size_t padding = 2);
  ColumnWriter(const ColumnWriter&) = delete;
  ColumnWriter& operator=(const ColumnWriter&) = delete;

  void Write(std::string_view bytes);
  /// Writes everything collected so far and starts afresh.
  void Flush();

 private:
  void endCell(bool byTab);


  std::ostream& out_;
  size_t minWidth_;
  size_t padding_;
  std::string text_;             ///< the bytes of all cells, separators removed
  /// Where each cell's bytes end in text_ (it starts where the previous one ends). Widths are
  /// measured again on Flush rather than kept: a 100 MB list has millions of cells, and a
  /// second word per cell was a third of the table's memory.
  std::vector<size_t> cells_;
  std::vector<size_t> lineEnds_; ///< for each ended line, the index past its last cell
  std::vector<size_t> widths_;   ///< column widths before padding
  size_t column_ = 0;            ///< index of the current cell within its line
  size_t cellStart_ = 0;
};

}  // namespace vorn
