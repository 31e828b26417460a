// What a run of vorn printed and how it ended: by the binary (child_process.h) or in this
// process (in_process.h).
#pragma once

#include <string>

namespace vorn::test {

struct ProcessResult {
  std::string Out;
  std::string Err;
  int Status = -1;  ///< exit status, or 128 + signal number
};

}  // namespace vorn::test
