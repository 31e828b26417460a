// The shell acts on the profile its prompt names: after a switch, requests go to that profile's
// API with its token, and signing out in the shell stops the shell from sending the token.
#include <gtest/gtest.h>

#include "http_recorder.h"
#include "child_process.h"

namespace vorn::test {
namespace {

std::vector<ProfileEntry> twoProfiles(const std::string& urlA, const std::string& urlB) {
  return {{"default", urlA, "tokA", "table"}, {"work", urlB, "tokB", "json"}};
}

std::vector<std::string> seen(const HttpRecorder& server) {
  std::vector<std::string> lines;
  for (const auto& r : server.Requests()) lines.push_back(r.Method + " " + r.Path + " " + r.Header("Authorization"));
  return lines;
}

TEST(ShellProfile, RequestsFollowTheProfileSwitchedTo) {
  HttpRecorder a, b;
  for (HttpRecorder* s : {&a, &b}) {
    s->Route("GET", "/api/virtual-machines", {200, R"({"data":[]})"});
    s->Route("GET", "/api/user", {200, R"({"data":{"name":"Ann","email":"ann@x","user_type":"admin"}})"});
    s->Route("POST", "/api/auth/logout", {200, "{}"});
  }
  TempHome home;
  home.WriteConfig("default", twoProfiles(a.URL(), b.URL() + "/"));
  auto r = RunVorn({}, home.Path(),
                   "vm list\nset profile=work\nvm list\nwhoami\nlogout\nvm list\nwhoami\nset profile=default\nvm list\n");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(seen(a), (std::vector<std::string>{"GET /api/virtual-machines Bearer tokA",
                                               "GET /api/virtual-machines Bearer tokA"}));
  EXPECT_EQ(seen(b), (std::vector<std::string>{"GET /api/virtual-machines Bearer tokB", "GET /api/user Bearer tokB",
                                               "POST /api/auth/logout Bearer tokB",
                                               "GET /api/virtual-machines "}));
  // whoami names the profile in use and its URL, first signed in, then signed out.
  EXPECT_NE(r.Out.find("Profile:  work\nAPI URL:  " + b.URL() + "\nOutput:  json\nUser:  Ann (ann@x)\nRole:  admin\n"),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("Profile:  work\nAPI URL:  " + b.URL() + "\nOutput:  json\nAuth:  Not logged in\n"),
            std::string::npos)
      << r.Out;
  // logout cleared the token of the profile it revoked, and only that one.
  EXPECT_EQ(home.ReadConfig(),
            SavedConfigText("default", {{"default", a.URL(), "tokA", "table"}, {"work", b.URL() + "/", "", "json"}}));
}

TEST(ShellProfile, ABadFormatChangesNothingForTheRunningShell) {
  HttpRecorder a;
  a.Route("GET", "/api/user", {200, R"({"data":{"name":"Ann","email":"ann@x","user_type":"admin"}})"});
  TempHome home;
  const std::string before = home.WriteConfig("default", twoProfiles(a.URL(), "http://127.0.0.1:1"));
  auto r = RunVorn({}, home.Path(), "set output=bad url=http://127.0.0.1:2 profile=work\nwhoami\n");
  EXPECT_EQ(r.Err, "\u2717 invalid output format \"bad\" (use: table, json, text, csv)\n");
  EXPECT_NE(r.Out.find("Profile:  default\nAPI URL:  " + a.URL() + "\nOutput:  table\nUser:  Ann (ann@x)\n"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(r.Out.find("\u2713"), std::string::npos) << r.Out;
  EXPECT_EQ(home.ReadConfig(), before);
}

}  // namespace
}  // namespace vorn::test
