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
  std::string method;
  std::string target;                             ///< raw request target: path with its percent escapes, then the query
  std::multimap<std::string, std::string> query;  ///< decoded query parameters
  std::string body;
  std::string authorization;  ///< the Authorization header, empty when absent
};

/// A JSON envelope: `body` alone, or, for lists, `body`, then `rows` joined by commas, then
/// `tail`. The rows share the records' own texts, so a list of tens of megabytes is sent
/// without being copied into one string.
struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::shared_ptr<const std::string>> rows;
  std::string tail;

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
  std::string path;     ///< "/api/ssh-keys"; "{}" stands for one path segment
  std::string command;  ///< the vorn command that reads it, "ssh-key list"
  bool known = false;   ///< whether vorn's command table has that command
  bool paged = false;   ///< whether that command takes `page`
};

/// Every list endpoint, in routing order.
const std::vector<ListRoute>& ListRoutes();

/// Routes requests to the endpoints and keeps the world between them. Safe to call from
/// several server threads: one request at a time works on the world.
class Api {
 public:
  explicit Api(World world) : world_(std::move(world)) {}
  Reply Handle(const Request& req);

 private:
  std::mutex mu_;
  World world_;
};

}  // namespace sandbox
