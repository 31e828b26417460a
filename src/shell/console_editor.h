// What the console readers of both platforms (console_editor_posix.cpp,
// console_editor_win32.cpp) share, and what every reader opens its history with.
#pragma once

#include <string>

#include "shell/edit_core.h"
#include "shell/history.h"
#include "shell/line_editor.h"

namespace vorn {

/// The history file the settings name, or history in memory only when they name none.
History OpenHistory(const EditorSettings& settings);

/// A reader that edits lines with the editing core: the settings, the history, and the core
/// that reads both.
class ConsoleEditor : public LineEditor {
 public:
  explicit ConsoleEditor(const EditorSettings& settings);
  void SetPrompt(const std::string& prompt) override { prompt_ = prompt; }
  void AddHistory(const std::string& line) override { history_.Add(line); }

 protected:
  EditorSettings settings_;
  vorn::History history_;
  EditCore core_;
  std::string prompt_;
};

}  // namespace vorn
