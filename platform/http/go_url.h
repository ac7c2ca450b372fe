#pragma once
// URL text as Go's net/url reads it: what url.Parse and url.ParseRequestURI
// take, their failures in Go's words, and the escapes they undo.

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::http {

struct GoURL {
  std::string scheme;     // as written; empty when there is none
  std::string path;       // unescaped; empty for an opaque URL ("urn:x")
  std::string raw_query;  // as written, without the "?"
};

// Go's url.Parse: the fragment is cut off, then checked. A failure reads
// `parse "<text>": <why>` ("invalid URL escape \"%zz\"", "missing protocol
// scheme", "invalid port \":abc\" after host", ...), the text without the
// fragment unless the fragment is at fault.
Result<GoURL> ParseGoURL(std::string_view raw);

// Go's url.ParseRequestURI: an absolute URI or an absolute path, a "#" taken
// as part of it; failures as ParseGoURL's ("invalid URI for request").
Result<GoURL> ParseGoRequestURI(std::string_view raw);

// A path as Go writes it in a URL (escape(path, encodePath)).
std::string EscapeGoPath(std::string_view path);

// Go's url.QueryUnescape: %XX decoded, "+" as a blank.
Result<std::string> GoQueryUnescape(std::string_view s);

}  // namespace cv::http
