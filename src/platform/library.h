// Shared libraries opened while the program runs, so that commands that never need one (the
// HTTP library for a request, the line editor for the shell) never pay for loading it.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace vorn::platform {

class Library {
 public:
  /// Opens a library by its file name ("libcurl.so.4"); the error says why it could not be.
  static Result<std::unique_ptr<Library>> Open(const std::string& name);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  /// The address of an exported symbol, or nullptr.
  void* Symbol(const char* name) const;

  /// Resolves a function into `fn`; false when the library lacks it.
  template <class Fn>
  bool Resolve(const char* name, Fn& fn) const {
    fn = reinterpret_cast<Fn>(Symbol(name));
    return fn != nullptr;
  }

 private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace vorn::platform
