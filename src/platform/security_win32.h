// Files and directories only their owner may open: the Windows form of permission bits 0600
// and 0700. For *_win32.cpp files only.
#pragma once

#include <windows.h>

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

}  // namespace vorn::platform
