// The bytes a terminal sends (typed, pasted, or written there by another program) through the
// key decoder into the editing core, as the shell's reader passes them on. Whatever arrives,
// what the core writes back holds no control byte but its own escape sequences, CR and LF, and
// the decoder makes at most one key of each byte, so its work stays in step with the input.
//
// Input: one byte of settings (the size of the reads, whether the reader's pause after an
// escape comes between them, the terminal's height), one byte for the terminal's width, then
// the bytes typed.
#include <deque>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "commands/command.h"
#include "shell/completion.h"
#include "shell/edit_core.h"
#include "shell/terminal_keys.h"

namespace {

/// Whether `out` is text, CR, LF and CSI sequences only (ESC "[", parameter and intermediate
/// bytes, one final byte).
bool onlyOwnControls(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      if (i + 1 >= out.size() || out[i + 1] != '[') return false;
      size_t j = i + 2;
      while (j < out.size() && out[j] >= 0x30 && out[j] <= 0x3f) ++j;
      while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x2f) ++j;
      if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7e) return false;
      i = j;
      continue;
    }
    if ((c < 0x20 && c != '\r' && c != '\n') || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

VORN_FUZZ_TARGET(keys) {
  if (size < 2) return 0;
  const size_t piece = 1 + (data[0] & 0x0f);
  const bool pauseAfterEscape = (data[0] & 0x10) != 0;
  const vorn::ScreenSize screen{4 + data[1] % 120u, 2 + (data[0] >> 5) * 4u};
  std::string_view typed = vorn::fuzz::AsText(data + 2, size - 2);

  static const vorn::Registry registry = vorn::BuildDefaultRegistry();
  static const vorn::CommandCompleter completer(registry, {"exit", "quit", "clear"});
  static const vorn::EditorSettings settings = [] {
    vorn::EditorSettings s;
    s.Complete = [](std::string_view text, vorn::RequestMonitor*) { return completer.Complete(text); };
    return s;
  }();
  // A history file is the user's, but its lines may hold anything another program put there.
  static const std::deque<std::string> history{"vm list", "vm get id=7\x1b[31m\x07", "help"};
  vorn::EditCore edit(settings, history);
  vorn::TerminalKeyDecoder keys;
  edit.Begin("\x1b[36m> \x1b[0m", screen);

  size_t events = 0;
  auto feed = [&](const std::vector<vorn::KeyEvent>& got) {
    events += got.size();
    for (const auto& key : got) {
      if (edit.Feed(key) == vorn::EditCore::Outcome::Editing) continue;
      // The line ended: the reader returns it and forgets what waited; the next read starts
      // a new line.
      VORN_FUZZ_CHECK(onlyOwnControls(edit.TakeOutput()));
      keys.Reset();
      edit.Begin("> ", screen);
      return;
    }
  };
  for (size_t at = 0; at < typed.size(); at += piece) {
    feed(keys.Decode(typed.substr(at, piece)));
    if (pauseAfterEscape && keys.Pending()) feed(keys.Flush());
    VORN_FUZZ_CHECK(onlyOwnControls(edit.TakeOutput()));
  }
  feed(keys.Flush());
  VORN_FUZZ_CHECK(onlyOwnControls(edit.TakeOutput()));
  VORN_FUZZ_CHECK(events <= typed.size());
  return 0;
}
