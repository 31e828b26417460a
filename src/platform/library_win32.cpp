#include <windows.h>

#include "platform/library.h"
#include "platform/win32_text.h"

namespace vorn::platform {

Result<std::unique_ptr<Library>> Library::Open(const std::string& name) {
  // Only from the system directory: a DLL of that name beside the program or in the current
  // directory must never be loaded in its place.
  HMODULE handle = LoadLibraryExW(Widen(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!handle) return Fail("cannot load " + name + ": " + SystemMessage(GetLastError()));
  return std::unique_ptr<Library>(new Library(reinterpret_cast<void*>(handle)));
}

// As on other platforms, the library stays loaded until the process ends.
Library::~Library() = default;

void* Library::Symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace vorn::platform
