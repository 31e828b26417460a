// Text at the Windows API boundary: the program speaks UTF-8, the wide Windows functions
// UTF-16. For *_win32.cpp files only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::platform {

/// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view text);
/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view text);

/// The system's message for a Windows error code, in UTF-8, without the line break and the
/// full stop it ends with. `module` names a DLL whose message table holds the code
/// ("winhttp.dll"); nullptr for the system's own codes.
std::string SystemMessage(std::uint32_t code, const wchar_t* module = nullptr);

}  // namespace vorn::platform
