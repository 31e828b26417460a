// Placeholder until the renderers land.
#include "cli/output.h"

namespace vorn {

// Data goes out byte for byte with one line end; without data the line reads null, so output is
// never empty.
void OutputResult(std::ostream& out, std::string_view, std::optional<std::string_view> data,
                  const std::vector<std::string>&, const std::optional<APIMeta>&) {
  out << (data ? *data : "null") << '\n';
}
std::string Quote(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace vorn
