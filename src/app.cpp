#include "app.h"

#include <chrono>
#include <cstdlib>
#include <ostream>

#include "api/client.h"
#include "base/version.h"
#include "commands/dispatch.h"
#include "commands/live_ids.h"
#include "config/config.h"
#include "shell/shell.h"

namespace vorn {

namespace {

/// What the first word asks of the entry before any command is looked up.
enum class Entry {
  Shell,    ///< no words
  Version,  ///< "version", "--version" or "-v", whatever follows
  LiveIds,  ///< the completion scripts' hidden word (commands/live_ids.h)
  Command,  ///< anything else: one command through the dispatcher
};

Entry entryFor(const std::vector<std::string>& words) {
  if (words.empty()) return Entry::Shell;
  if (words[0] == "version" || words[0] == "--version" || words[0] == "-v") return Entry::Version;
  if (words[0] == kLiveIdsWord) return Entry::LiveIds;
  return Entry::Command;
}

}  // namespace

int RunMain(std::vector<std::string> words, const Streams& io) {
  const Entry entry = entryFor(words);
  auto config = LoadConfig();
  if (!config) {
    // Completion scripts read the candidates into the user's command line: no error line there.
    if (entry == Entry::LiveIds && ParseLiveIdsRequest(BuildDefaultRegistry(), words)) return 1;
    PrintError(io, "Load config: " + config.error().Text);
    return 1;
  }
  Profile active = config->Active();
  Client client = NewClient(active.URL, active.Token);
#ifdef VORN_TEST_SEAMS
  // Test builds only: lets the suite exercise time-outs without waiting the full 30 s.
  if (const char* ms = std::getenv("VORN_TEST_TIMEOUT_MS"); ms && *ms) {
    char* end = nullptr;
    long value = std::strtol(ms, &end, 10);
    if (*end == '\0' && value > 0) client.SetTimeout(std::chrono::milliseconds(value));
  }
#endif
  // Printing the version needs no command table.
  if (entry == Entry::Version) {
    io.Out << "vorn " << kVersion << '\n';
    return 0;
  }
  const Registry registry = BuildDefaultRegistry();
  Program program{registry, *config, client, io};
  switch (entry) {
    case Entry::Shell: {
      Shell shell(program);
      if (auto st = shell.Run(); !st) {
        PrintError(io, st.error().Text);
        return 1;
      }
      return 0;
    }
    case Entry::LiveIds:
      // Any other use of the hidden word is an unknown command like any other.
      if (auto request = ParseLiveIdsRequest(registry, words)) return PrintLiveIds(*request, client, io.Out);
      break;
    case Entry::Version:
    case Entry::Command:
      break;
  }
  return Dispatch(program, words, kCommandLine) ? 0 : 1;
}

}  // namespace vorn
