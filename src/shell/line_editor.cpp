// The reader of lines from a pipe or file, which every platform shares.
#include "shell/line_editor.h"

#include <istream>

#include "shell/console_editor.h"
#include "shell/history.h"

namespace vorn {

namespace {

/// Lines from a pipe or file. It reads through the same stream the commands use for their own
/// questions, so a command that asks for input takes exactly the next line.
class StreamLineEditor : public LineEditor {
 public:
  StreamLineEditor(const EditorSettings& settings, std::istream& in) : in_(in), history_(OpenHistory(settings)) {}

  ReadResult ReadLine() override {
    std::string line;
    // A last line without a line break still counts: getline fails only when it read nothing.
    if (!std::getline(in_, line)) return {ReadResult::EndOfInput, {}};
    return {ReadResult::Line, std::move(line)};
  }

  void SetPrompt(const std::string&) override {}
  void AddHistory(const std::string& line) override { history_.Add(line); }
  void Close() override { history_.Close(); }

 private:
  std::istream& in_;
  History history_;
};

}  // namespace

std::unique_ptr<LineEditor> NewStreamLineEditor(const EditorSettings& settings, std::istream& in) {
  return std::make_unique<StreamLineEditor>(settings, in);
}

}  // namespace vorn
