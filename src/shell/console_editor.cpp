/*
 * Builds the shared state of a console reader, opening its history before the editing core.
 */
#include "shell/console_editor.h"

namespace vorn {

History OpenHistory(const EditorSettings& settings) {
  return settings.HistoryPath.empty() ? History() : History(settings.HistoryPath);
}

// core_ takes settings_ and history_'s entries, so both must stay declared before it.
ConsoleEditor::ConsoleEditor(const EditorSettings& settings)
    : settings_(settings), history_(OpenHistory(settings)), core_(settings_, history_.Entries()),
      prompt_(settings.Prompt) {}

}  // namespace vorn
