// The vm commands, in process against a loopback recorder: the request each makes and what it
// prints for a typical reply and for a reply without message.
#include <gtest/gtest.h>

#include "request_case.h"

namespace vorn::test {
namespace {

TEST(CommandsTest, VirtualMachines) {
  // Both entries lack most of the table's columns, and the page block says page 1 although the
  // command asks for page 2, so the expected footer shows that the page numbers come from the
  // reply.
  const std::string list = R"({"success":true,"data":[{"id":1,"name":"web-1","state":"Running"},)"
                           R"({"id":2,"name":"db","state":"Stopped"}],)"
                           R"("meta":{"current_page":1,"per_page":10,"total":25,"last_page":3}})";
  // A missing field is shown as a dash. The rule under a heading is two characters longer than the
  // heading, and it sets the column width before the gap of two: NAME has a rule of 6, so web-1 is
  // followed by three blanks. The last column is not padded.
  const std::string table =
      "ID    NAME    STATE    PUBLIC IP    PRIVATE IP    SLUG    PRICE    CREATED AT\n"
      "────  ──────  ───────  ───────────  ────────────  ──────  ───────  ────────────\n"
      "1     web-1   Running  —            —             —       —        —\n"
      "2     db      Stopped  —            —             —       —        —\n"
      "\nPage 1/3 • 25 total • 10 per page\n";
  const std::vector<RequestCase> cases = {
      {"list with filters", {"vm", "list", "state=Running", "page=2"}, Ok(list), "GET",
       "/api/virtual-machines?page=2&state=Running", "", table},
      {"list without parameters sends no query", {"vm", "list"}, Ok(R"({"data":[]})"), "GET",
       "/api/virtual-machines", "", "No results found.\n"},
      {"an empty page is still sent", {"vm", "list", "page="}, Ok(R"({"data":[]})"), "GET",
       "/api/virtual-machines?page=", "", "No results found.\n"},
      {"blanks are form-escaped", {"vm", "list", "search=a b&c"}, Ok(R"({"data":[]})"), "GET",
       "/api/virtual-machines?search=a+b%26c", "", "No results found.\n"},
      {"format word selects json and is not a query key", {"vm", "list", "format=json"},
       Ok(R"({"data":[{"b":1,"a":"<"}]})"), "GET", "/api/virtual-machines", "",
       "[\n  {\n    \"b\": 1,\n    \"a\": \"\\u003c\"\n  }\n]\n"},
      {"get escapes the id as one segment", {"vm", "get", "id=a/b"},
       Ok(R"({"data":{"id":"a/b","name":"web","state":"Running","extra":1}})"), "GET",
       "/api/virtual-machines/a%2Fb", "", "ID             a/b\nNAME           web\nSTATE          Running\n"},
      {"action without message", {"vm", "start", "id=abc"}, Ok(kOk), "POST", "/api/virtual-machines/abc/start",
       "", "\u2713 VM start: abc\n"},
      {"action with message", {"vm", "force-stop", "id=web-01"}, OkMessage("Stopping"), "POST",
       "/api/virtual-machines/web-01/force-stop", "", "\u2713 Stopping\n"},
      {"create sends every parameter, sorted", {"vm", "create", "name=a", "region_id=b", "plan_id=c",
       "template_id=d", "foo=bar"}, Ok(R"({"message":"ignored","data":{"name":"web-1","id":"42"}})"), "POST",
       "/api/virtual-machines", R"({"foo":"bar","name":"a","plan_id":"c","region_id":"b","template_id":"d"})",
       "\u2713 VM \"web-1\" creation initiated (id=42)\n"},
      {"create with a numeric id", {"vm", "create", "name=a", "region_id=b", "plan_id=c", "template_id=d"},
       Ok(R"({"data":{"id":42}})"), "POST", "/api/virtual-machines",
       R"({"name":"a","plan_id":"c","region_id":"b","template_id":"d"})", "\u2713 VM creation initiated\n"},
      {"create with only a string id", {"vm", "create", "name=a", "region_id=b", "plan_id=c", "template_id=d"},
       Ok(R"({"data":{"id":"42"}})"), "POST", "/api/virtual-machines",
       R"({"name":"a","plan_id":"c","region_id":"b","template_id":"d"})", "\u2713 VM creation initiated (id=42)\n"},
      {"create quotes the name", {"vm", "create", "name=a", "region_id=b", "plan_id=c", "template_id=d",
       "password=s3cret<&>"}, Ok(R"({"data":{"name":"a\"b\nc"}})"), "POST", "/api/virtual-machines",
       R"({"name":"a","password":"s3cret\u003c\u0026\u003e","plan_id":"c","region_id":"b","template_id":"d"})",
       "\u2713 VM \"a\\\"b\\nc\" creation initiated\n"},
      {"delete with an empty id", {"vm", "delete", "id="}, Ok(kOk), "DELETE", "/api/virtual-machines/", "",
       "\u2713 VM deletion initiated\n"},
      {"console shows an object", {"vm", "console", "id=v", "format=text"}, Ok(R"({"data":{"url":"wss://x"}})"),
       "GET", "/api/virtual-machines/v/console", "", "url=wss://x\n"},
      {"networks pass the page block", {"vm", "networks", "id=v"},
       Ok(R"({"data":[{"id":"n"}],"meta":{"current_page":1,"per_page":1,"total":1,"last_page":1}})"), "GET",
       "/api/virtual-machines/v/networks", "",
       "ID    NAME    STATE    TYPE    CIDR\n────  ──────  ───────  ──────  ──────\n"
       "n     —       —        —       —\n\nPage 1/1 • 1 total • 1 per page\n"},
  };
  // Each row is a complete exchange of its own, so rows can be added or reordered freely.
  for (const auto& c : cases) CheckRequestCase(c);
}

}  // namespace
}  // namespace vorn::test
