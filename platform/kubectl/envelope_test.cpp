/*
 * Feeds small manifest documents to DecodeEnvelope and compares the failure's text, or "" for
 * success, with the text kubectl gives. A document goes in one of two ways: with its JSON text,
 * where key order, repeated keys and the spelling of numbers count as written, or with its parsed
 * value alone, as a converted YAML document. Both ways start from a JSON fixture parsed by
 * Unmarshal, so the YAML cases are written as JSON too. Each case is a row of a table and shares
 * no state with the others.
 */
#include "platform/kubectl/envelope.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/json/decoder.h"

namespace cv::kubectl {
namespace {

using nlohmann::json;

// The failure of decoding a JSON document (from its text), or "" for none.
std::string DecodeJSON(const std::string& text) {
  auto value = cv::json::Unmarshal(text);
  // The prefix begins none of the wanted texts, so a fixture that does not parse fails its case,
  // even one that wants "", and is not taken for a failure of the envelope.
  if (!value) return "bad fixture: " + value.error().message();
  // Both are needed: an nlohmann object holds a key once, so of {"uid": 5, "uid": "u"} the value
  // has a single uid, and only the text still shows the other. DocumentText merely refers to the
  // two, which outlive the call here.
  auto r = DecodeEnvelope({*value, text});
  // This tests for success, not the bool inside: a document that decodes gives "" whether or not
  // it was read as a list.
  return r ? "" : r.error().message();
}

// ... and of the same value as a converted YAML document.
std::string DecodeDom(const std::string& text) {
  auto value = cv::json::Unmarshal(text);
  if (!value) return "bad fixture: " + value.error().message();
  // An empty raw text is what marks the document as YAML. The fixture's spacing, key order and
  // number spelling are thereby lost, and messages have to be built from the value.
  auto r = DecodeEnvelope({*value, ""});
  return r ? "" : r.error().message();
}

// kubectl's texts (create --dry-run=client --validate=false) for the
// envelope of a document: every ObjectMeta field typed, kind checks first,
// each occurrence of a repeated key in JSON decoded.
TEST(EnvelopeTest, FieldsDecodeAsKubectlDecodesThem) {
  // Left open after the comma: a case that uses it directly must add at least one more key and the
  // closing brace.
  const std::string head = R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": "PulsarCluster", )";
  // Puts the fields after a valid name and closes both objects, so that a failure comes from the
  // fields given: "uid": true becomes {..., "metadata": {"name": "a", "uid": true}}.
  auto md = [&](const std::string& fields) { return head + R"("metadata": {"name": "a", )" + fields + "}}"; };
  const std::string meta = "json: cannot unmarshal ";
  // The path starts with the Go struct that holds the field, then gives the keys from the
  // document's root: a bad uid of an owner is OwnerReference.metadata.ownerReferences.uid. A
  // number is quoted ("number 1.5") where the field is an integer that cannot hold it; where the
  // field is no number at all, the text is just "number".
  auto field = [&](const std::string& what, const std::string& path, const std::string& type) {
    return meta + what + " into Go struct field " + path + " of type " + type;
  };
  // The integer rows sit on the edges of int64: 9223372036854775807 and -9223372036854775808
  // decode, 9223372036854775808 is one too many. 1000.0 is refused although it is whole, because
  // the text is what counts. A kind of 5 that is repeated as a string gets the type error for the
  // 5, not the missing Kind text. An apiVersion with two slashes gets the missing Kind text even
  // though a kind is there.
  struct Case {
    std::string text, want;
  } cases[] = {
      {md(R"("finalizers": "x")"), field("string", "ObjectMeta.metadata.finalizers", "[]string")},
      {md(R"("finalizers": [1])"), field("number", "ObjectMeta.metadata.finalizers", "string")},
      {md(R"("generation": "")"), field("string", "ObjectMeta.metadata.generation", "int64")},
      {md(R"("generation": 1.5)"), field("number 1.5", "ObjectMeta.metadata.generation", "int64")},
      {md(R"("generation": 1000.0)"), field("number 1000.0", "ObjectMeta.metadata.generation", "int64")},
      {md(R"("generation": 99999999999999999999)"),
       field("number 99999999999999999999", "ObjectMeta.metadata.generation", "int64")},
      {md(R"("generation": -9223372036854775808, "deletionGracePeriodSeconds": 9223372036854775807)"), ""},
      {md(R"("deletionGracePeriodSeconds": 9223372036854775808)"),
       field("number 9223372036854775808", "ObjectMeta.metadata.deletionGracePeriodSeconds", "int64")},
      {md(R"("deletionGracePeriodSeconds": "x")"), field("string", "ObjectMeta.metadata.deletionGracePeriodSeconds", "int64")},
      {md(R"("selfLink": 1)"), field("number", "ObjectMeta.metadata.selfLink", "string")},
      {md(R"("uid": true)"), field("bool", "ObjectMeta.metadata.uid", "types.UID")},
      {md(R"("labels": [])"), field("array", "ObjectMeta.metadata.labels", "map[string]string")},
      {md(R"("annotations": {"a": {}})"), field("object", "ObjectMeta.metadata.annotations", "string")},
      {md(R"("ownerReferences": "x")"), field("string", "ObjectMeta.metadata.ownerReferences", "[]v1.OwnerReference")},
      {md(R"("ownerReferences": ["x"])"), field("string", "ObjectMeta.metadata.ownerReferences", "v1.OwnerReference")},
      {md(R"("ownerReferences": [{"apiVersion": 1}])"),
       field("number", "OwnerReference.metadata.ownerReferences.apiVersion", "string")},
      {md(R"("ownerReferences": [{"controller": "x"}])"),
       field("string", "OwnerReference.metadata.ownerReferences.controller", "bool")},
      {md(R"("ownerReferences": [{"uid": 1, "blockOwnerDeletion": 1}])"),
       field("number", "OwnerReference.metadata.ownerReferences.uid", "types.UID")},
      // After a nested field, the context is the outer struct again.
      {md(R"("ownerReferences": [{"name": "n"}], "uid": 1)"), field("number", "ObjectMeta.metadata.uid", "types.UID")},
      {md(R"("managedFields": "x")"), field("string", "ObjectMeta.metadata.managedFields", "[]v1.ManagedFieldsEntry")},
      {md(R"("managedFields": [{"operation": 1}])"),
       field("number", "ManagedFieldsEntry.metadata.managedFields.operation", "v1.ManagedFieldsOperationType")},
      {md(R"("managedFields": [{"fieldsV1": [1, {"f:x": 2}], "time": null}])"), ""},
      {md(R"("managedFields": [{"time": "x"}])"),
       "parsing time \"x\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"x\" as \"2006\""},
      {md(R"("creationTimestamp": "2001-12-14")"),
       "parsing time \"2001-12-14\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"T\""},
      {md(R"("creationTimestamp": 5)"), field("number", "ObjectMeta.metadata.creationTimestamp", "string")},
      {md(R"("deletionTimestamp": {})"), field("object", "ObjectMeta.metadata.deletionTimestamp", "string")},
      {md(R"("creationTimestamp": null, "deletionTimestamp": "2001-12-14T21:59:43Z")"), ""},
      // The first type error is told; a time that fails ends decoding first.
      {md(R"("generation": 1.5, "namespace": 5)"), field("number 1.5", "ObjectMeta.metadata.generation", "int64")},
      {md(R"("generation": 1.5, "creationTimestamp": "x")"),
       "parsing time \"x\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"x\" as \"2006\""},
      // Keys match as written.
      {md(R"("NAME": 5, "Generation": "x")"), ""},
      {head + R"("Metadata": 5, "metadata": {"name": "a"}})", ""},
      // Each occurrence of a repeated key.
      {head + R"("metadata": 5, "metadata": {"name": "a"}})",
       field("number", "metadataOnlyObject.metadata", "v1.ObjectMeta")},
      {R"({"apiVersion": "cloud.corvane.io/v1alpha1", "kind": 5, "metadata": {}, "kind": "PulsarCluster"})",
       field("number", "metadataOnlyObject.kind", "string")},
      {md(R"("uid": 5, "uid": "u")"), field("number", "ObjectMeta.metadata.uid", "types.UID")},
      // The envelope's own fields.
      {R"({"apiVersion": 5, "kind": "PulsarCluster", "metadata": 5})",
       field("number", "metadataOnlyObject.apiVersion", "string")},
      {R"({"apiVersion": "v1",  "metadata": {"name": "a", "x": "<&>"}})",
       R"(Object 'Kind' is missing in '{"apiVersion": "v1",  "metadata": {"name": "a", "x": "<&>"}}')"},
      // Controls and bytes of no rune are escaped (kubectl writes them raw).
      {"{\"apiVersion\": \"v1\", \"x\": \"\x7f\xc2\x9b\x9b\"}",
       R"(Object 'Kind' is missing in '{"apiVersion": "v1", "x": "\u007f\u009b\x9b"}')"},
      {R"({"apiVersion": "a/b/c", "kind": "PulsarCluster"})",
       R"(Object 'Kind' is missing in '{"apiVersion": "a/b/c", "kind": "PulsarCluster"}')"},
      // Not an object, and lists.
      {R"("x")", meta + "string into Go value of type unstructured.detector"},
      {"[1]", meta + "array into Go value of type unstructured.detector"},
      {"5", meta + "number into Go value of type unstructured.detector"},
      {"true", meta + "bool into Go value of type unstructured.detector"},
      {R"({"apiVersion": "v1", "kind": "List", "items": {}})",
       field("object", "decodeList.items", "[]json.RawMessage")},
      {R"({"apiVersion": "v1", "kind": "List", "items": [], "items": 5})",
       field("number", "decodeList.items", "[]json.RawMessage")},
      {R"({"apiVersion": "v1", "kind": "List", "items": null})", ""},
      {R"({"apiVersion": "v1", "kind": "List", "items": [null, {}, "x"]})",
       meta + "string into Go value of type map[string]interface {}"},
      {R"({"apiVersion": "v1", "kind": "List", "items": [[1]]})",
       meta + "array into Go value of type map[string]interface {}"},
      {R"({"kind": "List", "items": [], "metadata": {"name": 5}})", field("number", "ObjectMeta.metadata.name", "string")},
  };
  for (const auto& c : cases) {
    // All rows fail at the same source line, so the trace is what names the document; EXPECT_EQ
    // lets the remaining rows run after a failure.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeJSON(c.text), c.want);
  }
}

// A YAML document is decoded from its value, keys in Go's order; numbers
// and the echoed JSON as Go's encoder writes them.
TEST(EnvelopeTest, YamlDocumentsDecodeFromTheirValue) {
  // The value's keys are sorted, so in the first row finalizers fails before generation, though it
  // is written after it. Numbers are judged as Go would write them: 1e3 becomes 1000 and fits an
  // int64, while 1e20 becomes 100000000000000000000 and does not.
  struct Case {
    // The row that echoes its document is spliced from raw and ordinary literals, since \x escapes
    // mean nothing in a raw string. Its echo has no spaces, has sorted keys, writes 1.0 as 1, and
    // escapes <, &, >, U+2028 and the control characters.
    std::string text, want;
  } cases[] = {
      {R"({"kind": "PulsarCluster", "metadata": {"name": "a", "generation": "x", "finalizers": "x"}})",
       "json: cannot unmarshal string into Go struct field ObjectMeta.metadata.finalizers of type []string"},
      {R"({"kind": "PulsarCluster", "metadata": {"generation": 1e20}})",
       "json: cannot unmarshal number 100000000000000000000 into Go struct field ObjectMeta.metadata.generation of "
       "type int64"},
      {R"({"kind": "PulsarCluster", "metadata": {"generation": 1e3}})", ""},
      {R"({"kind": 5, "apiVersion": "v1", "metadata": {"x": "<&>)"
       "\xe2\x80\xa8\xc2\x85\x7f"
       R"(", "y": [1.0, 0.1]}})",
       R"(Object 'Kind' is missing in '{"apiVersion":"v1","kind":5,"metadata":{"x":"\u003c\u0026\u003e\u2028\u0085\u007f","y":[1,0.1]}}')"},
      {R"({"kind": "PulsarCluster", "metadata": [1]})",
       "json: cannot unmarshal array into Go struct field metadataOnlyObject.metadata of type v1.ObjectMeta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DecodeDom(c.text), c.want);
  }
}

}  // namespace
}  // namespace cv::kubectl
