// Stop-gap until the Windows console editor lands: lines are read from standard input
// without editing, as from a pipe.
#include "shell/line_editor.h"

namespace vorn {

Result<std::unique_ptr<LineEditor>> NewLineEditor(const EditorSettings& settings, std::istream& in) {
  return NewStreamLineEditor(settings, in);
}

}  // namespace vorn
