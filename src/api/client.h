// The API client: one authorised JSON request per command, answered by the reply envelope.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/envelope.h"
#include "api/transport.h"
#include "api/url.h"
#include "base/error.h"

namespace vorn {

/// Request bodies are JSON objects of strings; the map keeps keys in byte order.
using Body = std::map<std::string, std::string>;

class Client {
 public:
  /// Requests go through `transport`: the platform's backend unless a test gives its own.
  Client(std::string baseURL, std::string token, std::unique_ptr<Transport> transport = NewTransport());
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  const std::string& BaseURL() const { return baseURL_; }  ///< without trailing "/"
  const std::string& Token() const { return token_; }      ///< empty: no authorisation

  /// The token later requests carry; empty signs the client out.
  void SetToken(std::string_view token) { token_ = token; }
  /// Points later requests at another API; every trailing "/" of the URL is removed.
  void SetBaseURL(std::string_view url);
  /// Points the client at another API and account at once (a switch of profile).
  void Retarget(std::string_view url, std::string_view token);

  Reply Get(std::string_view path, const Query& query = {});
  Reply Post(std::string_view path, const std::optional<Body>& body = std::nullopt);
  Reply Delete(std::string_view path);
  Reply DoRequest(std::string_view method, std::string_view path, const std::optional<Body>& body,
                  const Query& query);

  /// A shorter overall time-out per request (completion lookups must not keep a Tab waiting;
  /// tests). Test seam: a CA file for loopback TLS servers.
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds Timeout() const { return timeout_; }
  void SetCAFile(std::string path) { caFile_ = std::move(path); }
  /// Watches the requests from now on (none: nullptr); it must outlive them.
  void SetMonitor(RequestMonitor* monitor) { monitor_ = monitor; }
  RequestMonitor* Monitor() const { return monitor_; }

 private:
  std::string baseURL_;
  std::string token_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(30)};
  std::string caFile_;
  RequestMonitor* monitor_ = nullptr;
  std::unique_ptr<Transport> transport_;
};

/// Makes the one client of the process; every trailing "/" of the URL is removed.
Client NewClient(std::string_view url, std::string_view token, std::unique_ptr<Transport> transport = NewTransport());

}  // namespace vorn
