/*
 * Looks up headers of a recorded request by a linear scan that ignores ASCII case; of repeated
 * headers the first one sent wins.
 */
#include "scripted_reply.h"

#include <cctype>

namespace vorn::test {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // A negative char other than EOF is undefined for tolower, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (sameName(key, name)) return value;
  }
  return "";
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (sameName(key, name)) return true;
  }
  return false;
}

}  // namespace vorn::test
