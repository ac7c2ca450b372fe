/*
 * Writes protobuf schema source as text by appending to the caller's string, which is never
 * cleared. The header comes first, then field lines one at a time.
 */
#include "platform/proto/schema_text.h"

#include <fmt/format.h>

namespace cv::proto::detail {

void AppendSchemaHeader(std::string& out, const SchemaHeader& h) {
  out += h.comment;
  out += "\nsyntax = \"proto2\";\n\n";
  fmt::format_to(std::back_inserter(out), "package {};\n\n", h.package);
  for (std::string_view i : h.imports) fmt::format_to(std::back_inserter(out), "import \"{}\";\n", i);
  out +=
      "\noption (cvgen.accessors) = false;\n"
      "option (cvgen.enum_prefix) = false;\n"
      "option (cvgen.runtime_stringer) = false;\n"
      "option (cvgen.stringer) = true;\n"
      "option (cvgen.marshaler) = true;\n"
      "option (cvgen.unmarshaler) = true;\n"
      "option (cvgen.stable_marshaler) = true;\n"
      "option (cvgen.sizer) = true;\n"
      "option (cvgen.unknown_fields) = false;\n";
  fmt::format_to(std::back_inserter(out), "option go_package = \"{}\";\n", h.go_package);
}

void AppendSchemaField(std::string& out, std::string_view label, std::string_view type, std::string_view name,
                       uint32_t number, bool not_nullable, std::string_view go, std::string_view cast) {
  out += "  ";
  // Map fields take no label in protobuf, so an empty one leaves out its space as well.
  if (!label.empty()) {
    out += label;
    out += ' ';
  }
  fmt::format_to(std::back_inserter(out), "{} {} = {} [", type, name, number);
  // The trailing comma is fine because customname always follows. With label optional, type
  // string, number 1 and no cast, the line reads: optional string name = 1 [(cvgen.customname) =
  // "Name"];
  if (not_nullable) out += "(cvgen.nullable) = false, ";
  fmt::format_to(std::back_inserter(out), "(cvgen.customname) = \"{}\"", go);
  if (!cast.empty()) fmt::format_to(std::back_inserter(out), ", (cvgen.casttype) = \"{}\"", cast);
  out += "];\n";
}

}  // namespace cv::proto::detail
