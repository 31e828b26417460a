// Errors travel as values up to the two dispatchers, which alone print them.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vorn {

/// A failure as the user will read it after the error mark.
struct Error {
  std::string Text;
};

template <class T>
using Result = std::expected<T, Error>;

/// Success or an error, for operations that return nothing.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error{std::move(text)});
}

/// Puts a short context phrase in front of a wrapped error ("read config: ...").
inline std::unexpected<Error> Wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  text += ": ";
  text += cause.Text;
  return Fail(std::move(text));
}

}  // namespace vorn
