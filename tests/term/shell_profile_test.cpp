// The shell acts on the profile its prompt names: after a switch, requests go to that profile's
// API with its token, and signing out in the shell stops the shell from sending the token.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "http_recorder.h"
#include "process.h"

namespace vorn::test {
namespace {

std::string profilesConfig(const std::string& current, const std::string& urlA, const std::string& urlB) {
  return R"({"current_profile":")" + current + R"(","profiles":{"default":{"url":")" + urlA +
         R"(","token":"tokA","output":"table"},"work":{"url":")" + urlB + R"(","token":"tokB","output":"json"}}})";
}

std::vector<std::string> seen(const HttpRecorder& server) {
  std::vector<std::string> lines;
  for (const auto& r : server.Requests()) lines.push_back(r.method + " " + r.path + " " + r.Header("Authorization"));
  return lines;
}

TEST(ShellProfile, RequestsFollowTheProfileSwitchedTo) {
  HttpRecorder a, b;
  for (HttpRecorder* s : {&a, &b}) {
    s->Route("GET", "/api/virtual-machines", {200, R"({"data":[]})"});
    s->Route("GET", "/api/user", {200, R"({"data":{"name":"Ann","email":"ann@x","user_type":"admin"}})"});
    s->Route("POST", "/api/auth/logout", {200, "{}"});
  }
  TempDir home;
  WriteFile(home.path() + "/.vorn/config", profilesConfig("default", a.url(), b.url() + "/"));
  auto r = RunVorn({}, home.path(),
                   "vm list\nset profile=work\nvm list\nwhoami\nlogout\nvm list\nwhoami\nset profile=default\nvm list\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(seen(a), (std::vector<std::string>{"GET /api/virtual-machines Bearer tokA",
                                               "GET /api/virtual-machines Bearer tokA"}));
  EXPECT_EQ(seen(b), (std::vector<std::string>{"GET /api/virtual-machines Bearer tokB", "GET /api/user Bearer tokB",
                                               "POST /api/auth/logout Bearer tokB",
                                               "GET /api/virtual-machines "}));
  // whoami names the profile in use and its URL, first signed in, then signed out.
  EXPECT_NE(r.out.find("Profile:  work\nAPI URL:  " + b.url() + "\nOutput:  json\nUser:  Ann (ann@x)\nRole:  admin\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Profile:  work\nAPI URL:  " + b.url() + "\nOutput:  json\nAuth:  Not logged in\n"),
            std::string::npos)
      << r.out;
  // logout cleared the token of the profile it revoked, and only that one.
  EXPECT_EQ(ReadFileOrEmpty(home.path() + "/.vorn/config"),
            "{\n  \"current_profile\": \"default\",\n  \"profiles\": {\n    \"default\": {\n      \"url\": \"" + a.url() +
                "\",\n      \"token\": \"tokA\",\n      \"output\": \"table\"\n    },\n    \"work\": {\n      \"url\": \"" +
                b.url() + "/\",\n      \"token\": \"\",\n      \"output\": \"json\"\n    }\n  }\n}");
}

TEST(ShellProfile, ABadFormatChangesNothingForTheRunningShell) {
  HttpRecorder a;
  a.Route("GET", "/api/user", {200, R"({"data":{"name":"Ann","email":"ann@x","user_type":"admin"}})"});
  TempDir home;
  WriteFile(home.path() + "/.vorn/config", profilesConfig("default", a.url(), "http://127.0.0.1:1"));
  const std::string before = ReadFileOrEmpty(home.path() + "/.vorn/config");
  auto r = RunVorn({}, home.path(), "set output=bad url=http://127.0.0.1:2 profile=work\nwhoami\n");
  EXPECT_EQ(r.err, "\u2717 invalid output format \"bad\" (use: table, json, text, csv)\n");
  EXPECT_NE(r.out.find("Profile:  default\nAPI URL:  " + a.url() + "\nOutput:  table\nUser:  Ann (ann@x)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("\u2713"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileOrEmpty(home.path() + "/.vorn/config"), before);
}

// Whatever the order of the keys on the line, the profile is switched first and the url and
// output land in the profile switched to.
TEST(SetOrder, EveryOrderOfTheKeysGivesTheSameResult) {
  std::array<std::string, 3> words = {"output=csv", "profile=staging", "url=http://s/"};
  const std::string out =
      "\u2713 Created new profile staging\n\u2713 Switched to profile staging\n\u2713 API URL set to http://s\n"
      "\u2713 Output format set to csv\n";
  const std::string file =
      "{\n  \"current_profile\": \"staging\",\n  \"profiles\": {\n    \"default\": {\n      \"url\": \"http://a\",\n"
      "      \"token\": \"tokA\",\n      \"output\": \"table\"\n    },\n    \"staging\": {\n      \"url\": \"http://s\",\n"
      "      \"token\": \"\",\n      \"output\": \"csv\"\n    }\n  }\n}";
  int orders = 0;
  do {
    SCOPED_TRACE(words[0] + " " + words[1] + " " + words[2]);
    TempDir home;
    WriteFile(home.path() + "/.vorn/config",
              R"({"current_profile":"default","profiles":{"default":{"url":"http://a","token":"tokA","output":"table"}}})");
    auto r = RunVorn({"set", words[0], words[1], words[2]}, home.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileOrEmpty(home.path() + "/.vorn/config"), file);
    ++orders;
  } while (std::next_permutation(words.begin(), words.end()));
  EXPECT_EQ(orders, 6);
}

}  // namespace
}  // namespace vorn::test
