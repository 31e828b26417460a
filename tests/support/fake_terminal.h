// A small terminal for tests of the line editor's output: it keeps the screen as rows of cells
// and understands the few sequences the editor writes. Terminals differ in one point that
// matters for a line editor, so both ways are offered: a row filled exactly moves the cursor
// down at once (consoles without deferred wrapping) or only when the next character comes
// (xterm and most terminals). Resizing rewraps the rows the way current consoles do. Widths are
// those of tmux 3.3: wcwidth's, with an emoji sequence joined by U+200D in one cell.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "shell/terminal_width.h"

namespace vorn::test {

class FakeTerminal {
 public:
  FakeTerminal(size_t columns, size_t rows, bool deferredWrap)
      : columns_(columns), rows_(rows), deferred_(deferredWrap) {
    grid_.assign(rows_, blankRow());
    wrapped_.assign(rows_, false);
  }

  void Write(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      char c = bytes[i];
      if (c == '\033') {
        i = escape(bytes, i);
        continue;
      }
      if (c == '\r') {
        col_ = 0;
        pending_ = false;
        clusters_ = {};
        last_.reset();
        ++i;
        continue;
      }
      if (c == '\n') {
        lineFeed();
        pending_ = false;
        clusters_ = {};
        last_.reset();
        ++i;
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
        errors_ += "control byte " + std::to_string(static_cast<int>(c)) + "\n";
        ++i;
        continue;
      }
      utf8::Rune r = utf8::Decode(bytes, i);
      if (r.Invalid) errors_ += "invalid UTF-8\n";
      // Characters join into clusters as the terminal draws them: an emoji joined by U+200D
      // goes into the cell of the one before it.
      const size_t width = clusters_.Next(r.Invalid ? utf8::kReplacementChar : r.CodePoint).Width;
      put(std::string(bytes.substr(i, r.Size)), width);
      i += r.Size;
    }
  }

  /// Rewraps every line that wrapped at the old width, as a console that reflows does, and
  /// keeps the cursor on the same character. A cursor after the last character of its line
  /// that now ends a row exactly waits on that row on a terminal that defers wrapping (as
  /// tmux 3.3 has it), and stands at the start of the next on one that does not.
  void Resize(size_t columns) {
    std::vector<std::vector<std::string>> lines;  // logical lines as cells
    size_t cursorLine = 0, cursorCell = 0;
    for (size_t r = 0; r < rows_; ++r) {
      if (r == 0 || !wrapped_[r - 1]) lines.emplace_back();
      auto& line = lines.back();
      if (r == row_) {
        cursorLine = lines.size() - 1;
        cursorCell = line.size() + col_ + (pending_ ? 1 : 0);
      }
      for (const auto& cell : grid_[r]) line.push_back(cell);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      auto& line = lines[i];
      size_t keep = line.size();
      while (keep > 0 && line[keep - 1] == " ") --keep;
      if (i == cursorLine) keep = std::max(keep, cursorCell);
      line.resize(keep);
    }
    columns_ = columns;
    std::vector<std::vector<std::string>> grid;
    std::vector<bool> wrapped;
    size_t newRow = 0, newCol = 0;
    bool pending = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& line = lines[i];
      size_t first = grid.size();
      for (size_t at = 0; at == 0 || at < line.size(); at += columns_) {
        std::vector<std::string> row = blankRow();
        for (size_t k = 0; k < columns_ && at + k < line.size(); ++k) row[k] = line[at + k];
        if (grid.size() > first) wrapped.back() = true;
        grid.push_back(std::move(row));
        wrapped.push_back(false);
      }
      if (i == cursorLine && deferred_ && cursorCell > 0 && cursorCell == line.size() && cursorCell % columns_ == 0) {
        newRow = first + cursorCell / columns_ - 1;
        newCol = columns_ - 1;
        pending = true;
      } else if (i == cursorLine) {
        newRow = first + cursorCell / columns_;
        newCol = cursorCell % columns_;
        while (grid.size() <= newRow) {
          wrapped.back() = true;
          grid.push_back(blankRow());
          wrapped.push_back(false);
        }
      }
    }
    // Blank rows at the bottom go first; then rows scroll off the top.
    while (grid.size() > rows_ && grid.size() - 1 > newRow && isBlank(grid.back())) {
      grid.pop_back();
      wrapped.pop_back();
    }
    while (grid.size() > rows_) {
      grid.erase(grid.begin());
      wrapped.erase(wrapped.begin());
      --newRow;
    }
    while (grid.size() < rows_) {
      grid.push_back(blankRow());
      wrapped.push_back(false);
    }
    grid_ = std::move(grid);
    wrapped_ = std::move(wrapped);
    row_ = newRow;
    col_ = newCol;
    pending_ = pending;
    last_.reset();
    clusters_ = {};
  }

  /// The screen's rows with trailing blanks cut, and without the empty rows at the bottom.
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (const auto& row : grid_) {
      std::string text;
      for (const auto& cell : row) text += cell;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.push_back(text);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

  size_t Row() const { return row_; }
  size_t Col() const { return col_; }
  /// Sequences and bytes the terminal did not expect from the editor.
  const std::string& Errors() const { return errors_; }

 private:
  std::vector<std::string> blankRow() const { return std::vector<std::string>(columns_, " "); }
  static bool isBlank(const std::vector<std::string>& row) {
    return std::all_of(row.begin(), row.end(), [](const std::string& c) { return c == " "; });
  }

  void lineFeed() {
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    grid_.erase(grid_.begin());
    grid_.push_back(blankRow());
    wrapped_.erase(wrapped_.begin());
    wrapped_.push_back(false);
    if (last_ && last_->first > 0) {
      --last_->first;
    } else {
      last_.reset();
    }
  }

  void put(std::string text, size_t width) {
    if (width == 0) {
      // A combining mark joins the character before it, also across a row just wrapped.
      if (last_) {
        grid_[last_->first][last_->second] += text;
        return;
      }
      size_t at = pending_ ? col_ : (col_ > 0 ? col_ - 1 : 0);
      while (at > 0 && grid_[row_][at].empty()) --at;
      grid_[row_][at] += text;
      return;
    }
    if (pending_ || col_ + width > columns_) {
      wrapped_[row_] = true;
      lineFeed();
      col_ = 0;
      pending_ = false;
    }
    grid_[row_][col_] = std::move(text);
    last_ = std::pair(row_, col_);
    if (width == 2 && col_ + 1 < columns_) grid_[row_][col_ + 1] = "";  // the right half
    col_ += width;
    if (col_ >= columns_) {
      if (deferred_) {
        col_ = columns_ - 1;
        pending_ = true;
      } else {
        wrapped_[row_] = true;
        lineFeed();
        col_ = 0;
      }
    }
  }

  void clearFrom(size_t row, size_t col) {
    for (size_t c = col; c < columns_; ++c) grid_[row][c] = " ";
    wrapped_[row] = false;
  }

  size_t escape(std::string_view bytes, size_t i) {
    if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
      errors_ += "lone escape\n";
      return i + 1;
    }
    size_t j = i + 2;
    std::string params;
    while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) params += bytes[j++];
    if (j >= bytes.size()) {
      errors_ += "unfinished sequence\n";
      return j;
    }
    char command = bytes[j];
    size_t n = params.empty() ? 1 : std::stoul(params);
    if (command != 'm') {
      clusters_ = {};
      last_.reset();
    }
    switch (command) {
      case 'm':
        break;
      case 'A':
        row_ -= std::min(row_, n);
        pending_ = false;
        break;
      case 'B':
        row_ = std::min(rows_ - 1, row_ + n);
        pending_ = false;
        break;
      case 'C':
        col_ = std::min(columns_ - 1, col_ + n);
        pending_ = false;
        break;
      case 'H':
        if (!params.empty()) errors_ += "cursor position with parameters\n";
        row_ = col_ = 0;
        pending_ = false;
        break;
      case 'J':
        if (params == "2") {
          for (size_t r = 0; r < rows_; ++r) clearFrom(r, 0);
        } else if (params.empty()) {
          clearFrom(row_, col_);
          for (size_t r = row_ + 1; r < rows_; ++r) clearFrom(r, 0);
        } else {
          errors_ += "erase " + params + "\n";
        }
        break;
      default:
        errors_ += std::string("sequence ") + command + "\n";
    }
    return j + 1;
  }

  size_t columns_;
  size_t rows_;
  bool deferred_;
  std::vector<std::vector<std::string>> grid_;  ///< a cell holds its character, "" right of a wide one
  std::vector<bool> wrapped_;                   ///< the row continues on the next
  size_t row_ = 0, col_ = 0;
  bool pending_ = false;  ///< deferred wrap: the row is full and the cursor waits on its last cell
  ClusterScanner clusters_;  ///< what the characters written since the cursor last moved join into
  std::optional<std::pair<size_t, size_t>> last_;  ///< the cell written last since then
  std::string errors_;
};

}  // namespace vorn::test
