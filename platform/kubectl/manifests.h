#pragma once
// Manifest reading: files and streams read within a bound, their text
// decoded, sniffed as JSON or YAML, split into documents and objects (lists
// flattened), and the typed checks of an object's envelope.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/file.h"

namespace cv::kubectl {

// Manifests read from files and standard input are bounded.
inline constexpr size_t kMaxManifestBytes = size_t{64} << 20;

// The contents of a manifest file (a pipe too), at most `max_bytes` of them
// ("<path>: file is too large"); `failure`, when given, tells why it failed.
Result<std::string> ReadManifestFile(const std::string& path, size_t max_bytes = kMaxManifestBytes,
                                     file::ReadFailure* failure = nullptr);
// What `in` holds, at most `max_bytes` of it ("standard input is too large").
Result<std::string> ReadManifestStream(std::istream& in, size_t max_bytes = kMaxManifestBytes);

// The hint that ends a schema failure.
inline constexpr const char* kStopValidateMessage =
    "if you choose to ignore these errors, turn validation off with --validate=false";
// "error validating "<source>": error validating data: <err>; <hint>".
Error SchemaError(const std::string& source, const Error& err);
// "unable to decode "<source>": <err>".
Error UndecodableError(const std::string& source, const Error& err);

// An object of a manifest stream, or the refusal of its document.
struct ManifestObject {
  std::shared_ptr<nlohmann::json> object;  // null for a refusal
  // The reader's "yaml: unmarshal errors:\n  line N: key \"k\" already set in
  // map" of a document that repeats a key (only with unique_keys), or the
  // decoder's "json: cannot unmarshal number 1e400 into Go value of type
  // float64" of a JSON value that does not decode (undecodable).
  std::optional<Error> refused;
  bool undecodable = false;
};
// A document of a manifest stream (a JSON value or a YAML document, not
// null), or the refusal of it.
struct ManifestDocument {
  std::shared_ptr<nlohmann::json> value;  // null for a refusal that did not decode
  std::optional<Error> refused;            // as ManifestObject's
  bool undecodable = false;
  // Of a JSON document: the stream's text and the document's own part of it.
  std::shared_ptr<const std::string> text;
  std::string_view raw;
};
// The documents of a manifest stream in order, read as ReadManifests reads
// them; values that are not objects and lists are left as they are. A JSON
// stream of more values than a YAML stream may hold documents is refused.
Result<std::vector<ManifestDocument>> ReadManifestDocuments(std::string_view data, const std::string& source,
                                                            bool unique_keys);

// The objects of a manifest stream in order, lists flattened. A stream whose
// first character other than white space (within its first 4096 bytes) is
// "{" holds JSON values one after another; any other, YAML documents, where
// a line that begins with "---" and goes on with more than spaces or a
// comment is refused. A document that does not parse fails the whole stream;
// with `unique_keys` one that repeats a key in a mapping stands as one
// refusal.
Result<std::vector<ManifestObject>> ReadManifests(std::string_view data, const std::string& source, bool unique_keys);
// ReadManifests without unique keys, the objects only; an object that does
// not decode fails them ("unable to decode ...").
Result<std::vector<nlohmann::json>> DecodeManifests(std::string_view data, const std::string& source);

}  // namespace cv::kubectl
