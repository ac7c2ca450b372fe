#pragma once
// Manifest reading: streams read a document at a time, each document within
// a bound, their text decoded, sniffed as JSON or YAML, split into documents
// and objects (lists flattened); whole files read within a bound.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/file.h"

namespace cv::kubectl {

// Manifests read whole (the bodies of --raw) are bounded.
inline constexpr size_t kMaxManifestBytes = size_t{64} << 20;
// A manifest stream is not bounded, each of its documents is: its text is
// held whole while it is parsed, and the parsed tree takes several times
// that. 64 MiB of the stream's bytes, the bound a whole stream had before, so
// that every stream read then reads still, and the YAML reader's own bound
// of a text.
inline constexpr size_t kMaxDocumentBytes = size_t{64} << 20;

// Reads the next bytes of a stream into `buf`, at most `n` of them: how many,
// 0 at its end. It returns what has come, not waiting for `n` bytes.
using ReadFunc = std::function<Result<size_t>(char* buf, size_t n)>;
// The bytes of the file at `path` (of any kind: a pipe too) as they are
// read; one that cannot be opened fails with "open <path>: <reason>", a
// failing read with "read <path>: <reason>".
Result<ReadFunc> OpenManifestFile(const std::string& path);
// The bytes of `in` as they come (standard input's own descriptor for
// std::cin, which nothing reads before).
ReadFunc StreamReadFunc(std::istream& in);
// The bytes of `text`.
ReadFunc TextReadFunc(std::shared_ptr<const std::string> text);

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
  // Of a JSON document: its own text, and what holds it (none while it is
  // the reader's: then until the reader's next call).
  std::shared_ptr<const std::string> text;
  std::string_view raw;
};

// The documents of a manifest stream in order, as ReadManifests reads them,
// each read and parsed when it is asked for: values that are not objects and
// lists are left as they are. A YAML stream is cut into documents at its
// separator lines as it is read, each part read on its own (its lines
// counted from its start, but for a repeated key's, which counts the
// stream's). A failure ends the stream: a read that fails ("error parsing
// <source>: <reason>"), a document that does not parse, or one longer than
// `max_document_bytes` of the stream ("error parsing <source>: a document is
// longer than N bytes").
class ManifestReader {
 public:
  ManifestReader(ReadFunc read, std::string source, bool unique_keys,
                 size_t max_document_bytes = kMaxDocumentBytes);
  ~ManifestReader();
  ManifestReader(ManifestReader&&) noexcept;
  ManifestReader& operator=(ManifestReader&&) noexcept;

  // The next document, none at the end of the stream (and after a failure).
  Result<std::optional<ManifestDocument>> Next();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// All the documents of `data`, read as ManifestReader reads them; a failure
// fails them all.
Result<std::vector<ManifestDocument>> ReadManifestDocuments(std::string_view data, const std::string& source,
                                                            bool unique_keys);

// The objects of a manifest stream in order, lists flattened. A stream whose
// first character other than white space (within its first 4096 bytes) is
// "{" holds JSON values one after another; any other, YAML documents, where
// a line that begins with "---" and goes on with more than spaces or a
// comment is refused. A document that does not parse fails the whole stream
// here; with `unique_keys` one that repeats a key in a mapping stands as one
// refusal.
Result<std::vector<ManifestObject>> ReadManifests(std::string_view data, const std::string& source, bool unique_keys);
// ReadManifests without unique keys, the objects only; an object that does
// not decode fails them ("unable to decode ...").
Result<std::vector<nlohmann::json>> DecodeManifests(std::string_view data, const std::string& source);

}  // namespace cv::kubectl
