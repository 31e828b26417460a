// One entry point per fuzz target. Built with libFuzzer (VORN_LIBFUZZER) it is the engine's
// LLVMFuzzerTestOneInput; otherwise a named function, so every target links into the one
// regression runner that replays the committed corpora.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#ifdef VORN_LIBFUZZER
#define VORN_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define VORN_FUZZ_TARGET(name) int VornFuzz_##name(const uint8_t* data, size_t size)
#endif

/// A property every input must keep; a broken one aborts, which both libFuzzer and the
/// regression runner report as a failure of that input.
#define VORN_FUZZ_CHECK(cond)                                                       \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace vorn::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace vorn::fuzz
