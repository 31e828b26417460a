// A typed command line: split into words as the shell does, resolved against every command of
// the program, its parameters parsed and checked. No handler runs.
#include <string>
#include <vector>

#include "commands/command.h"
#include "base/text.h"
#include "fuzz_target.h"

VORN_FUZZ_TARGET(args) {
  static const vorn::Registry registry = vorn::BuildDefaultRegistry();
  std::vector<std::string> words = vorn::SplitFields(vorn::fuzz::AsText(data, size));
  for (const auto& word : words) VORN_FUZZ_CHECK(!word.empty());
  vorn::ParamMap all = vorn::ParseArgs(words);
  (void)all;
  auto resolved = vorn::Resolve(registry, words);
  if (!resolved) return 0;
  VORN_FUZZ_CHECK(resolved->Command != nullptr);
  VORN_FUZZ_CHECK(resolved->ParamWords.size() <= words.size());
  vorn::ParamMap params = vorn::ParseArgs(resolved->ParamWords);
  (void)vorn::ValidateParams(*resolved->Command, params);
  return 0;
}
