// The history file as the shell reads it at start.
#include "base/text.h"
#include "shell/history.h"
#include "fuzz_target.h"

// Parses arbitrary bytes as a history file and checks that the entries stay within the limit and
// the line count, and that each is trimmed, non-empty and on one line.
VORN_FUZZ_TARGET(history) {
  std::string_view text = vorn::fuzz::AsText(data, size);
  vorn::HistoryText parsed = vorn::ParseHistory(text);
  VORN_FUZZ_CHECK(parsed.Entries.size() <= vorn::History::kLimit);
  VORN_FUZZ_CHECK(parsed.Entries.size() <= parsed.Lines);
  VORN_FUZZ_CHECK(parsed.Complete <= text.size());
  VORN_FUZZ_CHECK(parsed.Complete == 0 || text[parsed.Complete - 1] == '\n');
  // Together these pin Complete just past the last newline: 2 for "a\nb".
  VORN_FUZZ_CHECK(text.find('\n', parsed.Complete) == std::string_view::npos);
  for (const auto& entry : parsed.Entries) {
    VORN_FUZZ_CHECK(!entry.empty());
    VORN_FUZZ_CHECK(entry.find('\n') == std::string::npos);
    VORN_FUZZ_CHECK(vorn::TrimSpace(entry) == entry);
    (void)vorn::HoldsPassword(entry);
  }
  return 0;
}
