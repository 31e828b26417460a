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

std::string MarkPromptEscapes(std::string_view prompt, char mark) {
  // Split into alternating pieces: visible text and runs of colour sequences.
  struct Piece {
    bool Colour;
    std::string Text;
  };
  std::vector<Piece> pieces;
  for (size_t i = 0; i < prompt.size();) {
    size_t n = colourSequenceAt(prompt.substr(i));
    bool colour = n > 0;
    if (!colour) n = 1;
    if (pieces.empty() || pieces.back().Colour != colour) pieces.push_back({colour, ""});
    pieces.back().Text.append(prompt.substr(i, n));
    i += n;
  }
  if (pieces.size() >= 2 && pieces.back().Colour) {
    // Move the last run in front of the last visible character.
    std::string& visible = pieces[pieces.size() - 2].Text;
    size_t last = visible.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(visible[last]) & 0xc0) == 0x80) --last;
    std::string tail = visible.substr(last);
    visible.erase(last);
    std::string run = std::move(pieces.back().Text);
    pieces.pop_back();
    if (visible.empty()) pieces.pop_back();
    if (!pieces.empty() && pieces.back().Colour) {
      pieces.back().Text += run;
    } else {
      pieces.push_back({true, std::move(run)});
    }
    pieces.push_back({false, std::move(tail)});
  }
  std::string marked;
  for (const auto& p : pieces) {
    if (p.Colour) marked += mark;
    marked += p.Text;
    if (p.Colour) marked += mark;
  }
  return marked;
}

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

std::vector<std::string> FormatListing(const std::vector<std::string>& words, size_t columns) {
  std::vector<std::string> shown;
  size_t widest = 0;
  for (const auto& w : words) {
    std::string_view s = w;
    if (s.ends_with(' ')) s.remove_suffix(1);
    shown.emplace_back(s);
    widest = std::max(widest, TerminalColumns(s));
  }
  size_t cell = widest + 2;
  size_t perRow = std::max<size_t>(1, (columns + 2) / cell);
  std::vector<std::string> rows;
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
