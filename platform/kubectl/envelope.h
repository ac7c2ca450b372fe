#pragma once
// The envelope of a manifest document (apiVersion, kind, metadata, items) as
// kubectl's decoding reads it: Go's json.Unmarshal into typed structs, with
// Go's texts and order. A JSON document is read from its text, so that each
// occurrence of a repeated key is decoded as Go decodes it; a YAML document
// from its converted value (keys in Go's order).

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace cv::kubectl {

// A document: its value, and for JSON the text it was read from ("" for YAML).
struct DocumentText {
  const nlohmann::json& value;
  std::string_view raw;
};

// The failure of decoding the document as kubectl decodes it, in its order:
// a value that is not an object ("json: cannot unmarshal string into Go value
// of type unstructured.detector"); items that are not a list or an item that
// is not an object (of a list); a kind that is missing or not a string
// ("Object 'Kind' is missing in '<the document's JSON>'"); then the types of
// apiVersion, kind and every field of the metadata (ObjectMeta), the first
// type error met unless a time fails first. Else whether kubectl reads the
// document as a list: it has an "items" key, whatever its value.
Result<bool> DecodeEnvelope(const DocumentText& doc);

// What kubectl's decoding of a JSON document's text refuses before it reads
// the document's values (and so before a number beyond a double's range
// fails there): a value that is not an object, then items that are not a
// list.
Result<void> DecodeEnvelopeHead(std::string_view raw);

// The document's JSON as kubectl's messages echo it: as written for JSON,
// Go's encoding of the converted value for YAML.
std::string EnvelopeText(const DocumentText& doc);

}  // namespace cv::kubectl
