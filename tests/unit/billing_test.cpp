// The billing commands, in process against a loopback recorder: the request each makes and what
// it prints.
#include <gtest/gtest.h>

#include "request_case.h"

namespace vorn::test {
namespace {

// Four billing command lines go through CheckRequestCase, each row pairing a scripted reply with
// the expected request and output. Query pairs leave in byte order, so page precedes status
// although it was typed second; a slash in an id becomes %2F and stays within one path segment;
// meta on a lone balance prints no page line; and csv quotes "a,b" and fills absent columns with a
// dash.
TEST(CommandsTest, Billing) {
  const std::string empty = R"({"data":[]})";
  const std::vector<RequestCase> cases = {
      {"invoices query in byte order", {"billing", "invoices", "status=paid", "page=2"}, Ok(empty), "GET",
       "/api/invoices?page=2&status=paid", "", "No results found.\n"},
      {"invoice id escaped", {"billing", "invoice", "id=a/b", "format=json"}, Ok(R"({"data":null})"), "GET",
       "/api/invoices/a%2Fb", "", "null\n"},
      {"balance has no page line", {"billing", "balance"},
       Ok(R"({"data":{"balance":12.5},"meta":{"current_page":1,"per_page":1,"total":1,"last_page":1}})"), "GET",
       "/api/billing/balance", "", "BALANCE 12.5000\n"},
      {"services path", {"billing", "services", "format=csv"}, Ok(R"({"data":[{"id":"s","name":"a,b"}]})"), "GET",
       "/api/billing/active-services", "", "id,name,type,status,price,billing_cycle,renew_at\ns,\"a,b\",—,—,—,—,—\n"},
  };
  for (const auto& c : cases) CheckRequestCase(c);
}

}  // namespace
}  // namespace vorn::test
