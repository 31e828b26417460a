#include "in_process.h"

#include <gtest/gtest.h>

#include <sstream>

#include "api/client.h"
#include "app.h"
#include "commands/command.h"
#include "config/config.h"
#include "render/console.h"

namespace vorn::test {

InProcessVorn::InProcessVorn(const std::string& home) : home_(home), registry_(BuildDefaultRegistry()) {
  SetConsoleSwitches(false, false);
}

InProcessVorn::~InProcessVorn() = default;

ProcessResult InProcessVorn::Run(const std::vector<std::string>& words, const std::string& input) {
  auto config = LoadConfig();
  if (!config) {
    ADD_FAILURE() << "the configuration did not load: " << config.error().Text;
    return {};
  }
  Profile active = config->Active();
  Client client = NewClient(active.URL, active.Token);
  std::istringstream in(input);
  std::ostringstream out, err;
  ProcessResult result;
  result.status = DispatchOneShot(*registry_, *config, client, words, Streams{in, out, err});
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace vorn::test
