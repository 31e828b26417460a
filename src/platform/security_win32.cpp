#include <windows.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/security_win32.h"

namespace vorn::platform {

namespace {

/// The current user's security identifier as text ("S-1-5-21-..."), or empty.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring text;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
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
