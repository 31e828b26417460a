// The reply envelope's pagination block, shared by the client and the renderers.
#pragma once

#include <cstdint>

namespace vorn {

/// Pagination block of a list reply (`meta`).
struct APIMeta {
  int64_t CurrentPage = 0;
  int64_t PerPage = 0;
  int64_t Total = 0;
  int64_t LastPage = 0;
};

}  // namespace vorn
