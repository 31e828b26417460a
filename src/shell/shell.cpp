#include "shell/shell.h"

#include <optional>
#include <ostream>

#include "base/text.h"
#include "base/version.h"
#include "commands/live_ids.h"
#include "platform/process.h"
#include "render/console.h"
#include "shell/live_values.h"

namespace vorn {

namespace {

/// The shell's own words, compared with the whole line; no registry knows them.
enum class OwnWord { Leave, Clear };
struct OwnWordRow {
  std::string_view Word;
  OwnWord Does;
};
constexpr OwnWordRow kOwnWords[] = {{"exit", OwnWord::Leave}, {"quit", OwnWord::Leave}, {"clear", OwnWord::Clear}};

std::vector<std::string_view> ownWords() {
  std::vector<std::string_view> words;
  for (const auto& row : kOwnWords) words.push_back(row.Word);
  return words;
}

const OwnWordRow* ownWordOf(std::string_view line) {
  for (const auto& row : kOwnWords) {
    if (row.Word == line) return &row;
  }
  return nullptr;
}

}  // namespace

Shell::Shell(const Program& program)
    : program_(program), completer_(program.Registry, ownWords()), live_(program.Client, kLiveIdsBudget) {}

Completion Shell::Complete(std::string_view beforeCursor, RequestMonitor* watch) {
  return completer_.Complete(beforeCursor,
                             [this, watch](const LiveIdsRequest& request) { return live_.Children(request, watch); });
}

std::string Shell::Prompt() const {
  const Terminal& term = program_.IO.Term;
  std::string text = term.Cyan("vorn");
  if (const std::string& name = program_.Config.CurrentProfile; name != "default" && !name.empty()) {
    text += term.Dim(":");
    // A profile's name is the user's text, but the prompt always goes to a terminal, where
    // an escape sequence in it would act: shown escaped, as server text is.
    text += term.Yellow(TermSafe(name, true));
  }
  text += term.Cyan("> ");
  return text;
}

Status Shell::Run() {
  EditorSettings settings;
  settings.Complete = [this](std::string_view beforeCursor, RequestMonitor* watch) {
    return Complete(beforeCursor, watch);
  };
  settings.WaitingMark = program_.IO.Term.Dim("\u2026");
  settings.Prompt = Prompt();
  settings.HistoryPath = HistoryPath();
  const Streams& io = program_.IO;
  // A history someone else could change (or a link they planted) is not read or written.
  if (auto st = CheckStateFile(settings.HistoryPath); !st) {
    PrintError(io, "history not kept: " + st.error().Text);
    settings.HistoryPath.clear();
  }
  auto made = MakeEditor(settings, io);
  if (!made) return Wrap("initialize line editor", made.error());
  editor_ = std::move(*made);
  struct CloseEditor {
    std::unique_ptr<LineEditor>& Editor;
    ~CloseEditor() {
      Editor->Close();
      Editor.reset();
    }
  } closer{editor_};

  io.Out << io.Term.Bold("Vorn Cloud CLI") << ' ' << io.Term.Dim(std::string("v").append(kVersion)) << '\n';
  io.Out << io.Term.Dim("Type 'help' for commands, Tab for completion, Ctrl-D to exit") << '\n';
  if (program_.Config.Active().Token.empty()) {
    PrintWarning(io, "Not logged in. Run 'login' to authenticate.");
  }
  io.Out << '\n';
  io.Out.flush();

  // On a terminal, a Ctrl-C in the moment between two lines (the editor reads it as a key while
  // it reads a line) must not end the shell either; read from a pipe, it still does.
  std::optional<platform::CancelOnInterrupt> betweenLines;
  if (io.Term.StdinConsole()) betweenLines.emplace();
  for (;;) {
    ReadResult read = editor_->ReadLine();
    if (read.What == ReadResult::Interrupt) continue;
    if (read.What == ReadResult::EndOfInput) break;
    editor_->AddHistory(read.Text);
    std::string_view line = TrimSpace(read.Text);
    if (line.empty()) continue;
    if (const OwnWordRow* own = ownWordOf(line)) {
      if (own->Does == OwnWord::Leave) break;
      io.Out << "\033[H\033[2J";
      io.Out.flush();
      continue;
    }
    {
      // Ctrl-C while the line runs cancels it, not the shell.
      platform::CancelOnInterrupt cancel;
      Execute(line);
      // A prompt the command was reading may have been cut off: read on afresh.
      if (platform::Interrupted()) io.In.clear();
    }
    editor_->SetPrompt(Prompt());
  }
  io.Out << io.Term.Dim("Goodbye!") << '\n';
  io.Out.flush();
  return {};
}

void Shell::Execute(std::string_view line) {
  auto words = SplitLine(line);
  if (!words) {
    PrintError(program_.IO, words.error().Text);
    return;
  }
  // Lines copied from the help, the manual or the README start with the program's name.
  std::span<const std::string> command = *words;
  if (!command.empty() && command.front() == "vorn") {
    if (command.size() == 1) {
      PrintWarning(program_.IO, "The vorn shell is already open: type a command without 'vorn', or 'exit' to leave");
      return;
    }
    command = command.subspan(1);
  }
  Dispatch(program_, command, kShellLine, line);
}

}  // namespace vorn
