// The platform layer on Windows: home directory and paths, the configuration and history files
// under a non-ASCII profile directory, replacement while another process holds a file open,
// access lists, console detection and library loading.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "platform/append_file.h"
#include "platform/library.h"
#include "platform/platform.h"
#include "platform/security_win32.h"
#include "platform/win32_text.h"
#include "shell/history.h"

namespace vorn {
namespace {

using platform::Narrow;
using platform::Widen;

/// A fresh directory under the temporary directory, with non-ASCII and a blank in its name,
/// removed with its content at the end.
class WinTempDir {
 public:
  // GetTempPathW returns a path that ends in a backslash, so the name is appended directly. The
  // process id keeps parallel test processes apart, and the counter keeps directories within one
  // process apart.
  WinTempDir() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    path_ = Narrow(base) + "vorn t\u00e9st \u2713 " + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter_++);
    CreateDirectoryW(Widen(path_).c_str(), nullptr);
  }
  ~WinTempDir() {
    // SHFileOperationW reads a list of names that ends with two null characters. The string's own
    // terminator is one of them and the appended one is the other; without it the call would read
    // past the end of the name.
    std::wstring from = Widen(path_) + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // FOF_NO_UI suppresses confirmation and error dialogs, which would stop an unattended run.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  const std::string& Path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

std::string readAll(const std::string& path) {
  // ReadFile has three outcomes: an error, success without a value for a file that is not there,
  // and the content. The first two both give the marker, so a comparison with expected content
  // fails visibly in either case.
  auto content = platform::ReadFile(path);
  return content && *content ? **content : "<missing>";
}

/// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(Widen(dir + "\\*").c_str(), &found);
  // A directory that cannot be searched gives an empty list, not a failure.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = Narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The order of a directory search depends on the file system, so the names are sorted to make
  // them comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

/// Points USERPROFILE at a fresh directory for the duration of a test.
class ProfileDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 32768 characters hold the longest value an environment variable can have, with its
    // terminator.
    wchar_t old[32768];
    DWORD n = GetEnvironmentVariableW(L"USERPROFILE", old, 32768);
    // The length is 0 for an unset variable and for an empty one, so both are restored by removing
    // the variable.
    hadOld_ = n > 0;
    old_.assign(old, n);
    SetEnvironmentVariableW(L"USERPROFILE", Widen(home.Path()).c_str());
  }
  void TearDown() override { SetEnvironmentVariableW(L"USERPROFILE", hadOld_ ? old_.c_str() : nullptr); }

  // The framework builds a new fixture object for each test, so each gets its own directory. As a
  // member it outlives TearDown, which means USERPROFILE points back to the old place before the
  // directory is deleted.
  WinTempDir home;
  std::wstring old_;
  bool hadOld_ = false;
};

TEST(WindowsText, ConvertsBothWaysAndReplacesWhatIsNotUtf8) {
  EXPECT_EQ(Narrow(Widen("caf\u00e9 \u2713 \U0001F600")), "caf\u00e9 \u2713 \U0001F600");
  // U+1F600 lies outside the basic plane and takes two UTF-16 units, so this also checks surrogate
  // pairs.
  EXPECT_EQ(Widen("\u00e9\U0001F600"), std::wstring(L"\u00e9\U0001F600"));
  EXPECT_EQ(Widen("a\xff" "b"), std::wstring(L"a\uFFFDb"));
  // A high surrogate without its partner has no UTF-8 form and becomes the replacement character.
  EXPECT_EQ(Narrow(std::wstring(1, wchar_t(0xD800))), "\uFFFD");
  EXPECT_EQ(Widen(""), L"");
}

TEST(WindowsText, SystemMessagesReadAsOneLineWithoutFullStop) {
  std::string text = platform::SystemMessage(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_FALSE(text.ends_with(".")) << text;
  // The system has no text for this code, so the message falls back to the number in decimal:
  // 0x7FFFFFF0 is 2147483632.
  EXPECT_EQ(platform::SystemMessage(0x7FFFFFF0u), "error 2147483632");
}

TEST_F(ProfileDirTest, HomeIsTheUserProfileAndPathsUseBackslashes) {
  EXPECT_EQ(platform::HomeDir(), home.Path());
  EXPECT_EQ(ConfigDir(), home.Path() + "\\.vorn");
  EXPECT_EQ(ConfigPath(), home.Path() + "\\.vorn\\config");
  EXPECT_EQ(HistoryPath(), home.Path() + "\\.vorn\\history");
  // Removing the variable in the middle of the test is fine, because TearDown puts back the value
  // saved in SetUp.
  SetEnvironmentVariableW(L"USERPROFILE", nullptr);
  EXPECT_EQ(platform::HomeDir(), "");
  EXPECT_EQ(ConfigPath(), ".vorn\\config") << "no home: relative to the working directory";
}

TEST(WindowsPaths, JoinCleansLexically) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  const Case cases[] = {
      {"C:\\Users\\r\u00e9", ".vorn", "C:\\Users\\r\u00e9\\.vorn"},
      {"C:\\Users\\x\\", ".vorn", "C:\\Users\\x\\.vorn"},
      {"C:/Users//x/./y/..", "config", "C:\\Users\\x\\config"},
      {"C:\\", ".vorn", "C:\\.vorn"},
      {"\\\\server\\share\\home", ".vorn", "\\\\server\\share\\home\\.vorn"},
      {"", ".vorn", ".vorn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::JoinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
  }
}

TEST_F(ProfileDirTest, ConfigurationRoundTripInANonAsciiDirectory) {
  auto loaded = LoadConfig();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(GetFileAttributesW(Widen(ConfigDir()).c_str()), INVALID_FILE_ATTRIBUTES) << "loading creates nothing";
  Config config = *loaded;
  // The current profile is named before SetActive, which stores the new profile under that name.
  // The default profile therefore stays in the file with its initial values.
  config.CurrentProfile = "caf\u00e9\u2713";
  config.SetActive(Profile{"http://h\u00f6st/a?x=1&y=2", "t\u00f6k", "json"});
  ASSERT_TRUE(SaveConfig(config));
  EXPECT_EQ(readAll(ConfigPath()),
            "{\n"
            "  \"current_profile\": \"caf\u00e9\u2713\",\n"
            "  \"profiles\": {\n"
            "    \"caf\u00e9\u2713\": {\n"
            "      \"url\": \"http://h\u00f6st/a?x=1\\u0026y=2\",\n"
            "      \"token\": \"t\u00f6k\",\n"
            "      \"output\": \"json\"\n"
            "    },\n"
            "    \"default\": {\n"
            "      \"url\": \"" + DefaultAPIURL() + "\",\n"
            "      \"token\": \"\",\n"
            "      \"output\": \"table\"\n"
            "    }\n"
            "  }\n"
            "}");
  auto back = LoadConfig();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->CurrentProfile, "caf\u00e9\u2713");
  EXPECT_EQ(back->Active().URL, "http://h\u00f6st/a?x=1&y=2");
  EXPECT_EQ(namesIn(ConfigDir()), std::vector<std::string>{"config"}) << "no temporary file is left";
}

TEST(WindowsFiles, ReadMissingIsNothingAndADirectoryIsAnError) {
  WinTempDir dir;
  auto missing = platform::ReadFile(dir.Path() + "\\nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  // A missing parent directory is a different system error from a missing file, yet both must read
  // as nothing there.
  auto missingDir = platform::ReadFile(dir.Path() + "\\no\\such\\file");
  ASSERT_TRUE(missingDir);
  EXPECT_FALSE(missingDir->has_value());
  // A directory does exist, so it must give an error instead of passing for a missing file. The
  // message begins with the operation and the path.
  auto directory = platform::ReadFile(dir.Path());
  ASSERT_FALSE(directory);
  EXPECT_TRUE(directory.error().Text.starts_with("open " + dir.Path() + ": ")) << directory.error().Text;
}

TEST(WindowsFiles, MakeDirsCreatesParentsAndRefusesAFileInTheWay) {
  WinTempDir dir;
  std::string deep = dir.Path() + "\\a \u00e9\\b\\c";
  ASSERT_TRUE(platform::MakeDirs(deep));
  EXPECT_NE(GetFileAttributesW(Widen(deep).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(platform::MakeDirs(deep)) << "an existing directory is fine";
  ASSERT_TRUE(platform::WriteFileAtomic(dir.Path() + "\\file", "x"));
  auto blocked = platform::MakeDirs(dir.Path() + "\\file");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Text.starts_with("mkdir " + dir.Path() + "\\file: ")) << blocked.error().Text;
}

/// Holds a file open from another handle, as a second process would, for `hold`.
std::thread holdOpen(const std::string& path, std::chrono::milliseconds hold, DWORD share) {
  // The file is opened on the calling thread, so it is already held when this function returns;
  // the new thread only waits and closes the handle. The caller must join the thread, since
  // destroying a joinable std::thread ends the process.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  return std::thread([h, hold] {
    std::this_thread::sleep_for(hold);
    CloseHandle(h);
  });
}

TEST(WindowsFiles, ReplaceWaitsBrieflyForAReaderAndKeepsTheOldFileWhenItStays) {
  WinTempDir dir;
  std::string path = dir.Path() + "\\config";
  ASSERT_TRUE(platform::WriteFileAtomic(path, "old"));

  // The reader does not share delete access, so the file cannot be replaced while this handle is
  // open. The save has to keep trying for longer than the 300 ms of this reader, but give up
  // before the 4 seconds of the next one.
  std::thread briefly = holdOpen(path, std::chrono::milliseconds(300), FILE_SHARE_READ);
  EXPECT_TRUE(platform::WriteFileAtomic(path, "new"));
  briefly.join();
  EXPECT_EQ(readAll(path), "new");

  std::thread long_ = holdOpen(path, std::chrono::seconds(4), FILE_SHARE_READ);
  auto st = platform::WriteFileAtomic(path, "newer");
  // The join comes before the first ASSERT, which may leave the test: a thread still joinable at
  // that point would end the whole process.
  long_.join();
  ASSERT_FALSE(st);
  // The message names both sides of the rename, the temporary file first and then the target.
  EXPECT_TRUE(st.error().Text.starts_with("rename " + path + ".tmp-")) << st.error().Text;
  EXPECT_NE(st.error().Text.find(" " + path + ": "), std::string::npos) << st.error().Text;
  EXPECT_EQ(readAll(path), "new");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"config"}) << "no temporary file is left";
}

TEST(WindowsFiles, PrivateAccessListNamesOnlyTheCurrentUser) {
  platform::PrivateSecurity security;
  // The list for directories must meet the same conditions as the one for files.
  for (SECURITY_ATTRIBUTES* sa : {security.ForFile(), security.ForDirectory()}) {
    ASSERT_NE(sa, nullptr);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sa->lpSecurityDescriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the parent directory";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sa->lpSecurityDescriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    // With a single entry that allows full access and bears the user's own SID, nobody else is
    // granted anything by this list.
    ASSERT_EQ(dacl->AceCount, 1);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, FILE_ALL_ACCESS);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // The system places the TOKEN_USER structure and the SID it points to in the same buffer. A
    // SID takes at most 68 bytes, so 512 are ample, and the buffer must stay alive until the
    // comparison below.
    unsigned char buffer[512];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    CloseHandle(token);
    // The SID is stored inside the entry itself and begins at SidStart, so the address of that
    // field is the address of the SID.
    EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &ace->SidStart));
  }
}

TEST(WindowsFiles, SavedFileKeepsThePrivateListWhereTheFileSystemHasLists) {
  WinTempDir dir;
  std::string path = dir.Path() + "\\private";
  ASSERT_TRUE(platform::WriteFileAtomic(path, "secret"));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  // Both results are taken before the LocalFree, because the list lies inside the descriptor. A
  // file without any list gives -1, which cannot be mistaken for an empty list.
  bool kept = (control & SE_DACL_PROTECTED) != 0;
  int aces = dacl ? dacl->AceCount : -1;
  LocalFree(sd);
  if (!kept) GTEST_SKIP() << "this file system keeps no access lists (wine on a Unix file system)";
  EXPECT_EQ(aces, 1);
}

/// Whether the file's access list lets everybody read it.
bool everybodyMayRead(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // A list that cannot be read gives false, the same answer as a list without such an entry.
  if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  unsigned char everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  bool found = false;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    // Only allowing entries for Everyone itself count. Entries for other groups are passed over,
    // even if they would let many users read.
    if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(&ace->SidStart, everyone) && (ace->Mask & FILE_READ_DATA)) {
      found = true;
    }
  }
  LocalFree(sd);
  return found;
}

// The new content is what the old file was to its users: a list that lets others read stays
// so, and a read-only file is not replaced.
TEST(WindowsFiles, ASaveKeepsTheAccessListAndLeavesAReadOnlyFileAlone) {
  WinTempDir dir;
  std::string path = dir.Path() + "\\config";
  ASSERT_TRUE(platform::WriteFileAtomic(path, "old"));
  EXPECT_FALSE(everybodyMayRead(path));
  PSECURITY_DESCRIPTOR open = nullptr;
  // The list gives SYSTEM and the owner full access and Everyone read access.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;SY)(A;;FA;;;OW)(A;;FR;;;WD)",
                                                                   SDDL_REVISION_1, &open, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(open, &present, &dacl, &defaulted));
  ASSERT_EQ(SetNamedSecurityInfoW(Widen(path).data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The list passed to SetNamedSecurityInfoW points into this descriptor, so it can be freed only
  // after that call.
  LocalFree(open);
  ASSERT_TRUE(everybodyMayRead(path));
  ASSERT_TRUE(platform::WriteFileAtomic(path, "new"));
  EXPECT_EQ(readAll(path), "new");
  EXPECT_TRUE(everybodyMayRead(path)) << "the old file's list was lost";

  // From here the attribute alone stands in the way, as the access list has just let a save
  // through. The refusal must name the file itself, not a rename, and leave no temporary file.
  ASSERT_TRUE(SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_READONLY));
  auto st = platform::WriteFileAtomic(path, "newer");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text.starts_with("write " + path + ": ")) << st.error().Text;
  EXPECT_EQ(readAll(path), "new");
  EXPECT_EQ(namesIn(dir.Path()), std::vector<std::string>{"config"});
  SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}

/// Gives a file or directory the protected access list `dacl` (SDDL, "ME" standing for the
/// current user) and, unless empty, the owner `owner`; false when the system refuses.
bool setSecurity(const std::string& path, std::wstring dacl, const std::wstring& owner = L"") {
  const std::wstring me = platform::CurrentUserSid();
  // The search goes on from the start of the inserted SID. That cannot loop, because a SID in text
  // form holds S, digits and hyphens and so never contains ME.
  for (size_t at = dacl.find(L"ME"); at != std::wstring::npos; at = dacl.find(L"ME", at)) dacl.replace(at, 2, me);
  PSECURITY_DESCRIPTOR sd = nullptr;
  // P marks the list as protected from inheritance. With the owner BA the string begins O:BAD:P,
  // followed by the entries.
  std::wstring sddl = (owner.empty() ? L"" : L"O:" + owner) + L"D:P" + dacl;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL list = nullptr;
  PSID ownerSid = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &list, &defaulted);
  GetSecurityDescriptorOwner(sd, &ownerSid, &defaulted);
  // SetNamedSecurityInfoW receives the bare list, which does not carry the P flag, so protection
  // has to be requested here again. The owner is included only when one is given, since a process
  // may lack the right to change it.
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION |
                              (owner.empty() ? 0 : OWNER_SECURITY_INFORMATION);
  std::wstring wide = Widen(path);
  bool ok = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, what, ownerSid, nullptr, list, nullptr) == ERROR_SUCCESS;
  LocalFree(sd);
  return ok;
}

/// The rights the allowing entries of a path's access list give `who` (an SDDL alias: "WD" is
/// Everyone, "BU" the Users group), or nothing when it names no such entry.
std::optional<ACCESS_MASK> rightsOf(const std::string& path, const wchar_t* who) {
  PSECURITY_DESCRIPTOR known = nullptr;
  // The alias is turned into a SID by parsing it as the owner of a throwaway descriptor. The SID
  // points into that descriptor, which is why it is freed only at the very end.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW((std::wstring(L"O:") + who).c_str(), SDDL_REVISION_1,
                                                            &known, nullptr)) {
    return std::nullopt;
  }
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  GetSecurityDescriptorOwner(known, &sid, &defaulted);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::optional<ACCESS_MASK> rights;
  if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) == ERROR_SUCCESS) {
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
          EqualSid(&ace->SidStart, sid)) {
        // Several entries may name the same group, so their rights are combined. The result stays
        // without a value if no entry matches, which differs from an entry that grants no rights.
        rights = rights.value_or(0) | ace->Mask;
      }
    }
    LocalFree(sd);
  }
  LocalFree(known);
  return rights;
}

/// Why access lists cannot be judged in `dir`, or empty when they can. Wine on a file system
/// without extended attributes keeps a list as permission bits: entries for the owner, SYSTEM
/// and Everyone alone, and an entry letting Everyone read, once there, stays. `asGiven` asks
/// for lists kept as given (entries for any group); `closed` for a new file that shows no
/// entry for Everyone.
std::string whyNoLists(const std::string& dir, bool asGiven = false, bool closed = false) {
  // The file system is judged by trial: a probe file is given several lists, and each is read back
  // to see whether it was kept.
  const std::string probe = dir + "\\probe";
  if (!platform::WriteFileAtomic(probe, "")) return "cannot write a file in " + dir;
  // This must be read before the first setSecurity call, since the lists set below give Everyone
  // an entry that some systems never drop again.
  const bool startsClosed = !rightsOf(probe, L"WD");
  // READ_CONTROL is all that is needed to read the access list of the open file.
  HANDLE h = CreateFileW(Widen(probe).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  const bool judged = h != INVALID_HANDLE_VALUE && platform::ReadOthersAccess(h).has_value();
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // Everyone's write right must appear when set and vanish when replaced by read. The two defaults
  // make a missing entry fail either check: 0 has no write bit in the first, and FILE_WRITE_DATA
  // has it in the second.
  const bool everyone = setSecurity(probe, L"(A;;FA;;;ME)(A;;FW;;;WD)") &&
                        (rightsOf(probe, L"WD").value_or(0) & FILE_WRITE_DATA) &&
                        setSecurity(probe, L"(A;;FA;;;ME)(A;;FR;;;WD)") &&
                        !(rightsOf(probe, L"WD").value_or(FILE_WRITE_DATA) & FILE_WRITE_DATA);
  // The step before leaves Everyone with read access, so this also checks that a list naming only
  // the user really removes that entry.
  const bool groups = setSecurity(probe, L"(A;;FA;;;ME)(A;;FR;;;BU)") && rightsOf(probe, L"BU") &&
                      setSecurity(probe, L"(A;;FA;;;ME)") && !rightsOf(probe, L"WD");
  DeleteFileW(Widen(probe).c_str());
  // The general reasons come first and apply to every caller. The two stricter ones are reported
  // only to a test that asked for them.
  if (!judged) return "the file system here reports no access lists (no FILE_PERSISTENT_ACLS)";
  if (!everyone) return "the file system here does not keep an entry that lets Everyone write";
  if (closed && !startsClosed) return "a new private file here still shows an entry for Everyone";
  if (asGiven && !groups) {
    return "the file system here keeps entries for the owner, SYSTEM and Everyone alone, and Everyone's read "
           "for good (wine keeps a list as permission bits where the file system has no extended attributes)";
  }
  return "";
}

/// A state file or folder given an access list, and the icacls arguments its refusal names
/// (empty: trusted).
struct TrustCase {
  // A reference, not a copy: the string must outlive the table, as the local paths of the tests
  // do.
  const std::string& path;
  const wchar_t* dacl;
  std::string fix;
};

void expectJudged(const std::vector<TrustCase>& cases) {
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.path + " " + Narrow(c.dacl));
    // Each row replaces the whole list, so rows for the same path do not affect one another.
    ASSERT_TRUE(setSecurity(c.path, c.dacl));
    auto st = platform::CheckTrusted(c.path);
    if (c.fix.empty()) {
      EXPECT_TRUE(st) << st.error().Text;
    } else {
      ASSERT_FALSE(st);
      // The full text is compared because the user is meant to run the command in it as printed.
      // icacls takes a SID after an asterisk, which works whatever the group is called in the
      // system's language.
      EXPECT_EQ(st.error().Text,
                c.path + " may be changed by others; make it yours alone with: icacls \"" + c.path + "\" " + c.fix);
    }
  }
}

// A state file or folder that others may change is refused with the exact command that takes
// their rights away; reading alone is no reason, nor the user's and the system's entries.
TEST(WindowsFiles, StateFilesEveryoneMayChangeAreRefusedWithTheFix) {
  WinTempDir dir;
  if (std::string why = whyNoLists(dir.Path()); !why.empty()) GTEST_SKIP() << why;
  const std::string file = dir.Path() + "\\config";
  const std::string folder = dir.Path() + "\\.vorn";
  ASSERT_TRUE(platform::WriteFileAtomic(file, "{}"));
  ASSERT_TRUE(platform::MakeDirs(folder));
  // FA is full access, FR read and FW write; SY is SYSTEM and WD is Everyone, whose SID is
  // S-1-1-0. OICI passes an entry on to files and folders made inside.
  expectJudged({
      {file, L"(A;;FA;;;ME)", ""},
      {file, L"(A;;FA;;;ME)(A;;FA;;;SY)", ""},
      {file, L"(A;;FA;;;ME)(A;;FR;;;WD)", ""},
      {file, L"(A;;FA;;;ME)(A;;FW;;;WD)", "/remove:g *S-1-1-0"},
      {folder, L"(A;OICI;FA;;;ME)", ""},
      {folder, L"(A;OICI;FA;;;ME)(A;OICI;FW;;;WD)", "/remove:g *S-1-1-0"},
  });
  // A path that does not exist is accepted, so a first start without any state files is not
  // refused.
  EXPECT_TRUE(platform::CheckTrusted(dir.Path() + "\\missing"));
}

// Where lists are kept as given: every group but Administrators counts, generic and delete
// rights too, and each is named once; entries only for what is made inside do not count; an
// owner other than the user, SYSTEM or Administrators is refused.
TEST(WindowsFiles, StateFilesOtherGroupsOrOwnersControlAreRefused) {
  WinTempDir dir;
  // This test needs both stricter guarantees: entries for any group kept as given, and new files
  // without an entry for Everyone.
  if (std::string why = whyNoLists(dir.Path(), true, true); !why.empty()) GTEST_SKIP() << why;
  const std::string file = dir.Path() + "\\config";
  const std::string folder = dir.Path() + "\\.vorn";
  ASSERT_TRUE(platform::WriteFileAtomic(file, "{}"));
  ASSERT_TRUE(platform::MakeDirs(folder));
  // BA is Administrators, BU is Users (S-1-5-32-545) and AU is Authenticated Users (S-1-5-11). In
  // the third row WD stands in the rights field, where it means changing the access list and not
  // Everyone. Users has two entries there but is named once, ahead of AU, which may only delete.
  // IO makes an entry count only for what is created inside, so the folder itself passes.
  expectJudged({
      {file, L"(A;;FA;;;ME)(A;;FA;;;SY)(A;;FA;;;BA)", ""},
      {file, L"(A;;FA;;;ME)(A;;FR;;;BU)(A;;FX;;;AU)", ""},
      {file, L"(A;;FA;;;ME)(A;;GA;;;BU)(A;;SD;;;AU)(A;;WD;;;BU)", "/remove:g *S-1-5-32-545 *S-1-5-11"},
      {folder, L"(A;OICI;FA;;;ME)(A;OICIIO;FA;;;BU)", ""},
      {folder, L"(A;OICI;FA;;;ME)(A;;0x40;;;BU)", "/remove:g *S-1-5-32-545"},  // may delete what is inside
  });
  // The file's last list let other groups in. It is reset so that the owner alone decides the
  // checks below.
  ASSERT_TRUE(setSecurity(file, L"(A;;FA;;;ME)"));
  // Giving a file to another owner usually needs a privilege, so a refusal here skips the rest
  // instead of failing. The file goes to Administrators, who are accepted, and the folder to
  // Users, who are not.
  if (!setSecurity(file, L"(A;;FA;;;ME)", L"BA") || !setSecurity(folder, L"(A;OICI;FA;;;ME)", L"BU")) {
    GTEST_SKIP() << "this process may not give a file to another owner";
  }
  EXPECT_TRUE(platform::CheckTrusted(file));
  auto st = platform::CheckTrusted(folder);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text.starts_with(folder + " belongs to another user (")) << st.error().Text;
  EXPECT_TRUE(st.error().Text.ends_with("), who could change it; move it away, or make it yours")) << st.error().Text;
}

// A config others may change is refused before it is read; once they may only read, it loads.
TEST_F(ProfileDirTest, AConfigOthersMayChangeIsNotLoaded) {
  if (std::string why = whyNoLists(home.Path()); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(SaveConfig(DefaultConfig()));
  ASSERT_TRUE(setSecurity(ConfigPath(), L"(A;;FA;;;ME)(A;;FW;;;WD)"));
  auto loaded = LoadConfig();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().Text.starts_with(ConfigPath() + " may be changed by others; ")) << loaded.error().Text;
  // Only the access list changes between the two loads, not the content, so the first refusal can
  // come from nothing but the list.
  ASSERT_TRUE(setSecurity(ConfigPath(), L"(A;;FA;;;ME)(A;;FR;;;WD)"));
  EXPECT_TRUE(LoadConfig());
}

// A save of a token's file leaves nobody else a way in: a list that lets Everyone read is
// replaced by the user's own, and the user is told. Without a token the list stays, and a list
// closed to others stays without a word.
TEST_F(ProfileDirTest, ASaveOfATokenGivesTheFileThePrivateListAndSaysSo) {
  if (std::string why = whyNoLists(home.Path(), false, true); !why.empty()) GTEST_SKIP() << why;
  const std::string notice = ConfigPath() +
                             " holds a token: others may no longer read it, nor anyone but you change it; "
                             "its access list now names you alone";
  // The first row has a token and a list open to readers, so the list is replaced and the notice
  // given. The second lacks the token and the third lacks the open list, and either is enough to
  // leave things as they are.
  struct Case {
    const wchar_t* dacl;
    bool token;
    bool toldAndClosed;
  } cases[] = {
      {L"(A;;FA;;;ME)(A;;FR;;;WD)", true, true},
      {L"(A;;FA;;;ME)(A;;FR;;;WD)", false, false},
      {L"(A;;FA;;;ME)(A;;FA;;;SY)", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.dacl) + (c.token ? " with a token" : " without a token"));
    Config config = DefaultConfig();
    config.SetActive(Profile{DefaultAPIURL(), c.token ? "tok" : "", "table"});
    // The first save makes sure the file exists, so that the list set next belongs to the file
    // that the second save replaces.
    ASSERT_TRUE(SaveConfig(config));
    ASSERT_TRUE(setSecurity(ConfigPath(), c.dacl));
    const bool openBefore = rightsOf(ConfigPath(), L"WD").has_value();
    auto said = SaveConfig(config);
    ASSERT_TRUE(said) << said.error().Text;
    // A successful save returns the text to tell the user, which is empty when there is nothing to
    // say.
    EXPECT_EQ(*said, c.toldAndClosed ? notice : "");
    // Everyone's entry must be gone in the first row, still there in the second, and absent before
    // and after in the third.
    EXPECT_EQ(rightsOf(ConfigPath(), L"WD").has_value(), openBefore && !c.toldAndClosed);
    EXPECT_EQ(readAll(ConfigPath()), EncodeConfig(config));
  }
}

TEST(WindowsFiles, TwoAppendersShareTheFileAndTheLockedFileCanBeCutAndReplaced) {
  WinTempDir dir;
  std::string path = dir.Path() + "\\history";
  // Two independent handles in one process stand in for two shells that use the same file.
  auto first = platform::AppendFile::Open(path);
  auto second = platform::AppendFile::Open(path);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->Append("one\n"));
  EXPECT_TRUE(second->Append("two\n"));
  EXPECT_TRUE(first->Append("three\n"));
  EXPECT_EQ(readAll(path), "one\ntwo\nthree\n");
  std::string head;
  ASSERT_TRUE(second->WithLock([&](platform::AppendFile::Locked& locked) {
    // The three lines take 4, 4 and 6 bytes, 14 in all. Reading 4 bytes at offset 4 gives the
    // second line, and cutting at 4 leaves only the first.
    EXPECT_EQ(locked.Size(), 14u);
    EXPECT_TRUE(locked.Read(4, 4, head));
    EXPECT_TRUE(locked.Truncate(4));
  }));
  EXPECT_EQ(head, "two\n");
  // The first handle last wrote at the old end, byte 14. Its next line must follow the new end at
  // byte 4, with no gap in between.
  EXPECT_TRUE(first->Append("four\n"));
  EXPECT_EQ(readAll(path), "one\nfour\n");
  ASSERT_TRUE(first->WithLock([](platform::AppendFile::Locked& locked) { EXPECT_TRUE(locked.Replace("new\n")); }));
  // The second handle was opened before the content was replaced, yet its line must land in the
  // new file.
  EXPECT_TRUE(second->Append("after\n"));
  EXPECT_EQ(readAll(path), "new\nafter\n");
  // The lock is a file of its own beside the history, and it stays after use.
  EXPECT_EQ(namesIn(dir.Path()), (std::vector<std::string>{"history", "history.lock"}));
}

TEST(WindowsFiles, LeftoverTemporariesOfADeadSaveAreRemovedAndNothingElse) {
  WinTempDir dir;
  std::string path = dir.Path() + "\\config";
  // Made as a save makes its temporaries: private to the user.
  platform::PrivateSecurity security;
  // The handle is returned open, and whoever calls this must close it. An open handle marks a
  // temporary file whose save is still running.
  auto make = [&](const std::string& name) {
    return CreateFileW(Widen(dir.Path() + "\\" + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       security.ForFile(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE dead = make("config.tmp-Abc123");
  ASSERT_NE(dead, INVALID_HANDLE_VALUE);
  CloseHandle(dead);
  HANDLE alive = make("config.tmp-Xyz789");
  ASSERT_NE(alive, INVALID_HANDLE_VALUE);
  // The suffix has seven characters, while the removed Abc123 has six. The backup, ro0001 and
  // linked names below have six as well, so their names alone would not spare them.
  HANDLE other = make("config.tmp-toolong");
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  CloseHandle(other);
  // Files that bear such a name but are none of a save's: one others may read (a copy the user
  // made), a read-only one, and another name of a file kept elsewhere.
  HANDLE shared = CreateFileW(Widen(dir.Path() + "\\config.tmp-backup").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  CloseHandle(shared);
  HANDLE readOnly = make("config.tmp-ro0001");
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  CloseHandle(readOnly);
  ASSERT_TRUE(SetFileAttributesW(Widen(dir.Path() + "\\config.tmp-ro0001").c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE kept = make("kept");
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  CloseHandle(kept);
  // Both names now refer to one file, so config.tmp-linked has a link count of two, unlike a
  // temporary file that a save has made.
  ASSERT_TRUE(CreateHardLinkW(Widen(dir.Path() + "\\config.tmp-linked").c_str(), Widen(dir.Path() + "\\kept").c_str(),
                              nullptr));

  // The save itself does the cleaning. Of all the files made above, only config.tmp-Abc123 may be
  // missing afterwards.
  ASSERT_TRUE(platform::WriteFileAtomic(path, "saved"));
  EXPECT_EQ(namesIn(dir.Path()), (std::vector<std::string>{"config", "config.tmp-Xyz789", "config.tmp-backup",
                                                            "config.tmp-linked", "config.tmp-ro0001",
                                                            "config.tmp-toolong", "kept"}));
  // This handle has to stay open until the names have been listed; closed earlier, the file would
  // look like one left by a dead save.
  CloseHandle(alive);
  EXPECT_EQ(readAll(path), "saved");
  SetFileAttributesW(Widen(dir.Path() + "\\config.tmp-ro0001").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(WindowsFiles, HistoryKeepsItsRulesWhileASecondShellHoldsTheFile) {
  WinTempDir dir;
  std::string path = dir.Path() + "\\history";
  std::string text;
  for (int i = 0; i < 600; ++i) text += "cmd " + std::to_string(i) + "\n";
  // The last line has no line feed, as if a write had been cut off, and must not become an entry.
  text += "torn";
  ASSERT_TRUE(platform::WriteFileAtomic(path, text));
  // Opened before History trims the file, so this handle must still reach the right file after the
  // trimming.
  auto otherShell = platform::AppendFile::Open(path);
  ASSERT_TRUE(otherShell);

  History history(path);
  // Of the 600 complete lines the newest kLimit are kept. The first being cmd 100 and the last cmd
  // 599 makes that 500 entries.
  ASSERT_EQ(history.Entries().size(), History::kLimit);
  EXPECT_EQ(history.Entries().front(), "cmd 100");
  EXPECT_EQ(history.Entries().back(), "cmd 599");
  ASSERT_TRUE(history.Persistent());
  EXPECT_TRUE(history.Add("mine caf\u00e9"));
  // A line that carries a password is turned down, and the check at the end makes sure that it did
  // not reach the file either.
  EXPECT_FALSE(history.Add("login password=x"));
  // The other shell appends while this history is still open. Its line must survive Close, so
  // closing may not write back only what this shell knows.
  EXPECT_TRUE(otherShell->Append("theirs\n"));
  history.Close();

  std::string after = readAll(path);
  EXPECT_TRUE(after.ends_with("cmd 599\nmine caf\u00e9\ntheirs\n")) << after.substr(after.size() - 60);
  EXPECT_TRUE(after.starts_with("cmd 100\ncmd 101\n")) << "trimmed to the newest entries at start-up";
  EXPECT_EQ(after.find("password"), std::string::npos);
}

TEST(WindowsConsole, PipesFilesAndTheNulDeviceAreNoConsole) {
  HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  // NUL is a character device, as a console is, so the type of the handle alone does not tell them
  // apart.
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  for (HANDLE h : {nul, writeEnd, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr)}) {
    SetStdHandle(STD_OUTPUT_HANDLE, h);
    EXPECT_FALSE(platform::StdoutIsConsole());
  }
  // The original handle is restored before the others are closed, so that standard output never
  // refers to a closed handle. The loop uses EXPECT, which does not leave the test early and skip
  // this step.
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(nul);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
}

TEST(WindowsConsole, PasswordNeedsAConsoleAndStillShowsThePrompt) {
  HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  // Nothing is ever written to the pipe and its write end stays open, so an attempt to read from
  // it would block. ReadPassword has to refuse before reading.
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
  int prompts = 0;
  auto typed = platform::ReadPassword([&] { ++prompts; });
  // Standard input is restored before the results are checked, so a failed check cannot leave the
  // pipe in place for later tests.
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  EXPECT_FALSE(typed);
  EXPECT_EQ(prompts, 1);
}

TEST(WindowsLibrary, LoadsFromTheSystemDirectoryOnly) {
  auto kernel = platform::Library::Open("kernel32.dll");
  ASSERT_TRUE(kernel) << kernel.error().Text;
  // The pointer takes its type from the declaration in the Windows headers, so Resolve fills in a
  // function pointer with the right signature.
  decltype(&GetTickCount) tick = nullptr;
  EXPECT_TRUE((*kernel)->Resolve("GetTickCount", tick));
  EXPECT_EQ((*kernel)->Symbol("NoSuchFunction"), nullptr);
  // A library that is not found gives an error with its name in the text, not a null handle.
  auto missing = platform::Library::Open("vorn-no-such-library.dll");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Text.starts_with("cannot load vorn-no-such-library.dll: ")) << missing.error().Text;
}

}  // namespace
}  // namespace vorn
