// The configuration file: whatever parses must encode to a file that parses back to the same
// configuration, and encoding that again must give the same bytes.
#include <string>

#include "config/config.h"
#include "fuzz_target.h"

namespace {

bool same(const vorn::Profile& a, const vorn::Profile& b) {
  return a.URL == b.URL && a.Token == b.Token && a.Output == b.Output;
}

bool same(const vorn::Config& a, const vorn::Config& b) {
  if (a.CurrentProfile != b.CurrentProfile || a.Profiles.has_value() != b.Profiles.has_value()) return false;
  if (!a.Profiles) return true;
  if (a.Profiles->size() != b.Profiles->size()) return false;
  for (auto i = a.Profiles->begin(), j = b.Profiles->begin(); i != a.Profiles->end(); ++i, ++j) {
    if (i->first != j->first || !same(i->second, j->second)) return false;
  }
  return true;
}

}  // namespace

VORN_FUZZ_TARGET(config) {
  auto parsed = vorn::ParseConfig(vorn::fuzz::AsText(data, size));
  if (!parsed) {
    VORN_FUZZ_CHECK(!parsed.error().Text.empty());
    return 0;
  }
  std::string encoded = vorn::EncodeConfig(*parsed);
  auto again = vorn::ParseConfig(encoded);
  VORN_FUZZ_CHECK(again.has_value());
  VORN_FUZZ_CHECK(same(*parsed, *again));
  VORN_FUZZ_CHECK(vorn::EncodeConfig(*again) == encoded);
  (void)parsed->Active();
  return 0;
}
