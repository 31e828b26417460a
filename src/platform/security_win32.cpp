#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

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
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

/// The current user's security identifier as text ("S-1-5-21-..."), or empty.
std::wstring currentUserSid() {
  std::vector<unsigned char> user = currentUser();
  std::wstring text;
  wchar_t* sid = nullptr;
  if (!user.empty() && ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  return text;
}

void* descriptor(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    return nullptr;
  }
  return sd;
}

}  // namespace

bool IsPrivateToUser(HANDLE file) {
  std::vector<unsigned char> user = currentUser();
  if (user.empty()) return false;
  PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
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
      isPrivate = header->AceType == ACCESS_DENIED_ACE_TYPE;
    }
  }
  LocalFree(sd);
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
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
    ok = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  }
  LocalFree(sd);
  return ok;
}

PrivateSecurity::PrivateSecurity() {
  std::wstring sid = currentUserSid();
  if (sid.empty()) return;
  // "D:P": a protected list; "FA": all access; "OICI": inherited by files and directories.
  file_.lpSecurityDescriptor = descriptor(L"D:P(A;;FA;;;" + sid + L")");
  directory_.lpSecurityDescriptor = descriptor(L"D:P(A;OICI;FA;;;" + sid + L")");
}

PrivateSecurity::~PrivateSecurity() {
  if (file_.lpSecurityDescriptor) LocalFree(file_.lpSecurityDescriptor);
  if (directory_.lpSecurityDescriptor) LocalFree(directory_.lpSecurityDescriptor);
}

}  // namespace vorn::platform
