#include "platform/kubectl/manifests.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/base/file.h"
#include "platform/base/text.h"
#include "platform/json/decoder.h"
#include "platform/json/reader.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/yaml/yaml.h"

namespace cv::kubectl {

Result<std::string> ReadManifestFile(const std::string& path, size_t max_bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(file::PathError("open", path, errno));
  int err = 0;
  Result<std::string> data = file::ReadAll(fd, path, max_bytes, &err);
  close(fd);
  if (err == EFBIG) return Fail(fmt::format("{}: file is too large", path));
  return data;
}

Result<std::string> ReadManifestStream(std::istream& in, size_t max_bytes) {
  std::string data;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    data.append(buf, static_cast<size_t>(in.gcount()));
    if (data.size() > max_bytes) return Fail("standard input is too large");
  }
  return data;
}

Error SchemaError(const std::string& source, const Error& err) {
  return Error(fmt::format("error validating {}: error validating data: {}; {}", GoQuote(source), err.message(),
                           kStopValidateMessage));
}

Error UndecodableError(const std::string& source, const Error& err) {
  return Error(fmt::format("unable to decode {}: {}", GoQuote(source), err.message()));
}

namespace {

// Go's unicode.IsSpace.
bool IsUnicodeSpace(int32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000;
}

// `s` without the white space (Unicode's) around it.
std::string_view TrimUnicodeSpace(std::string_view s) {
  size_t begin = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = DecodeRune(s, i);
    if (!IsUnicodeSpace(r)) {
      begin = std::min(begin, i);
      end = i + static_cast<size_t>(n);
    }
    i += static_cast<size_t>(n);
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

// A stream is read as JSON when its first 4096 bytes, white space left out,
// begin with "{".
bool IsJSONStream(std::string_view data) {
  std::string_view head = data.substr(0, 4096);
  size_t i = 0;
  while (i < head.size()) {
    auto [r, n] = DecodeRune(head, i);
    if (!IsUnicodeSpace(r)) break;
    i += static_cast<size_t>(n);
  }
  return i < head.size() && head[i] == '{';
}

// 1-based line of byte `offset` of `text`.
int LineAt(std::string_view text, size_t offset) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Adds a stream's document (or JSON value) to `out`: nothing for null, its
// items for a list. A value that is not an object fails the stream.
Result<void> AddManifest(nlohmann::json doc, std::optional<Error> refused, const std::string& source,
                         std::vector<ManifestObject>& out) {
  if (doc.is_null()) return {};
  if (!doc.is_object()) {
    return Fail(fmt::format("error validating \"{}\": error validating data: invalid object", source));
  }
  if (refused) {
    out.push_back({nullptr, std::move(refused)});
  } else if (IsList(doc)) {
    for (auto& item : FlattenList(std::move(doc))) out.push_back({std::make_shared<nlohmann::json>(std::move(item)), {}});
  } else {
    out.push_back({std::make_shared<nlohmann::json>(std::move(doc)), {}});
  }
  return {};
}

// The values of a JSON stream, read as Go's decoder reads them.
Result<std::vector<ManifestObject>> ReadJSONManifests(std::string_view data, const std::string& source,
                                                      bool unique_keys) {
  json::Decoder decoder(data);
  std::vector<ManifestObject> out;
  for (;;) {
    std::string_view raw;
    auto more = decoder.Next(raw);
    if (!more) {
      const auto* syntax = more.error().As<json::SyntaxError>();
      if (!syntax) return Fail(fmt::format("error parsing {}: {}", source, more.error().message()));
      return Fail(fmt::format("error parsing {}: json: offset {}: {}", source, syntax->offset, more.error().message()));
    }
    if (!*more) return out;
    std::vector<std::string> repeats;
    json::UnmarshalOptions options;
    if (unique_keys) {
      options.repeated_key = [&](std::string_view key, size_t at) {
        repeats.push_back(fmt::format("line {}: key {} already set in map", LineAt(data, decoder.Offset() + at),
                                      GoQuote(key)));
      };
    }
    auto doc = json::Unmarshal(raw, options);
    if (!doc) {
      out.push_back({nullptr, doc.error(), true});
      continue;
    }
    std::optional<Error> refused;
    if (!repeats.empty()) {
      std::string msg = "yaml: unmarshal errors:";
      for (const std::string& r : repeats) msg += "\n  " + r;
      refused = Error(std::move(msg));
    }
    CV_RETURN_IF_ERROR(AddManifest(std::move(*doc), std::move(refused), source, out));
  }
}

// A manifest stream's YAML text as kubectl's stream reader passes it on:
// every line ends with a line break, and a byte order mark that starts a
// document (on the line after a "---" line) is dropped. A line that begins
// with "---" and goes on with more than spaces or a comment ends the text at
// the start of its document; what follows its dashes is `bad_separator`.
struct YamlStream {
  std::string text;
  std::optional<std::string> bad_separator;
};
YamlStream StreamText(std::string_view data) {
  YamlStream stream;
  std::string& out = stream.text;
  out.reserve(data.size() + 1);
  size_t document_start = 0;
  bool after_separator = false;
  for (size_t at = 0; at < data.size();) {
    size_t nl = data.find('\n', at);
    size_t end = nl == std::string_view::npos ? data.size() : nl + 1;
    std::string_view line = data.substr(at, end - at);
    at = end;
    bool separator = line.starts_with("---");
    if (separator) {
      std::string_view rest = TrimUnicodeSpace(line.substr(3));
      if (!rest.empty() && rest[0] != '#') {
        stream.bad_separator = std::string(rest);
        out.resize(document_start);
        break;
      }
    }
    if (after_separator && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    after_separator = separator;
    out.append(line);
    if (separator) document_start = out.size();
  }
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return stream;
}

}  // namespace

Result<std::vector<ManifestObject>> ReadManifests(std::string_view raw, const std::string& source, bool unique_keys) {
  const std::string data = DecodeText(raw);
  if (IsJSONStream(data)) return ReadJSONManifests(data, source, unique_keys);
  auto parse_error = [&](const Error& err) {
    return Fail(fmt::format("error parsing {}: error converting YAML to JSON: {}", source, err.message()));
  };
  // The documents before a refused separator are read first: their failure
  // comes first.
  YamlStream stream = StreamText(data);
  auto nodes = yaml::LoadAll(stream.text);
  if (!nodes) return parse_error(nodes.error());
  if (stream.bad_separator) {
    return Fail(fmt::format("error parsing {}: invalid Yaml document separator: {}", source, *stream.bad_separator));
  }
  std::vector<ManifestObject> out;
  for (const yaml::Node& node : *nodes) {
    if (node.IsNull()) continue;
    // Strict first: a failure that the lenient reading does not share is a
    // repeated key.
    std::optional<Error> refused;
    auto doc = yaml::ToJSON(node, {.strict = true});
    if (!doc) {
      auto lenient = yaml::ToJSON(node, {.strict = false});
      if (!lenient) return parse_error(lenient.error());
      if (unique_keys) refused = doc.error();
      doc = std::move(lenient);
    }
    CV_RETURN_IF_ERROR(AddManifest(std::move(*doc), std::move(refused), source, out));
  }
  return out;
}

Result<std::vector<nlohmann::json>> DecodeManifests(std::string_view data, const std::string& source) {
  CV_ASSIGN_OR_RETURN(auto read, ReadManifests(data, source, false));
  std::vector<nlohmann::json> out;
  out.reserve(read.size());
  for (auto& m : read) {
    if (!m.object) return Fail(UndecodableError(source, *m.refused));
    out.push_back(std::move(*m.object));
  }
  return out;
}

namespace {

std::string_view JSONTypeName(const nlohmann::json& v) {
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "bool";
  return "null";
}

}  // namespace

Result<void> CheckMetadataTypes(const nlohmann::json& obj) {
  auto bad = [&](const nlohmann::json& v, std::string_view field, std::string_view type) {
    return Fail(fmt::format("json: cannot unmarshal {} into Go struct field {} of type {}", JSONTypeName(v), field,
                            type));
  };
  auto md = obj.find("metadata");
  if (md == obj.end() || md->is_null()) return {};
  if (!md->is_object()) return bad(*md, "metadataOnlyObject.metadata", "v1.ObjectMeta");
  static constexpr std::pair<const char*, const char*> kStrings[] = {
      {"name", "string"}, {"namespace", "string"}, {"generateName", "string"}, {"resourceVersion", "string"},
      {"uid", "types.UID"}};
  for (const auto& [key, type] : kStrings) {
    auto it = md->find(key);
    if (it != md->end() && !it->is_null() && !it->is_string()) {
      return bad(*it, fmt::format("ObjectMeta.metadata.{}", key), type);
    }
  }
  for (const char* key : {"labels", "annotations"}) {
    auto it = md->find(key);
    if (it == md->end() || it->is_null()) continue;
    if (!it->is_object()) return bad(*it, fmt::format("ObjectMeta.metadata.{}", key), "map[string]string");
    for (const auto& [k, v] : it->items()) {
      if (!v.is_string() && !v.is_null()) return bad(v, fmt::format("ObjectMeta.metadata.{}", key), "string");
    }
  }
  return {};
}

}  // namespace cv::kubectl
