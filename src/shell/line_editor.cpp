#include "shell/line_editor.h"

#include "base/utf8.h"

#include <algorithm>
#include <istream>

#include "shell/history.h"
#include "shell/line_editor_internal.h"

namespace vorn {

namespace {

/// Lines from a pipe or file. It reads through the same stream the commands use for their own
/// questions, so a command that asks for input takes exactly the next line.
class StreamLineEditor : public LineEditor {
 public:
  StreamLineEditor(const EditorSettings& settings, std::istream& in)
      : in_(in), history_(settings.HistoryPath.empty() ? History() : History(settings.HistoryPath)) {}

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

namespace vorn {

namespace {

/// The length of the colour sequence at the start of `text`, or 0.
size_t colourSequenceAt(std::string_view text) {
  if (text.size() < 2 || text[0] != '\033' || text[1] != '[') return 0;
  size_t end = text.find('m', 2);
  return end == std::string_view::npos ? 0 : end + 1;
}

}  // namespace

std::string WithoutColour(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = colourSequenceAt(text.substr(i))) {
      i += n;
      continue;
    }
    plain += text[i++];
  }
  return plain;
}

CoreLineEditor::CoreLineEditor(const EditorSettings& settings)
    : settings_(settings),
      history_(settings.HistoryPath.empty() ? History() : History(settings.HistoryPath)),
      core_(settings_.Completion, history_.Entries(),
            {settings.InterruptText, settings.EOFText, settings.FoldSearchCase, settings.LiveValues}),
      prompt_(settings.Prompt) {}

size_t TerminalColumns(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = colourSequenceAt(text.substr(i))) {
      i += n;
      continue;
    }
    utf8::Rune r = utf8::Decode(text, i);
    i += r.Size;
    if (r.CodePoint < 0x20 || r.CodePoint == 0x7f) {
      width += 2;  // shown as "^X"
    } else if (r.Invalid) {
      width += 1;
    } else {
      width += static_cast<size_t>(TerminalWidth(r.CodePoint));
    }
  }
  return width;
}

std::vector<std::string> FormatListing(const std::vector<std::string>& words, size_t columns,
                                       const std::vector<std::string>& notes) {
  std::vector<std::string> shown;
  size_t widest = 0;
  for (const auto& w : words) {
    std::string_view s = w;
    if (s.ends_with(' ')) s.remove_suffix(1);
    shown.emplace_back(s);
    widest = std::max(widest, TerminalColumns(s));
  }
  size_t cell = widest + 2;
  std::vector<std::string> rows;
  if (!notes.empty()) {
    for (size_t i = 0; i < shown.size(); ++i) {
      std::string row = shown[i];
      std::string_view note = i < notes.size() ? std::string_view(notes[i]) : std::string_view();
      if (note.empty() || cell + 1 >= columns) {
        rows.push_back(std::move(row));
        continue;
      }
      row.append(cell - TerminalColumns(shown[i]), ' ');
      // The note gets what is left of the row; a cut one ends in an ellipsis.
      const size_t room = columns - cell;
      if (TerminalColumns(note) <= room) {
        rows.push_back(row.append(note));
        continue;
      }
      size_t used = 0;
      for (size_t at = 0; at < note.size();) {
        utf8::Rune r = utf8::Decode(note, at);
        size_t width = r.Invalid ? 1 : static_cast<size_t>(TerminalWidth(r.CodePoint));
        if (used + width + 1 > room) break;
        row.append(note.substr(at, r.Size));
        used += width;
        at += r.Size;
      }
      rows.push_back(row.append("\u2026"));
    }
    return rows;
  }
  size_t perRow = std::max<size_t>(1, (columns + 2) / cell);
  for (size_t i = 0; i < shown.size(); i += perRow) {
    std::string row;
    for (size_t j = i; j < std::min(i + perRow, shown.size()); ++j) {
      row += shown[j];
      if (j + 1 < std::min(i + perRow, shown.size())) row.append(cell - TerminalColumns(shown[j]), ' ');
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace vorn
