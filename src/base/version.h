// The program's version, set once in CMakeLists.txt (project VERSION) for the binary, the
// manual page and the packages alike.
#pragma once

#include <string_view>

#ifndef VORN_VERSION
#error "VORN_VERSION is set by the build (CMakeLists.txt)"
#endif

namespace vorn {

inline constexpr std::string_view kVersion = VORN_VERSION;

}  // namespace vorn
