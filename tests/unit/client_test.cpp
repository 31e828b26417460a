// The API client against loopback servers: request shape, the reply decision table, every
// failure text, redirects and connection reuse.
#include "api/client.h"
#include "api/transport.h"

#include <algorithm>
#include <cctype>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_recorder.h"

namespace vorn {
namespace {

using test::HttpRecorder;
using test::RawReplyServer;
using test::RecordedRequest;
using test::ScriptedReply;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Drives a real Client over loopback sockets and checks both ends: what the server recorded and
// what the caller got back. Tests queue replies with Push or fix them per path with Route before
// sending, because a call returns only once its reply or failure is in. HttpRecorder answers with
// well-formed HTTP, while RawReplyServer sends the bytes it is given, for replies that are cut,
// late or slow. Failures are compared as text, and prefixes such as "parse url", "create request",
// "request failed" and "read response" tell which step gave up. Each test gets a fresh server and
// client, so no recorded request carries over.
class ClientTest : public ::testing::Test {
 protected:
  // Declared before the client, so the client (and its open connection) goes first.
  HttpRecorder server;
  Client client = NewClient(server.URL(), "secret-token");

  // Uses EXPECT because ASSERT macros need a function that returns void. With nothing recorded it
  // hands back an empty record, since back() on an empty vector is undefined; the caller's own
  // checks then run against blanks.
  RecordedRequest onlyRequest() {
    auto seen = server.Requests();
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? RecordedRequest{} : seen.back();
  }
};

// A call that succeeds where an error was expected yields "(no error)", so the mismatch shows up
// in the text comparison instead of reading error() on a reply that has none.
std::string errorOf(const Reply& reply) { return reply ? "(no error)" : reply.error().Text; }

// Keys sort by byte value, so the empty key comes first and "B" precedes "a". Escaping follows the
// form rules: a space becomes "+", and "*" is escaped while "-", "_", "." and "~" stay.
TEST_F(ClientTest, QueryStringIsSortedAndFormEscaped) {
  struct Case {
    std::string path;
    Query query;
    bool hasQuery;
    std::string want;
  };
  // hasQuery is kept apart from want because an absent query and an empty one would both read as
  // "". In the merge rows the pair with ";" is dropped just like the one with %zz, a bare "flag"
  // gains its "=", and b=2 and b=3 keep their order since the sort moves only differing keys.
  const std::vector<Case> cases = {
      {"/api/virtual-machines", {}, false, ""},
      {"/api/virtual-machines", {{"state", "Running"}, {"page", "2"}}, true, "page=2&state=Running"},
      {"/api/virtual-machines", {{"name", "my vm"}}, true, "name=my+vm"},
      {"/api/x", {{"q", "a&b=c/\xC3\xA9*+%"}, {"k-_.~", "~"}}, true, "k-_.~=~&q=a%26b%3Dc%2F%C3%A9%2A%2B%25"},
      {"/api/x", {{"b", "1"}, {"B", "2"}, {"a", "3"}, {"", "e"}}, true, "=e&B=2&a=3&b=1"},
      // A query already in the URL is merged: its pairs re-escaped, same keys replaced, and
      // pairs that cannot be decoded dropped.
      {"/api/x?z=1&page=9&flag", {{"page", "2"}}, true, "flag=&page=2&z=1"},
      {"/api/x?a+b=c%20d&bad=%zz&semi=1;2&&", {{"k", "v"}}, true, "a+b=c+d&k=v"},
      {"/api/x?b=2&a=1&b=3", {{"c", ""}}, true, "a=1&b=2&b=3&c="},
      // Without a map the URL's own query goes out untouched.
      {"/api/x?raw=a%2cb+c", {}, true, "raw=a%2cb+c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server.Push({200, "{}"});
    auto reply = client.Get(c.path, c.query);
    ASSERT_TRUE(reply) << errorOf(reply);
    auto seen = server.Requests().back();
    // The recorder reports the path without the query. When c.path has no "?", find gives npos and
    // substr returns the whole path.
    EXPECT_EQ(seen.Path, c.path.substr(0, c.path.find('?')));
    EXPECT_EQ(seen.HasQuery, c.hasQuery);
    EXPECT_EQ(seen.Query, c.want);
  }
}

// The client escapes bytes that cannot stand in a URL, such as the space and the UTF-8 é, but
// leaves "/" and "?" as structure. An id holding those must therefore pass through
// EscapePathSegment before it is put into a path. Dot segments also go out unresolved, although
// libcurl by default would shorten /api/x/../y to /api/y.
TEST_F(ClientTest, BaseURLAndPathAreJoinedAsTheyAre) {
  struct Case {
    std::string baseSuffix, path, want;
  };
  const std::vector<Case> cases = {
      {"", "/api/regions", "/api/regions"},
      {"/", "/api/regions", "/api/regions"},  // NewClient drops the trailing "/"
      {"/v2/", "/api/regions", "/v2/api/regions"},
      {"", "/api/virtual-machines/" + EscapePathSegment("a/b c?d"), "/api/virtual-machines/a%2Fb%20c%3Fd"},
      {"", "/api/x/../y", "/api/x/../y"},
      {"", "/api/caf\xC3\xA9 x", "/api/caf%C3%A9%20x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Client joined = NewClient(server.URL() + c.baseSuffix, "");
    server.Push({200, "{}"});
    auto reply = joined.Get(c.path);
    ASSERT_TRUE(reply) << errorOf(reply);
    EXPECT_EQ(server.Requests().back().Path, c.want);
  }
}

// Compares the complete list of header names, so an extra header fails as surely as a missing one.
// Content-Type goes out even on requests without a body, while Content-Length appears only on the
// POST rows.
TEST_F(ClientTest, SendsOnlyTheJsonHeadersAndTheTokenWhenThereIsOne) {
  struct Case {
    std::string token, method;
    std::vector<std::string> wantNames;
  };
  const std::vector<Case> cases = {
      {"secret-token", "GET", {"accept", "authorization", "content-type", "host"}},
      {"", "GET", {"accept", "content-type", "host"}},
      {"secret-token", "POST", {"accept", "authorization", "content-length", "content-type", "host"}},
      {"", "POST", {"accept", "content-length", "content-type", "host"}},
      {"secret-token", "DELETE", {"accept", "authorization", "content-type", "host"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " token=" + c.token);
    // One client runs all rows, with the token alternating between set and empty. That also checks
    // that an empty token removes the header again and a later one brings it back.
    client.SetToken(c.token);
    server.Push({200, "{}"});
    Reply reply = c.method == "GET"    ? client.Get("/api/user")
                  : c.method == "POST" ? client.Post("/api/user", Body{{"a", "b"}})
                                       : client.Delete("/api/user");
    ASSERT_TRUE(reply) << errorOf(reply);
    auto seen = server.Requests().back();
    EXPECT_EQ(seen.Method, c.method);
    std::vector<std::string> names;
    for (const auto& [name, value] : seen.Headers) {
      std::string lower = name;
      // Header names are case-insensitive, so they are folded before comparing. The unsigned char
      // parameter matters: tolower is undefined for negative values, which a plain char can hold.
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
      names.push_back(lower);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.wantNames);
    EXPECT_EQ(seen.Header("Accept"), "application/json");
    EXPECT_EQ(seen.Header("Content-Type"), "application/json");
    if (!c.token.empty()) {
      EXPECT_EQ(seen.Header("Authorization"), "Bearer " + c.token);
    }
  }
}

TEST_F(ClientTest, PostBodyIsCompactJsonWithKeysInByteOrder) {
  struct Case {
    std::optional<Body> body;
    std::string want;
  };
  const std::vector<Case> cases = {
      {Body{{"name", "web-1"}, {"b", "x<y>&z"}, {"B", "\"\\\n\xC3\xA9"}},
       R"({"B":"\"\\\n)" "\xC3\xA9" R"(","b":"x\u003cy\u003e\u0026z","name":"web-1"})"},
      {Body{}, "{}"},
      {Body{{"bad", "a\xFFz"}}, "{\"bad\":\"a\xEF\xBF\xBDz\"}"},  // not UTF-8: replaced
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    server.Push({200, "{}"});
    ASSERT_TRUE(client.Post("/api/virtual-machines", c.body));
    auto seen = server.Requests().back();
    EXPECT_EQ(seen.Body, c.want);
    EXPECT_EQ(seen.Header("Content-Length"), std::to_string(c.want.size()));
  }
}

// libcurl adds "Expect: 100-continue" to large HTTP/1.1 uploads by itself and then waits for the
// server's go-ahead, so only a body of this size can show that the client suppresses it.
TEST_F(ClientTest, LargeBodyGoesOutWithoutExpectContinue) {
  Body body{{"blob", std::string(3 << 20, 'x')}};
  server.Push({200, "{}"});
  ASSERT_TRUE(client.Post("/api/tickets", body));
  auto seen = onlyRequest();
  // The 11 bytes on top of the 3 MiB value are the wrapping {"blob":""}.
  EXPECT_EQ(seen.Body.size(), (3u << 20) + 11);
  EXPECT_FALSE(seen.HasHeader("Expect"));
}

// Expected outcome of one reply: an error text, or the decoded envelope.
struct Outcome {
  // When set, the call must fail with exactly this text and the remaining fields are not looked
  // at.
  std::optional<std::string> error{};
  bool success = false;
  std::string message{};
  // Unset means the envelope had no data member; a member that is null gives the text "null". The
  // errors field keeps the same distinction.
  std::optional<std::string> data{};
  std::optional<APIMeta> meta{};
  std::optional<std::string> errors{};
};

Outcome failure(std::string text) { return Outcome{.error = std::move(text)}; }

// Success is true here because a body that is no envelope cannot deny it. An envelope without a
// success member, even {}, leaves it false.
Outcome wholeBody(std::string body) { return Outcome{.success = true, .data = std::move(body)}; }

// The body is judged first, then the status. An object, or a bare null, is an envelope if its
// known members have types the fields can hold. Under an error status an envelope gives its
// message, or "HTTP n" when that is empty, followed by the raw errors if present; a 401 envelope
// gives the fixed login hint instead. Any other body is quoted after "HTTP n: ". Under a success
// status, or a 302 without a location, the call succeeds.
TEST_F(ClientTest, RepliesFollowTheDecisionTable) {
  struct Case {
    int status;
    std::string body;
    Outcome want;
    std::string contentType = "application/json";
  };
  // The total 1.0 equals a whole number but is not written as an integer, so meta does not fit and
  // the entire body becomes the data. The same goes for 1e2 and for 9223372036854775808, one above
  // the largest int64.
  const std::string notInt = R"({"data":[1],"meta":{"total":1.0}})";
  // Holds what parsing and reprinting would alter: odd spacing, 1.0e2, -0, an escaped slash and a
  // 30-digit number that no double can hold exactly. Data must come back as the very text the
  // server sent.
  const std::string rawData =
      "[ 1.0e2 ,\n\t123456789012345678901234567890 , \"\\u00e9\\n\\/\" , {\"a\" :null}, -0 ]";
  const std::string rawErrors = "{ \"name\" : [ \"is required\" ] }";
  const std::vector<Case> cases = {
      // Not an envelope.
      {200, "[1,2]", wholeBody("[1,2]")},
      {204, "", wholeBody("")},
      {200, "\"text\"", wholeBody("\"text\"")},
      {200, "<html>hi</html>", wholeBody("<html>hi</html>"), "text/html"},
      {200, "{\"data\":1} x", wholeBody("{\"data\":1} x")},
      {200, notInt, wholeBody(notInt)},
      {200, R"({"meta":{"per_page":1e2}})", wholeBody(R"({"meta":{"per_page":1e2}})")},
      {200, R"({"meta":{"total":9223372036854775808}})", wholeBody(R"({"meta":{"total":9223372036854775808}})")},
      {200, R"({"meta":{"total":"3"}})", wholeBody(R"({"meta":{"total":"3"}})")},
      {200, R"({"meta":[]})", wholeBody(R"({"meta":[]})")},
      {200, R"({"success":"yes"})", wholeBody(R"({"success":"yes"})")},
      {200, R"({"Message":{}})", wholeBody(R"({"Message":{}})")},
      {500, "<html>oops</html>", failure("HTTP 500: <html>oops</html>"), "text/html"},
      {401, "Unauthorized", failure("HTTP 401: Unauthorized"), "text/plain"},
      {422, notInt, failure("HTTP 422: " + notInt)},
      {404, "", failure("HTTP 404: ")},
      // Envelopes with an error status.
      {401, R"({"message":"Token expired"})", failure("unauthenticated: please login with 'vorn login'")},
      {404, R"({"success":false,"message":"Not found"})", failure("Not found")},
      {404, R"({"message":""})", failure("HTTP 404")},
      {422, R"({"message":"Validation failed","errors":)" + rawErrors + "}",
       failure("Validation failed \u2014 " + rawErrors)},
      {400, R"({"message":"Bad","errors":null})", failure("Bad \u2014 null")},
      {500, R"({"errors":[]})", failure("HTTP 500 \u2014 []")},
      {403, "null", failure("HTTP 403")},
      // Envelopes with a success status.
      {200, R"({"success":false,"message":"nope","data":{"a":1}})",
       Outcome{.message = "nope", .data = R"({"a":1})"}},
      {200, "{ \"success\" : true , \"data\" : " + rawData + " , \"errors\" :" + rawErrors + " }",
       Outcome{.success = true, .data = rawData, .errors = rawErrors}},
      {200, R"({"success":true,"data":[],"meta":{"current_page":2,"per_page":15,"total":31,"last_page":3,"from":1.5}})",
       Outcome{.success = true, .data = "[]", .meta = APIMeta{2, 15, 31, 3}}},
      {200, R"({"SUCCESS":true,"Message":"m","DATA":1,"data":2,"Meta":{"Current_Page":-4,"TOTAL":null}})",
       Outcome{.success = true, .message = "m", .data = "2", .meta = APIMeta{-4, 0, 0, 0}}},
      {200, R"({"d\u0061ta":[1],"m\u00e9ssage":"ignored"})", Outcome{.data = "[1]"}},
      {200, R"({"data":null,"errors":null})", Outcome{.data = "null", .errors = "null"}},
      {200, R"({"success":null,"message":null,"meta":null,"other":[1.5e999]})", Outcome{}},
      {200, R"({"meta":{"total":5},"meta":{"per_page":3}})", Outcome{.meta = APIMeta{0, 3, 5, 0}}},
      {200, R"({"meta":{"total":5},"meta":null})", Outcome{}},
      // Repeated members, read in text order: the later one counts, a null leaves the field, and
      // one that no envelope holds makes the whole body the data, whatever follows it.
      {200, R"({"data":[1],"errors":[],"DATA":{"x":[2]},"Errors":null,"success":true,"success":null})",
       Outcome{.success = true, .data = R"({"x":[2]})", .errors = "null"}},
      {200, R"({"meta":{"total":5},"meta":null,"meta":{"per_page":3},"message":"a","message":"b"})",
       Outcome{.message = "b", .meta = APIMeta{0, 3, 0, 0}}},
      {200, R"({"success":"yes","success":true})", wholeBody(R"({"success":"yes","success":true})")},
      {200, R"({"data":[1],"meta":[],"data":2})", wholeBody(R"({"data":[1],"meta":[],"data":2})")},
      {500, R"({"message":"m","meta":{"total":"x"},"message":"n"})",
       failure(R"(HTTP 500: {"message":"m","meta":{"total":"x"},"message":"n"})")},
      {200, "{}", Outcome{}},
      {200, " null ", Outcome{}},
      {302, R"({"data":"no location"})", Outcome{.data = R"("no location")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    server.Push({c.status, c.body, c.contentType});
    auto reply = client.Get("/api/x");
    if (c.want.error) {
      EXPECT_EQ(errorOf(reply), *c.want.error);
      // An expected error ends the row here, because the checks below dereference the reply.
      continue;
    }
    ASSERT_TRUE(reply) << errorOf(reply);
    const APIResponse& r = **reply;
    EXPECT_EQ(r.Success, c.want.success);
    EXPECT_EQ(r.Message, c.want.message);
    std::optional<std::string_view> data;
    if (r.Data) data = r.Data->Text;
    EXPECT_EQ(data, c.want.data);
    EXPECT_EQ(r.Errors, c.want.errors);
    // Must be an ASSERT: the block below reads want.meta whenever the reply has a meta, and that
    // is only valid if both have one.
    ASSERT_EQ(r.Meta.has_value(), c.want.meta.has_value());
    if (r.Meta) {
      EXPECT_EQ(r.Meta->CurrentPage, c.want.meta->CurrentPage);
      EXPECT_EQ(r.Meta->PerPage, c.want.meta->PerPage);
      EXPECT_EQ(r.Meta->Total, c.want.meta->Total);
      EXPECT_EQ(r.Meta->LastPage, c.want.meta->LastPage);
    }
    // The views point into the reply's own body, not into a copy.
    for (auto view : {data, r.Errors}) {
      // An empty view is skipped, as its pointer need not lie inside the body.
      if (!view || view->empty()) continue;
      EXPECT_GE(view->data(), r.Body.data());
      EXPECT_LE(view->data() + view->size(), r.Body.data() + r.Body.size());
    }
  }
}

// A reply announced from a megabyte on, and no error, is received into pages of its own; any
// other into a string. Whichever holds it, the reading is the same, and every byte arrives.
TEST_F(ClientTest, LargeRepliesReadAsSmallOnesDo) {
  for (size_t rows : {10, 30000, 150000}) {  // a few hundred bytes, under a megabyte, over three
    SCOPED_TRACE(rows);
    std::string data = "[";
    for (size_t i = 0; i < rows; ++i) {
      data += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"vm\u00e9"})";
    }
    data += "]";
    const std::string envelope = R"({"success":true,"data":)" + data + R"(,"meta":{"total":)" + std::to_string(rows) + "}}";
    server.Push({200, envelope});
    auto reply = client.Get("/api/x");
    ASSERT_TRUE(reply) << errorOf(reply);
    const APIResponse& r = **reply;
    // Compares inside EXPECT_TRUE because EXPECT_EQ would print both bodies, megabytes of them, on
    // a mismatch.
    EXPECT_TRUE(r.Body == envelope);
    ASSERT_TRUE(r.Data);
    EXPECT_EQ(r.Data->Text, data);
    EXPECT_TRUE(r.Data->RowsIndexed);
    // RowEnds holds one entry per element of the data array, so its size doubles as the row count.
    EXPECT_EQ(r.Data->RowEnds.size(), rows);
    ASSERT_TRUE(r.Meta);
    EXPECT_EQ(r.Meta->Total, static_cast<int64_t>(rows));
    EXPECT_GE(r.Data->Text.data(), r.Body.data());
    EXPECT_LE(r.Data->Text.data() + r.Data->Text.size(), r.Body.data() + r.Body.size());

    // The same bulk wrapped in HTML is no envelope: the whole body becomes the data and is marked
    // as not valid JSON.
    server.Push({200, "<html>" + data + "</html>", "text/html"});
    reply = client.Get("/api/x");
    ASSERT_TRUE(reply) << errorOf(reply);
    EXPECT_EQ((*reply)->Data->Text, "<html>" + data + "</html>");
    EXPECT_FALSE((*reply)->Data->Valid);

    // An error reply of the same size must still be quoted in full in the error text.
    server.Push({500, "<html>" + data + "</html>", "text/html"});
    EXPECT_EQ(errorOf(client.Get("/api/x")), "HTTP 500: <html>" + data + "</html>");
  }
  // Cut short: the pages hold what came, and the error says what did not.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 3000000\r\n\r\n";
  // The body sent is "[" plus 1500000 spaces, 1500001 bytes out of the announced 3000000, which
  // leaves the 1499999 in the expected error.
  RawReplyServer raw(head + "[" + std::string(1500000, ' '));
  Client cut = NewClient(raw.URL(), "t");
  EXPECT_EQ(errorOf(cut.Get("/api/x")), "read response: transfer closed with 1499999 bytes remaining to read");
}

TEST_F(ClientTest, MessageTextIsDecoded) {
  server.Push({404, R"({"message":"caf\u00e9 \"x\"\n\ud83d"})"});
  EXPECT_EQ(errorOf(client.Get("/api/x")), "caf\xC3\xA9 \"x\"\n\xEF\xBF\xBD");
}

// The prefix shows who refuses: "parse url" comes before a transfer is tried, "request failed"
// from libcurl turning down the protocol.
TEST(ClientErrors, UnusableURLsFailBeforeAnyConnection) {
  struct Case {
    std::string base, want;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:1/a%zz", "parse url: invalid URL escape \"%zz\""},
      {"http://127.0.0.1:1/%4", "parse url: invalid URL escape \"%4/\""},
      {"http://127.0.0.1:1#%", "parse url: invalid URL escape \"%/a\""},
      {"http://127.0.0.1:1/a\nb", "parse url: invalid control character in URL"},
      {"http://127.0.0.1:99999", "parse url: Port number was not a decimal number between 0 and 65535"},
      {"127.0.0.1:1", "parse url: Unsupported number of slashes following scheme"},
      {"", "parse url: Bad scheme"},
      {"ftp://127.0.0.1:1", "request failed: Protocol \"ftp\" not supported or disabled in libcurl"},
      {"file:///etc", "request failed: Protocol \"file\" not supported or disabled in libcurl"},
  };
  for (const auto& c : cases) {
    Client client = NewClient(c.base, "t");
    // The path is appended to the base before the check, so a broken escape can run across the
    // join: "%4" at the end of the base is quoted as "%4/", and "%" as "%/a".
    EXPECT_EQ(errorOf(client.Get("/a", {{"k", "v"}})), c.want) << c.base;
  }
}

// A space in the method would split the request line, and a line break in the token would start a
// further header. Both are rejected before anything is sent, which the empty record at the end
// confirms.
TEST_F(ClientTest, RequestsThatCannotBeBuiltAreNotSent) {
  EXPECT_EQ(errorOf(client.DoRequest("GE T", "/api/x", std::nullopt, {})), "create request: invalid method \"GE T\"");
  client.SetToken("abc\r\nX-Injected: 1");
  EXPECT_EQ(errorOf(client.Get("/api/x")),
            "create request: invalid character in the token for the Authorization header");
  EXPECT_TRUE(server.Requests().empty());
}

TEST(ClientErrors, RefusedConnectionIsARequestFailure) {
  Client client = NewClient("http://127.0.0.1:" + std::to_string(test::UnusedPort()), "t");
  // Only the start of the text is compared, since the port number that follows changes from run to
  // run.
  EXPECT_THAT(errorOf(client.Get("/api/x")), StartsWith("request failed: Failed to connect to 127.0.0.1 port"));
}

// The reply is held for 10 s against a 300 ms timeout. The 3 s bound shows that the timeout ended
// the wait and leaves room for a slow machine.
TEST_F(ClientTest, TimeOutBeforeTheHeadersIsARequestFailure) {
  server.Push(ScriptedReply(200, "{}").After(10s));
  client.SetTimeout(300ms);
  auto start = std::chrono::steady_clock::now();
  std::string error = errorOf(client.Get("/api/x"));
  EXPECT_THAT(error, StartsWith("request failed: Operation timed out after "));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// A monitor that cancels once the request has waited a while (Ctrl-C in the shell).
class CancellingMonitor : public RequestMonitor {
 public:
  explicit CancellingMonitor(std::chrono::milliseconds after) : after_(after) {}
  // Returning false cancels the request. With after_ at 400 ms, an elapsed time of 399 ms lets it
  // go on and 400 ms ends it.
  bool Waiting(std::chrono::milliseconds elapsed) override {
    ++Calls;
    return elapsed < after_;
  }
  // Counted so the tests can require exactly one call per request, whether it was cancelled or ran
  // to its end.
  void Done() override { ++DoneCalls; }
  int Calls = 0;
  int DoneCalls = 0;

 private:
  std::chrono::milliseconds after_;
};

TEST(ClientMonitor, SeesTheWaitAndCanCancelIt) {
  // Headers that do not come, and a body that trickles: both waits are watched.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    const char* Name;
    std::string Reply;
    size_t DripFrom;
  };
  // The first row sends nothing, so the wait is for the headers. The second sends them and then
  // lets the 100-byte body trickle, starting at head.size(), so the cancel must also work while
  // data is arriving.
  const Case cases[] = {
      {"headers late", "", 0},
      {"body trickles", head + std::string(99, ' ') + "{", head.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    RawReplyServer raw(c.Reply, 10s, RawReplyServer::Close::Orderly, 200ms, c.DripFrom);
    Client watched = NewClient(raw.URL(), "t");
    CancellingMonitor monitor(400ms);
    // The monitor is passed by address, so it has to stay alive for as long as the client may send
    // requests.
    watched.SetMonitor(&monitor);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(errorOf(watched.Get("/api/x")), "request cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_GE(monitor.Calls, 1);
    EXPECT_EQ(monitor.DoneCalls, 1);
  }
}

// The reply is delayed by 300 ms so that there is a wait to watch, and the limit of an hour is
// never reached. Done must still be called once after a normal end.
TEST_F(ClientTest, AMonitorThatNeverCancelsChangesNothing) {
  server.Push(ScriptedReply(200, R"({"data":{"ok":true}})").After(300ms));
  CancellingMonitor monitor(1h);
  client.SetMonitor(&monitor);
  auto reply = client.Get("/api/x");
  ASSERT_TRUE(reply) << reply.error().Text;
  EXPECT_EQ(monitor.DoneCalls, 1);
}

// The end of the headers is the dividing line: a break before it reads "request failed", one after
// it "read response". A redirect whose target refuses the connection counts as the former, because
// the final reply never began.
TEST(ClientErrors, BrokenRepliesFailAtTheRightStep) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n";
  struct Case {
    std::string reply;
    std::chrono::milliseconds holdOpen;
    std::string wantPrefix;
  };
  // A holdOpen of 0 ms closes the connection after the bytes, while 10 s outlasts the 300 ms
  // timeout, so the same ten bytes give either "90 bytes remaining" or a time-out. The length of
  // 50000000000 does not fit in 32 bits; the exact remainder after "{}", 49999999998, shows it is
  // not cut down.
  const std::vector<Case> cases = {
      {head + "0123456789", 0ms, "read response: transfer closed with 90 bytes remaining to read"},
      {head + "0123456789", 10s, "read response: Operation timed out after "},
      {"HTTP/1.1 200 OK\r\nContent-Length: 50000000000\r\n\r\n{}", 0ms,
       "read response: transfer closed with 49999999998 bytes remaining to read"},
      {head, 10s, "read response: Operation timed out after "},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", 0ms, "read response: "},
      {"HTTP/1.1 200 OK\r\nContent-Le", 0ms, "request failed: connection closed before the end of the reply headers"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", 10s, "request failed: Operation timed out after "},
      {"", 0ms, "request failed: Empty reply from server"},
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(test::UnusedPort()) +
           "/x\r\nContent-Length: 0\r\n\r\n",
       0ms, "request failed: Failed to connect to 127.0.0.1 port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    RawReplyServer raw(c.reply, c.holdOpen);
    Client client = NewClient(raw.URL(), "t");
    client.SetTimeout(300ms);
    EXPECT_THAT(errorOf(client.Get("/api/x")), StartsWith(c.wantPrefix));
  }
}

// The remote port identifies the client's end of the connection, so equal ports mean the
// connection was reused. The 404 sits in the middle because an error reply, too, must leave the
// connection usable.
TEST_F(ClientTest, OneConnectionServesSuccessiveRequests) {
  server.Push({200, "{}"});
  server.Push({404, R"({"message":"Not found"})"});
  server.Push({200, "{}"});
  EXPECT_TRUE(client.Get("/api/a"));
  EXPECT_FALSE(client.Delete("/api/b"));
  EXPECT_TRUE(client.Post("/api/c", Body{{"k", "v"}}));
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].RemotePort, seen[1].RemotePort);
  EXPECT_EQ(seen[1].RemotePort, seen[2].RemotePort);
}

// After the move only the new object is used. The equal ports show that it took over the open
// connection instead of making its own.
TEST_F(ClientTest, ClientsMoveWithTheirConnection) {
  server.Push({200, "{}"});
  server.Push({200, "{}"});
  ASSERT_TRUE(client.Get("/api/a"));
  Client moved = std::move(client);
  ASSERT_TRUE(moved.Get("/api/b"));
  auto seen = server.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].RemotePort, seen[1].RemotePort);
}

// ---- Redirects --------------------------------------------------------------------------

TEST_F(ClientTest, TokenFollowsARedirectOnlyWithinTheOrigin) {
  HttpRecorder other;
  // Reaches the same server on the same port, but under another name. Origins are compared as
  // written, not by the address they resolve to, so the token must stay behind.
  const std::string localhost = "http://localhost:" + std::to_string(server.Port());
  struct Case {
    std::string location;
    HttpRecorder* finalServer;
    bool wantToken;
  };
  const std::vector<Case> cases = {
      {"/final", &server, true},
      {server.URL() + "/final", &server, true},
      {other.URL() + "/final", &other, false},  // another port
      {localhost + "/final", &server, false},   // another host name for the same server
  };
  server.Route("GET", "/final", {200, R"({"data":"ok"})"});
  other.Route("GET", "/final", {200, R"({"data":"ok"})"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    server.Push(ScriptedReply(302, "moved", "text/plain").Header("Location", c.location));
    auto reply = client.Get("/start");
    ASSERT_TRUE(reply) << errorOf(reply);
    ASSERT_TRUE((*reply)->Data);
    EXPECT_EQ((*reply)->Data->Text, "\"ok\"");
    // The last request recorded is the final hop; where the redirect stays on the same server,
    // /start comes before it in the list.
    auto seen = c.finalServer->Requests().back();
    EXPECT_EQ(seen.Path, "/final");
    EXPECT_EQ(seen.HasHeader("Authorization"), c.wantToken);
    if (c.wantToken) {
      EXPECT_EQ(seen.Header("Authorization"), "Bearer secret-token");
    }
  }
}

// A body holds what the user meant for the first origin alone (a password, say): a redirect
// that would send it on to another scheme, host or port fails the request, naming the
// redirect. Within the origin, and where the redirect drops the body, the request goes on.
TEST_F(ClientTest, ABodyNeverFollowsARedirectToAnotherOrigin) {
  HttpRecorder other;
  const std::string localhost = "http://localhost:" + std::to_string(server.Port());
  // The error names only the origin of the target; its path, /final, is left out.
  const std::string refused = " refused: the request body goes to its own origin only";
  struct Case {
    const char* name;
    std::string method;
    int status;
    std::string location;
    std::string error;          ///< empty: followed
    HttpRecorder* finalServer;  ///< where a followed request ends
    std::string finalMethod;
  };
  const std::vector<Case> cases = {
      {"307 to another port", "POST", 307, other.URL() + "/final", "request failed: 307 redirect to " + other.URL() + refused,
       nullptr, ""},
      {"308 to another host name", "POST", 308, localhost + "/final", "request failed: 308 redirect to " + localhost + refused,
       nullptr, ""},
      {"308 to another scheme", "POST", 308, "https://127.0.0.1:" + std::to_string(server.Port()) + "/final",
       "request failed: 308 redirect to https://127.0.0.1:" + std::to_string(server.Port()) + refused, nullptr, ""},
      {"307 within the origin", "POST", 307, "/final", "", &server, "POST"},
      {"308 to the origin spelt in capitals", "POST", 308, "HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/final",
       "", &server, "POST"},
      {"303 to another port drops the body", "POST", 303, other.URL() + "/final", "", &other, "GET"},
      {"307 without a body", "GET", 307, other.URL() + "/final", "", &other, "GET"},
  };
  // Both servers answer both methods, so a redirect followed with the wrong method still gets a
  // reply and fails on last.Method.
  for (HttpRecorder* s : {&server, &other}) {
    s->Route("POST", "/final", {200, R"({"data":"posted"})"});
    s->Route("GET", "/final", {200, R"({"data":"got"})"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorders keep their requests across all rows, so a refused redirect is measured as
    // growth: one more request here and none on the other server.
    size_t before = server.Requests().size(), otherBefore = other.Requests().size();
    server.Push(ScriptedReply(c.status).Header("Location", c.location));
    auto reply = c.method == "POST" ? client.Post("/start", Body{{"password", "pw-secret"}}) : client.Get("/start");
    auto seenHere = server.Requests(), seenThere = other.Requests();
    if (!c.error.empty()) {
      EXPECT_EQ(errorOf(reply), c.error);
      EXPECT_EQ(seenHere.size(), before + 1) << "only the first request";
      EXPECT_EQ(seenThere.size(), otherBefore);
      continue;
    }
    ASSERT_TRUE(reply) << errorOf(reply);
    const auto last = c.finalServer->Requests().back();
    EXPECT_EQ(last.Path, "/final");
    EXPECT_EQ(last.Method, c.finalMethod);
    EXPECT_EQ(last.Body, c.finalMethod == "POST" ? R"({"password":"pw-secret"})" : "");
  }
}

// The chain /r0 to /r11 takes eleven redirects and must fail at the last one.
TEST_F(ClientTest, FollowsAtMostTenRedirects) {
  for (int i = 0; i < 11; ++i) {
    server.Route("GET", "/r" + std::to_string(i),
                 ScriptedReply(302).Header("Location", "/r" + std::to_string(i + 1)));
  }
  server.Route("GET", "/r11", {200, R"({"data":11})"});
  server.Route("GET", "/r10-done", {200, R"({"data":10})"});

  auto eleven = client.Get("/r0");
  EXPECT_EQ(errorOf(eleven), "request failed: Maximum (10) redirects followed");

  // Giving /r9 a new target shortens the chain: nine redirects lead from /r0 to /r9 and the tenth
  // to /r10-done, which is exactly the limit and must succeed.
  server.Route("GET", "/r9", ScriptedReply(302).Header("Location", "/r10-done"));
  auto ten = client.Get("/r0");
  ASSERT_TRUE(ten) << errorOf(ten);
  ASSERT_TRUE((*ten)->Data);
  EXPECT_EQ((*ten)->Data->Text, "10");
}

// Pairs an HTTPS server with a plain one. The client is declared last, so it is destroyed first
// and closes its connection while the servers still run.
class TlsClientTest : public ::testing::Test {
 protected:
  HttpRecorder tls{{.TLS = true}};
  HttpRecorder plain;
  Client client = NewClient(tls.URL(), "secret-token");
  // Without this CA file the server's certificate fails verification, so it has to be set before
  // the first request.
  void SetUp() override { client.SetCAFile(tls.CAFile()); }
};

TEST_F(TlsClientTest, TokenStaysOnHttps) {
  tls.Route("GET", "/start", ScriptedReply(302).Header("Location", "/final"));
  tls.Route("GET", "/final", {200, R"({"data":"ok"})"});
  auto reply = client.Get("/start");
  ASSERT_TRUE(reply) << errorOf(reply);
  EXPECT_EQ(tls.Requests().back().Header("Authorization"), "Bearer secret-token");

  // Redirects from https never lead to plain http, same host or not.
  for (std::string target : {plain.URL(), "http://127.0.0.1:" + std::to_string(tls.Port())}) {
    SCOPED_TRACE(target);
    // One target is a real plain server, the other is http on the TLS port itself, which shows
    // that an unchanged host and port do not excuse the drop from https.
    tls.Push(ScriptedReply(302).Header("Location", target + "/final"));
    EXPECT_THAT(errorOf(client.Get("/down")), StartsWith("request failed: "));
  }
  // The error prefix alone would not show whether a connection was made; the empty record shows
  // that no request got through to the plain server.
  EXPECT_TRUE(plain.Requests().empty());
}

// Uses a client of its own, without the CA file the fixture sets. Verification fails during the
// handshake, before any HTTP is sent, so neither the path nor the token reaches the server.
TEST_F(TlsClientTest, UntrustedCertificateIsARequestFailure) {
  Client untrusting = NewClient(tls.URL(), "secret-token");
  EXPECT_THAT(errorOf(untrusting.Get("/api/x")), StartsWith("request failed: SSL certificate problem"));
  EXPECT_TRUE(tls.Requests().empty());
}

}  // namespace
}  // namespace vorn
