// The sandbox API without HTTP: a request in, a status and JSON body out.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "world.h"

namespace sandbox {

struct Request {
  std::string Method;
  std::string Target;                             ///< raw request target: path with its percent escapes, then the query
  std::multimap<std::string, std::string> Query;  ///< decoded query parameters
  std::string Body;
  std::string Authorization;  ///< the Authorization header, empty when absent
};

/// A JSON envelope: `Body` alone, or, for lists, `Body`, then `Rows` joined by commas, then
/// `Tail`. The rows share the records' own texts, so a list of tens of megabytes is sent
/// without being copied into one string.
struct Reply {
  int Status = 200;
  std::string Body;
  std::vector<std::shared_ptr<const std::string>> Rows;
  std::string Tail;

  std::size_t Size() const;
  /// Writes `size` bytes of the envelope from byte `offset` on, in pieces, through `write`.
  bool Write(std::size_t offset, std::size_t size, const std::function<bool(const char*, std::size_t)>& write) const;
  /// The whole envelope as one string.
  std::string Text() const;
};

/// A list endpoint and how it answers. Whether it pages is vorn's own command table's word:
/// a list whose command takes `page` answers a page at a time, any other answers every item,
/// since its command has no way to ask for a second page.
struct ListRoute {
  std::string Path;     ///< "/api/ssh-keys"; "{}" stands for one path segment
  std::string Command;  ///< the vorn command that reads it, "ssh-key list"
  bool Known = false;   ///< whether vorn's command table has that command
  bool Paged = false;   ///< whether that command takes `page`
};

/// Every list endpoint, in routing order.
const std::vector<ListRoute>& ListRoutes();

/// Routes requests to the endpoints and keeps the world between them. Safe to call from
/// several server threads: one request at a time works on the world.
class API {
 public:
  explicit API(World world) : world_(std::move(world)) {}
  Reply Handle(const Request& req);

 private:
  std::mutex mu_;
  World world_;
};

}  // namespace sandbox
