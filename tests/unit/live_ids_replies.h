// What the live id suites share: the hidden word's request for one parameter, and list replies
// as the API sends them.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/client.h"
#include "commands/live_ids.h"

namespace vorn::test {

/// The hidden word and a parameter of a command: "__live_ids vm get id".
inline std::vector<std::string> LiveIdsWords(std::string group, std::string name, std::string key) {
  return {std::string(kLiveIdsWord), std::move(group), std::move(name), std::move(key)};
}

/// A list reply: these rows as its data, and a meta block when given.
inline std::string ListReply(const std::string& rows, const std::string& meta = "") {
  std::string body = R"({"success":true,"message":"ok","data":[)" + rows + "]";
  if (!meta.empty()) body += R"(,"meta":)" + meta;
  return body + "}";
}

/// The meta block of page `page` of `lastPage`.
inline std::string PageMeta(int page, int lastPage) {
  return R"({"current_page":)" + std::to_string(page) + R"(,"per_page":15,"total":99,"last_page":)" +
         std::to_string(lastPage) + "}";
}

/// Runs the hidden word for one parameter against `client`, printing to `out`: its status, or
/// -1 (and a test failure) when the words are no request.
inline int RunLiveIds(const Registry& registry, Client& client, std::ostream& out, const std::string& group,
                      const std::string& name, const std::string& key,
                      std::chrono::milliseconds budget = kLiveIdsBudget) {
  auto request = ParseLiveIdsRequest(registry, LiveIdsWords(group, name, key));
  EXPECT_TRUE(request);
  return request ? PrintLiveIds(*request, client, out, budget) : -1;
}

}  // namespace vorn::test
