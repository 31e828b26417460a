#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "api/client.h"
#include "api/url.h"

namespace vorn {
namespace {

TEST(EscapePathSegment, KeepsUnreservedBytesOnly) {
  struct Case {
    std::string value, want;
  };
  const std::vector<Case> cases = {
      {"3fa85f64-5717-4562-b3fc-2c963f66afa6", "3fa85f64-5717-4562-b3fc-2c963f66afa6"},
      {"my_vm.prod~2", "my_vm.prod~2"},
      {"", ""},
      {"a/b", "a%2Fb"},
      {"../admin", "..%2Fadmin"},
      {"x?y=1#z", "x%3Fy%3D1%23z"},
      {"a b+c", "a%20b%2Bc"},
      {"100%", "100%25"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x7f", 2), "%00%7F"},
      {"!*'();:@&=$,[]", "%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%5B%5D"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapePathSegment(c.value), c.want) << c.value;
}

// Loopback hosts bypass any proxy (the Windows backend asks this); a name that merely looks
// like an address of this machine must go where every other name goes.
TEST(IsLoopbackHost, OnlyThisMachinesAddressesAndLocalhost) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"127.1.2.3", true},
      {"localhost", true},
      {"LocalHost", true},
      {"::1", true},
      {"127.x.example", false},
      {"127.0.0.1.example", false},
      {"127.0.0.1.", false},
      {"127.0.0.1.1", false},
      {"127.0.0.256", false},
      {"127.0.0", false},
      {"127..0.1", false},
      {"0127.0.0.1", false},
      {"128.0.0.1", false},
      {"localhost.example", false},
      {"mylocalhost", false},
      {"::2", false},
      {"", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
}

// The libcurl backend is told the loopback hosts as a no-proxy list: each of its entries (a
// network by its first address) must be a host IsLoopbackHost takes.
TEST(IsLoopbackHost, AgreesWithTheNoProxyList) {
  std::string_view list = kLoopbackNoProxy;
  int entries = 0;
  while (!list.empty()) {
    std::string_view entry = list.substr(0, list.find(','));
    list.remove_prefix(std::min(list.size(), entry.size() + 1));
    std::string_view host = entry.substr(0, entry.find('/'));
    EXPECT_TRUE(IsLoopbackHost(host)) << entry;
    ++entries;
  }
  EXPECT_GT(entries, 0);
}

TEST(NewClient, DropsEveryTrailingSlash) {
  struct Case {
    std::string url, want;
  };
  const std::vector<Case> cases = {
      {"https://api.example", "https://api.example"},
      {"https://api.example/", "https://api.example"},
      {"https://api.example/v1///", "https://api.example/v1"},
      {"///", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimURL(c.url), c.want) << c.url;
    Client client = NewClient(c.url, "t");
    EXPECT_EQ(client.BaseURL(), c.want) << c.url;
    EXPECT_EQ(client.Token(), "t");
    client.Retarget(c.url + "/", "u");
    EXPECT_EQ(client.BaseURL(), c.want) << c.url;
    EXPECT_EQ(client.Token(), "u");
  }
}

}  // namespace
}  // namespace vorn
