// Pieces of the console line editor that need no console, kept apart so they can be tested.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/history.h"
#include "shell/line_edit.h"
#include "shell/line_editor.h"

namespace vorn {

/// What the console readers of both platforms share: the settings (which own the completion
/// tree), the history, and the editing core that reads both.
class CoreLineEditor : public LineEditor {
 public:
  explicit CoreLineEditor(const EditorSettings& settings);
  void SetPrompt(const std::string& prompt) override { prompt_ = prompt; }
  void AddHistory(const std::string& line) override { history_.Add(line); }

 protected:
  EditorSettings settings_;
  vorn::History history_;
  LineEdit core_;
  std::string prompt_;
};

/// Screen columns a terminal gives one character: 0 for combining marks and other zero-width
/// characters, 2 for East Asian Wide and Fullwidth characters and emoji, 1 for the rest.
/// Control characters get 1 as well; how to show them is the caller's choice. A table of our
/// own, since the Windows runtime has no wcwidth and no UTF-8 locale; it agrees with glibc's
/// wcwidth in C.UTF-8 on every assigned printable character.
int TerminalWidth(uint32_t cp);

/// Screen columns the text takes: colour sequences take none, other characters their
/// TerminalWidth (a control character shows as two, "^X").
size_t TerminalColumns(std::string_view text);

/// The text without its colour sequences (ESC "[" up to "m").
std::string WithoutColour(std::string_view text);

/// The rows of a completion listing for a screen `columns` wide: the words (their trailing
/// blank dropped) in columns of equal width, filled row by row so they read in order. With
/// notes (one per word), one word per row with its note beside it, cut to fit the row.
std::vector<std::string> FormatListing(const std::vector<std::string>& words, size_t columns,
                                       const std::vector<std::string>& notes = {});

}  // namespace vorn
