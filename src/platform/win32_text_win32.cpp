/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into UTF-8 messages, which
 * pass through Narrow on their way out.
 */
#include <windows.h>

#include "platform/win32_text.h"

namespace vorn::platform {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  // The first call measures, the second fills. Empty text returns earlier because the API rejects
  // a length of 0. As the length is explicit, no terminator is counted: the two bytes of "é" give
  // n = 1.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                      nullptr, nullptr);
  return narrow;
}

std::string SystemMessage(std::uint32_t code, const wchar_t* module) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // Finds only a DLL that is already loaded and takes no reference to it. Otherwise the system's
  // table alone is searched.
  HMODULE handle = module ? GetModuleHandleW(module) : nullptr;
  if (handle) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(flags, handle, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n > 0 && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  // Line breaks must go first to expose the full stop: "Access is denied.\r\n" becomes "Access is
  // denied".
  if (!text.empty() && text.back() == L'.') text.pop_back();
  if (text.empty()) return "error " + std::to_string(code);
  return Narrow(text);
}

}  // namespace vorn::platform
