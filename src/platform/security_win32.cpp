/*
 * Reads, judges and sets the owner and access list of files through the Windows security API.
 * ReadOthersAccess and IsPrivateToUser both load a file's security into a FileSecurity, then walk
 * the list entry by entry and compare each SID with the current user's. The first reports what
 * other accounts may do, the second gives a strict yes or no. PrivateSecurity goes the other way
 * and builds descriptors for new files and directories from the user's SID as text. What Windows
 * allocates along the way is released with LocalFree.
 */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/security_win32.h"

namespace vorn::platform {

namespace {

/// The current user's token information (a TOKEN_USER), or empty.
std::vector<unsigned char> currentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // This call is meant to fail: with no buffer it only reports the size needed. The SID follows
  // the TOKEN_USER in the same buffer and is pointed to from there, so a PSID taken from it is
  // valid only while the vector lives.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

std::wstring sidText(PSID sid) {
  std::wstring text;
  wchar_t* chars = nullptr;
  if (ConvertSidToStringSidW(sid, &chars)) {
    text = chars;
    LocalFree(chars);
  }
  return text;
}

// A SID that cannot be built counts as no match.
bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  unsigned char known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

/// "DOMAIN\name" of an account, or its SID where the name cannot be found.
std::wstring accountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use{};
  // The lookup also fails when a name does not fit in 256 characters, and the SID text then stands
  // in. On success domainSize no longer counts the terminator, so 0 means the account has no
  // domain.
  if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return sidText(sid);
  return domainSize > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
}

// Builds a security descriptor from its SDDL text. The caller owns the result and frees it with
// LocalFree; nullptr means the text could not be converted.
void* descriptor(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    return nullptr;
  }
  return sd;
}

/// A file's owner and access list, beside the current user's identity.
class FileSecurity {
 public:
  // owner_ and dacl_ point into the block sd_ owns, so a copy would free that block twice.
  FileSecurity(const FileSecurity&) = delete;
  FileSecurity& operator=(const FileSecurity&) = delete;
  explicit FileSecurity(HANDLE file) : user_(currentUser()) {
    // A null sd_ is the one sign of failure, whether the user or the file's security could not be
    // read. Check Read() before Me(), which dereferences the user's buffer.
    if (user_.empty() || GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner_, nullptr, &dacl_, nullptr, &sd_) != ERROR_SUCCESS) {
      sd_ = nullptr;
    }
  }
  ~FileSecurity() { LocalFree(sd_); }
  /// Whether both were read.
  bool Read() const { return sd_ != nullptr; }
  PSID Me() { return reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid; }
  PSID Owner() const { return owner_; }
  /// Nothing: no list at all, which lets everybody in.
  PACL Dacl() const { return dacl_; }

 private:
  std::vector<unsigned char> user_;
  PSID owner_ = nullptr;
  PACL dacl_ = nullptr;
  PSECURITY_DESCRIPTOR sd_ = nullptr;
};

}  // namespace

std::wstring CurrentUserSid() {
  std::vector<unsigned char> user = currentUser();
  return user.empty() ? std::wstring() : sidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

std::optional<OthersAccess> ReadOthersAccess(HANDLE file) {
  DWORD flags = 0;
  // Volumes that store no access lists are turned away here, before made-up security could be
  // taken for the file's own.
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
      !(flags & FILE_PERSISTENT_ACLS)) {
    return std::nullopt;
  }
  FileSecurity security(file);
  if (!security.Read()) return std::nullopt;
  PSID me = security.Me();
  PSID owner = security.Owner();
  PACL dacl = security.Dacl();
  // Administrators and the system may change any file anyway, as root may on Linux.
  auto trusted = [me](PSID sid) {
    return EqualSid(sid, me) || isWellKnown(sid, WinLocalSystemSid) || isWellKnown(sid, WinBuiltinAdministratorsSid);
  };
  OthersAccess access;
  const bool ownerTrusted = owner && trusted(owner);
  // A foreign owner is reported by name only; MayRead and MayChange come from the list alone.
  if (owner && !ownerTrusted) access.Owner = accountName(owner);
  constexpr ACCESS_MASK kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                  FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER;
  GENERIC_MAPPING generic{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  // A missing list and an empty one are opposites: nullptr sets all three flags, while a list with
  // no entries leaves them false because the loop never runs.
  access.NoList = access.MayRead = access.MayChange = dacl == nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    // Entries only for what is made inside do not apply; denials only take rights away.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);  // the callback form starts alike
    PSID sid = &ace->SidStart;
    // The owner rights SID stands for whoever owns the file, so it is passed over only when that
    // owner is one of the trusted accounts.
    if (trusted(sid) || (ownerTrusted && isWellKnown(sid, WinCreatorOwnerRightsSid))) continue;
    DWORD mask = ace->Mask;
    // Entries may carry generic rights, which share no bits with the file rights tested below.
    // Mapping turns GENERIC_WRITE into FILE_GENERIC_WRITE, for example, whose FILE_WRITE_DATA bit
    // kChange then finds.
    MapGenericMask(&mask, &generic);
    access.MayRead = access.MayRead || (mask & FILE_READ_DATA);
    if (mask & kChange) {
      access.MayChange = true;
      // One inherited entry among those that allow changes is enough to set this.
      access.Inherited = access.Inherited || (header->AceFlags & INHERITED_ACE);
      std::wstring text = sidText(sid);
      // The same account can have several entries, such as an explicit and an inherited one; it is
      // listed once.
      if (std::find(access.Changers.begin(), access.Changers.end(), text) == access.Changers.end()) {
        access.Changers.push_back(text);
      }
    }
  }
  return access;
}

// Stricter than ReadOthersAccess: an entry that allows the Administrators group makes the answer
// false, and so does one that only applies to children. Any failure on the way also answers false.
bool IsPrivateToUser(HANDLE file) {
  FileSecurity security(file);
  if (!security.Read()) return false;
  PSID me = security.Me();
  PSID owner = security.Owner();
  PACL dacl = security.Dacl();
  unsigned char systemSid[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemSid;
  // No list at all lets everybody in.
  bool isPrivate = owner && EqualSid(owner, me) && dacl &&
                   CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize);
  for (DWORD i = 0; isPrivate && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) {
      isPrivate = false;
    } else if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
      isPrivate = EqualSid(sid, me) || EqualSid(sid, systemSid);
    } else {
      // Denials only take rights away and may stay. Every other type, callback entries that allow
      // access included, counts as not private.
      isPrivate = header->AceType == ACCESS_DENIED_ACE_TYPE;
    }
  }
  return isPrivate;
}

bool CopyAccessList(const std::wstring& from, HANDLE to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool ok = GetSecurityDescriptorControl(sd, &control, &revision);
  if (ok) {
    // Protection is not part of the list itself, so it is passed as a separate flag. A protected
    // source keeps the target from taking entries from its parent; an unprotected one lets them
    // through.
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
    ok = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  }
  // dacl points into sd, so this must come after SetSecurityInfo has used it.
  LocalFree(sd);
  return ok;
}

// Without a SID both descriptors stay null, and ForFile and ForDirectory then return nullptr.
PrivateSecurity::PrivateSecurity() {
  std::wstring sid = CurrentUserSid();
  if (sid.empty()) return;
  // "D:P": a protected list; "FA": all access; "OICI": inherited by files and directories.
  file_.lpSecurityDescriptor = descriptor(L"D:P(A;;FA;;;" + sid + L")");
  directory_.lpSecurityDescriptor = descriptor(L"D:P(A;OICI;FA;;;" + sid + L")");
}

// The attributes handed out point at these descriptors, so the object must outlive the create call
// that uses them.
PrivateSecurity::~PrivateSecurity() {
  if (file_.lpSecurityDescriptor) LocalFree(file_.lpSecurityDescriptor);
  if (directory_.lpSecurityDescriptor) LocalFree(directory_.lpSecurityDescriptor);
}

}  // namespace vorn::platform
