// The infrastructure commands (regions, networks, plans, SSH keys, Kubernetes, VPS), in process
// against a loopback recorder: the request each makes and what it prints.
#include <gtest/gtest.h>

#include "request_case.h"

namespace vorn::test {
namespace {

// Table-driven: a row pairs a command line and a canned reply with the method, path, body and
// output expected from them, so covering another command of this kind takes one more row.
TEST(CommandsTest, Infrastructure) {
  // A reply with no rows, shared by the two list cases; both expect the "No results found." line
  // for it.
  const std::string empty = R"({"data":[]})";
  // Fields are positional. Escaping depends on the place: the space in "r 1" becomes "+" in a
  // query, the slash in "a/b" becomes "%2F" in a path, keeping the id one segment. An empty id
  // still leaves the trailing slash. The two deletes differ only in their reply: a server message
  // replaces the built-in text.
  const std::vector<RequestCase> cases = {
      {"region get with an empty id", {"region", "get", "id="}, Ok(R"({"data":{"slug":"fra"}})"), "GET",
       "/api/regions/", "", "SLUG fra\n"},
      {"network list sends its page", {"network", "list", "page=3"}, Ok(empty), "GET",
       "/api/networks?page=3", "", "No results found.\n"},
      {"plan filter", {"plan", "list", "region_id=r 1"}, Ok(empty), "GET", "/api/plans?region_id=r+1", "",
       "No results found.\n"},
      {"ssh key body holds exactly its two members", {"ssh-key", "create", "name=work", "public_key=ssh-ed25519"},
       Ok(kOk), "POST", "/api/ssh-keys", R"({"name":"work","public_key":"ssh-ed25519"})",
       "\u2713 SSH key added\n"},
      {"ssh key delete with message", {"ssh-key", "delete", "id=k1"}, OkMessage("Key removed"), "DELETE",
       "/api/ssh-keys/k1", "", "\u2713 Key removed\n"},
      {"ssh key delete without message", {"ssh-key", "delete", "id=k1"}, Ok(kOk), "DELETE", "/api/ssh-keys/k1",
       "", "\u2713 SSH key deleted\n"},
      {"kubeconfig as json", {"k8s", "kubeconfig", "id=c", "format=json"}, Ok(R"({"data":{"kubeconfig":"a: 1"}})"),
       "GET", "/api/kubernetes-clusters/c/kubeconfig", "", "{\n  \"kubeconfig\": \"a: 1\"\n}\n"},
      {"vps get", {"vps", "get", "id=a/b", "format=text"}, Ok(R"({"data":{"id":"a/b"}})"), "GET",
       "/api/virtualizor/instances/a%2Fb", "", "id=a/b\n"},
  };
  for (const auto& c : cases) CheckRequestCase(c);
}

}  // namespace
}  // namespace vorn::test
