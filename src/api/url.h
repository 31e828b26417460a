// Request URLs: the text a base URL and a path make, the query merged into it, and values
// placed in a path. Parsing the URL itself is the HTTP backend's (transport.h).
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vorn {

using Query = std::map<std::string, std::string>;

/// A base URL without its trailing "/" characters (all of them).
std::string TrimURL(std::string_view url);

/// Whether a text can be the API's base URL: the scheme http:// or https:// (in any letter
/// case) and a host after it. Anything else fails at every request.
bool IsBaseURL(std::string_view url);

/// The checks a URL parser may leave out: no control bytes anywhere, and every "%" outside the
/// query starts an escape of two hexadecimal digits.
Status CheckURLText(std::string_view url);

/// The URL with the characters a request line cannot carry raw after the authority (white
/// space, non-ASCII bytes, a few delimiters) percent-encoded; existing escapes are left alone.
std::string EncodeUnsafeChars(std::string_view url);

/// The query text of a URL whose own query is `existing` with the pairs of `query` set on it:
/// keys in byte order, keys and values form-escaped (a blank becomes "+"). Pairs of the old
/// query that cannot be decoded, or hold a ";" (a separator to some servers), are dropped.
std::string MergeQuery(std::string_view existing, const Query& query);

/// A value placed in a request path as exactly one segment: bytes other than ASCII letters,
/// digits and "-._~" become "%XX" (upper-case hex), so a value cannot add segments or a query.
std::string EscapePathSegment(std::string_view value);

/// Whether a URL's host (IPv6 without brackets) names this machine: "localhost" in any letter
/// case, an IPv4 address of 127.0.0.0/8 in dotted decimal, or "::1". Names that only look like
/// one ("127.0.0.1.example") are not.
bool IsLoopbackHost(std::string_view host);

/// The same hosts as a no-proxy list (the no_proxy variable's syntax, which libcurl takes), for
/// a backend that follows redirects itself and must be told them in that form.
inline constexpr std::string_view kLoopbackNoProxy = "localhost,127.0.0.0/8,::1";

}  // namespace vorn
