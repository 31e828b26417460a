#include "scripted_reply.h"

#include <cctype>
#include <string>

namespace vorn::test {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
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

std::string NumberedMachines(int count) {
  std::string body = R"({"success":true,"data":[)";
  for (int i = 1; i <= count; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    body += std::string(i > 1 ? "," : "") + R"({"id":"vm-)" + n + R"(","name":"web-)" + n + R"("})";
  }
  return body + R"(],"meta":{"current_page":1,"last_page":1,"per_page":100,"total":)" + std::to_string(count) + "}}";
}

}  // namespace vorn::test
