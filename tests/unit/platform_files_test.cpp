// Replacing a file whole: through symbolic links, and beside the temporary files of other saves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "process.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::ReadFileOrEmpty;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, FollowsLinksToTheFileTheyEndIn) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  ///< at, target ("@" is the directory)
    std::string file;                                        ///< where the bytes must land; empty: an error
    std::string error;                                       ///< a piece of the error text
  };
  const std::vector<Case> cases = {
      {"no link", {}, "f", ""},
      {"relative link to a sibling", {{"f", "real"}}, "real", ""},
      {"relative link read from its own directory", {{"f", "sub/l"}, {"sub/l", "../other/real"}}, "other/real", ""},
      {"absolute link", {{"f", "@/other/real"}}, "other/real", ""},
      {"through a linked directory", {{"f", "viadir/real"}, {"viadir", "other"}}, "other/real", ""},
      {"dangling link creates its target", {{"f", "other/new"}}, "other/new", ""},
      {"loop", {{"f", "g"}, {"g", "f"}}, "", "Too many levels of symbolic links"},
      {"dangling into a missing directory", {{"f", "missing/new"}}, "", "No such file or directory"},
      {"a link to something that is not a regular file", {{"f", "other"}}, "", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string at = dir.path();
    fs::create_directories(at + "/other");
    fs::create_directories(at + "/sub");
    WriteFile(at + "/other/real", "old");
    WriteFile(at + "/real", "old");
    for (const auto& [link, target] : c.links) {
      std::string t = target;
      if (t.starts_with("@")) t.replace(0, 1, at);
      fs::create_symlink(t, at + "/" + link);
    }
    auto st = platform::WriteFileAtomic(at + "/f", "new");
    if (c.file.empty()) {
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().Text.find(c.error), std::string::npos) << st.error().Text;
    } else {
      ASSERT_TRUE(st) << st.error().Text;
      EXPECT_EQ(ReadFileOrEmpty(at + "/" + c.file), "new");
      struct stat info{};
      ASSERT_EQ(lstat((at + "/" + c.file).c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    for (const auto& [link, target] : c.links) EXPECT_TRUE(fs::is_symlink(at + "/" + link)) << link;
    for (const std::string& d : {at, at + "/other"}) {
      for (const auto& name : namesIn(d)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
  }
}

TEST(WriteFileAtomic, RemovesOnlyTheUnlockedTemporariesOfTheSameFile) {
  TempDir dir;
  const std::string at = dir.path();
  WriteFile(at + "/config", "old");
  // Temporaries of a killed save (unlocked) and of one still at work (locked).
  WriteFile(at + "/config.tmp-dead01", "left over");
  WriteFile(at + "/config.tmp-live01", "in use");
  int live = open((at + "/config.tmp-live01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  // Names that are not its temporaries.
  for (const char* name : {"config.tmp", "config.tmp-short", "config.tmp-toolong1", "other.tmp-dead02", "config.tmp-dead0!"}) {
    WriteFile(at + "/" + std::string(name), "keep");
  }
  ASSERT_TRUE(platform::WriteFileAtomic(at + "/config", "new"));
  close(live);
  EXPECT_EQ(ReadFileOrEmpty(at + "/config"), "new");
  EXPECT_EQ(namesIn(at), (std::vector<std::string>{"config", "config.tmp", "config.tmp-dead0!", "config.tmp-live01",
                                                   "config.tmp-short", "config.tmp-toolong1", "other.tmp-dead02"}));
  // Once its creator is gone, the next save takes it away.
  ASSERT_TRUE(platform::WriteFileAtomic(at + "/config", "newer"));
  EXPECT_FALSE(fs::exists(at + "/config.tmp-live01"));
}

}  // namespace
}  // namespace vorn
