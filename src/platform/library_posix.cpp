#include <dlfcn.h>

#include "platform/library.h"

namespace vorn::platform {

Result<std::unique_ptr<Library>> Library::Open(const std::string& name) {
  void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Fail(why ? why : "cannot load " + name);
  }
  return std::unique_ptr<Library>(new Library(handle));
}

// The libraries stay loaded until the process ends: their code may still run from handlers
// registered with the C runtime (libcurl's global clean-up, for one).
Library::~Library() = default;

void* Library::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace vorn::platform
