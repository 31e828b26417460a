// Files and directories only their owner may open: the Windows form of permission bits 0600
// and 0700. For *_win32.cpp files only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

/// A protected access list (nothing inherited from the parent) with one entry: full access
/// for the current user. File systems without access lists (FAT) ignore it.
class PrivateSecurity {
 public:
  PrivateSecurity();
  ~PrivateSecurity();
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  /// For CreateFileW; nullptr (the default security) when the user could not be found.
  SECURITY_ATTRIBUTES* ForFile() { return file_.lpSecurityDescriptor ? &file_ : nullptr; }
  /// For CreateDirectoryW: files and directories made inside inherit the entry.
  SECURITY_ATTRIBUTES* ForDirectory() { return directory_.lpSecurityDescriptor ? &directory_ : nullptr; }

 private:
  SECURITY_ATTRIBUTES file_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  SECURITY_ATTRIBUTES directory_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

/// Whether an open file (opened with READ_CONTROL) is the current user's and lets nobody else
/// in: its owner is the user and each entry of its access list allows the user or the system
/// alone. Where the file system keeps no lists, the system's stand-in for them is judged.
bool IsPrivateToUser(HANDLE file);

/// Gives an open file (opened with WRITE_DAC) the access list of the file at `from`, inherited
/// entries and protection included; false when either step fails.
bool CopyAccessList(const std::wstring& from, HANDLE to);

/// What an open file or directory (opened with READ_CONTROL) lets anyone but the current user,
/// the system and the Administrators group do, as its owner and access list say.
struct OthersAccess {
  std::wstring Owner;       ///< an owner other than those three, by name or SID; empty otherwise
  bool MayRead = false;     ///< someone else may read the content
  bool MayChange = false;   ///< someone else may write, delete, or change the list or the owner
  bool NoList = false;      ///< the file has no access list at all: everybody may do everything
  bool Inherited = false;   ///< an entry that lets others change it comes from the parent
  std::vector<std::wstring> Changers;  ///< SIDs ("S-1-1-0") of the entries that let others change it
};

/// Nothing where the file system keeps no access lists (FAT) or the security cannot be read.
std::optional<OthersAccess> ReadOthersAccess(HANDLE file);

/// The current user's security identifier as text ("S-1-5-21-..."), or empty.
std::wstring CurrentUserSid();

}  // namespace vorn::platform
