// What a save by vorn.exe does to the files it replaces and finds, seen from Linux: wine shows
// a file's owner, permission bits and links to Windows as its owner, access list and links,
// which this side sets up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_home.h"
#include "wine_run.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kConfig =
    R"({"current_profile":"default","profiles":{"default":{"url":"http://127.0.0.1:1","token":"t","output":"table"}}})";

// A configuration made read-only on purpose (wine shows a file without write bits as one) is
// not replaced: the save fails and the file stays. That a save keeps an access list is tested
// on the Windows side (tests/windows): wine makes lists from permission bits and back, which
// does not keep them as they were.
TEST(WineFiles, ASaveLeavesAReadOnlyConfigurationAlone) {
  TempHome home;
  home.WriteConfigText(kConfig);
  chmod(home.ConfigPath().c_str(), 0444);
  auto r = RunCrossVorn({"set", "output=json"}, home.Path());
  EXPECT_EQ(r.Status, 1);
  EXPECT_TRUE(r.Err.starts_with("\u2717 write config: write " + CrossPath(home.ConfigPath()) + ": ")) << r.Err;
  EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
  EXPECT_EQ(home.ReadConfig(), kConfig);
  EXPECT_EQ(modeOf(home.ConfigPath()), 0444u);
  EXPECT_EQ(namesIn(home.Path() + "/.vorn"), std::vector<std::string>{"config"});
}

// A save removes what a killed save left, and nothing that only bears such a name.
TEST(WineFiles, ASaveRemovesOnlyWhatAKilledSaveCouldHaveLeft) {
  TempHome home;
  const std::string dir = home.Path() + "/.vorn";
  home.WriteConfigText(kConfig);
  auto leftover = [&](const std::string& name, mode_t mode) {
    WriteFile(dir + "/" + name, "left");
    chmod((dir + "/" + name).c_str(), mode);
  };
  leftover("config.tmp-dead01", 0600);   // a killed save's: goes
  leftover("config.tmp-backup", 0644);   // the user's copy
  leftover("config.tmp-nobody", 0600);   // another user's
  ASSERT_EQ(chown((dir + "/config.tmp-nobody").c_str(), 65534, 65534), 0);
  WriteFile(home.Path() + "/dotfiles/keep", "precious");
  chmod((home.Path() + "/dotfiles/keep").c_str(), 0600);
  fs::create_hard_link(home.Path() + "/dotfiles/keep", dir + "/config.tmp-linked");  // another name

  auto r = RunCrossVorn({"set", "output=json"}, home.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"config", "config.tmp-backup", "config.tmp-linked",
                                                    "config.tmp-nobody"}));
  EXPECT_EQ(ReadFileOrEmpty(home.Path() + "/dotfiles/keep"), "precious");

  // A state folder that is a link into the user's own files: nothing there is removed.
  TempHome linked;
  const std::string real = linked.Path() + "/dotfiles/vorn";
  WriteFile(real + "/config", kConfig);
  WriteFile(real + "/config.tmp-dead02", "left");
  chmod((real + "/config.tmp-dead02").c_str(), 0600);
  fs::create_directory_symlink(real, linked.Path() + "/.vorn");
  r = RunCrossVorn({"set", "output=json"}, linked.Path());
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(namesIn(real), (std::vector<std::string>{"config", "config.tmp-dead02"}));
}

}  // namespace
}  // namespace vorn::test
