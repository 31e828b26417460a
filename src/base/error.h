// Errors travel as values up to the one dispatcher (Dispatch), which alone prints a command's;
// the entry and the shell print only what fails outside a command (the configuration, the
// history, a typed line left unsplit).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vorn {

/// A failure as the user will read it after the error mark.
struct Error {
  std::string Text;
  /// The HTTP status of a reply the server refused (401, 404, 500, ...); 0 for any other failure.
  int HTTPStatus = 0;
  /// The request reached no server: a host name did not resolve, or nothing took the connection.
  bool Unreachable = false;
  /// A line printed below the error line, saying what the user can do instead; mostly empty.
  std::string Hint = {};
};

template <class T>
using Result = std::expected<T, Error>;

/// Success or an error, for operations that return nothing.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error{std::move(text)});
}

/// The server answered with an error status.
inline std::unexpected<Error> FailHTTP(int status, std::string text) {
  return std::unexpected<Error>(Error{std::move(text), status});
}

/// The request reached no server (Error::Unreachable).
inline std::unexpected<Error> FailUnreachable(std::string text) {
  return std::unexpected<Error>(Error{.Text = std::move(text), .Unreachable = true});
}

/// Puts a short context phrase in front of a wrapped error ("read config: ...").
inline std::unexpected<Error> Wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  text += ": ";
  text += cause.Text;
  return std::unexpected<Error>(Error{.Text = std::move(text), .Unreachable = cause.Unreachable});
}

}  // namespace vorn
