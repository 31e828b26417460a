// The ticket commands, in process against a loopback recorder: the request each makes and what it
// prints, with and without a message or data in the reply.
#include <gtest/gtest.h>

#include "request_case.h"

namespace vorn::test {
namespace {

// In each row the command words come first, then the reply to serve, the expected method, path and
// body, and the text printed.
TEST(CommandsTest, Tickets) {
  // Query keys go out sorted, so status=open page=3 is requested as page=3&status=open. The
  // reply's own message wins over the built-in wording. The id of reply goes into the path and is
  // left out of the body. The id a/b becomes a%2Fb in the path but is printed as typed. An empty
  // id is not refused: the path then ends in a slash. An empty reply body still reports the ticket
  // as created, followed by the line for no results.
  const std::vector<RequestCase> cases = {
      {"list query", {"ticket", "list", "status=open", "page=3"}, Ok(R"({"data":[]})"), "GET",
       "/api/tickets?page=3&status=open", "", "No results found.\n"},
      {"create with message and data", {"ticket", "create", "subject=s", "message=m"},
       Ok(R"({"message":"Created","data":{"id":"t1","subject":"s","status":"open","x":1}})"), "POST",
       "/api/tickets", R"({"message":"m","subject":"s"})",
       "\u2713 Created\nID      t1\nSUBJECT s\nSTATUS  open\n"},
      {"create sends extra keys", {"ticket", "create", "subject=s", "message=m", "foo=bar"}, Ok(kOk), "POST",
       "/api/tickets", R"({"foo":"bar","message":"m","subject":"s"})", "\u2713 Ticket created\n"},
      {"create with an empty reply body", {"ticket", "create", "subject=s", "message=m"}, Ok(""), "POST",
       "/api/tickets", R"({"message":"m","subject":"s"})", "\u2713 Ticket created\nNo results found.\n"},
      {"reply sends only the message", {"ticket", "reply", "id=7", "message=hi"}, Ok(kOk), "POST",
       "/api/tickets/7/replies", R"({"message":"hi"})", "\u2713 Reply sent\n"},
      {"close without message", {"ticket", "close", "id=42"}, Ok(kOk), "POST", "/api/tickets/42/close", "",
       "\u2713 Ticket 42 closed\n"},
      {"close with message", {"ticket", "close", "id=42"}, OkMessage("Closed it"), "POST", "/api/tickets/42/close",
       "", "\u2713 Closed it\n"},
      {"reopen shows the id as typed", {"ticket", "reopen", "id=a/b"}, Ok(kOk), "POST", "/api/tickets/a%2Fb/reopen",
       "", "\u2713 Ticket a/b reopened\n"},
      {"get with an empty id", {"ticket", "get", "id=", "format=json"}, Ok(R"({"data":{}})"), "GET",
       "/api/tickets/", "", "{}\n"},
  };
  for (const auto& c : cases) CheckRequestCase(c);
}

}  // namespace
}  // namespace vorn::test
