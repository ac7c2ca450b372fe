#include "platform/kubectl/manifests.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/file.h"
#include "platform/base/text.h"
#include "platform/json/decoder.h"
#include "platform/json/reader.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/yaml/yaml.h"

namespace cv::kubectl {

Result<std::string> ReadManifestFile(const std::string& path, size_t max_bytes, file::ReadFailure* failure) {
  file::ReadFailure why;
  Result<std::string> data = file::ReadAnyFile(path, max_bytes, &why);
  if (failure) *failure = why;
  if (why.err == EFBIG) return Fail(fmt::format("{}: file is too large", path));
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

// Text of a file as a message shows it: quoted as Go quotes it when it holds
// a control character (C0, DEL, C1), as it is otherwise.
std::string Shown(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto [r, n] = DecodeRune(text, i);
    if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return GoQuote(text);
    i += static_cast<size_t>(n);
  }
  return std::string(text);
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

// The 1-based lines of offsets of a text, its line starts found once.
class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : text_(text) {}
  int LineAt(size_t offset) {
    if (!built_) {
      for (size_t i = text_.find('\n'); i != std::string_view::npos; i = text_.find('\n', i + 1)) breaks_.push_back(i);
      built_ = true;
    }
    return 1 + static_cast<int>(std::lower_bound(breaks_.begin(), breaks_.end(), offset) - breaks_.begin());
  }

 private:
  std::string_view text_;
  std::vector<size_t> breaks_;
  bool built_ = false;
};

// The values of a JSON stream, read as Go's decoder reads them; at most as
// many as a YAML stream may hold documents.
Result<std::vector<ManifestDocument>> ReadJSONDocuments(std::shared_ptr<const std::string> text,
                                                        const std::string& source, bool unique_keys) {
  std::string_view data = *text;
  json::Decoder decoder(data);
  LineIndex lines(data);
  const size_t max_documents = yaml::Limits{}.max_documents;
  std::vector<ManifestDocument> out;
  for (size_t values = 0;; ++values) {
    std::string_view raw;
    auto more = decoder.Next(raw);
    if (!more) {
      const auto* syntax = more.error().As<json::SyntaxError>();
      if (!syntax) return Fail(fmt::format("error parsing {}: {}", source, more.error().message()));
      return Fail(fmt::format("error parsing {}: json: offset {}: {}", source, syntax->offset, more.error().message()));
    }
    if (!*more) return out;
    if (values == max_documents) {
      return Fail(fmt::format("error parsing {}: json: more than {} documents", source, max_documents));
    }
    std::vector<std::string> repeats;
    json::UnmarshalOptions options;
    if (unique_keys) {
      options.repeated_key = [&](std::string_view key, size_t at) {
        repeats.push_back(
            fmt::format("line {}: key {} already set in map", lines.LineAt(decoder.Offset() + at), GoQuote(key)));
      };
    }
    auto doc = json::Unmarshal(raw, options);
    if (!doc) {
      out.push_back({nullptr, doc.error(), true});
      continue;
    }
    if (doc->is_null()) continue;
    ManifestDocument d{std::make_shared<nlohmann::json>(std::move(*doc)), std::nullopt, false, text, raw};
    if (!repeats.empty()) {
      std::string msg = "yaml: unmarshal errors:";
      for (const std::string& r : repeats) msg += "\n  " + r;
      d.refused = Error(std::move(msg));
    }
    out.push_back(std::move(d));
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

// The opening character of the first container nested deeper than Go's JSON
// decoder reads, in the order the document's JSON encoding writes them
// (keys in byte order), walked without recursion.
std::optional<char> FirstTooDeep(const nlohmann::json& root, size_t max_depth) {
  std::vector<std::pair<const nlohmann::json*, size_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (depth > max_depth) return v->is_object() ? '{' : '[';
    size_t first = todo.size();
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(first), todo.end());
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<ManifestDocument>> ReadManifestDocuments(std::string_view raw, const std::string& source,
                                                            bool unique_keys) {
  auto data = std::make_shared<const std::string>(DecodeText(raw));
  if (IsJSONStream(*data)) return ReadJSONDocuments(std::move(data), source, unique_keys);
  auto parse_error = [&](const Error& err) {
    return Fail(fmt::format("error parsing {}: error converting YAML to JSON: {}", source, err.message()));
  };
  // The documents before a refused separator are read first: their failure
  // comes first.
  YamlStream stream = StreamText(*data);
  // The YAML reader is told of the byte order mark: it takes the text
  // after one as it is, as the stream reader does.
  if (raw.starts_with("\xEF\xBB\xBF")) stream.text.insert(0, "\xEF\xBB\xBF");
  auto nodes = yaml::LoadAll(stream.text);
  if (!nodes) return parse_error(nodes.error());
  if (stream.bad_separator) {
    return Fail(fmt::format("error parsing {}: invalid Yaml document separator: {}", source,
                            Shown(*stream.bad_separator)));
  }
  std::vector<ManifestDocument> out;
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
    // The converted document is read again as JSON, under JSON's own depth
    // bound; a document cannot nest deeper than its text is long.
    if (stream.text.size() > json::kMaxNestingDepth) {
      if (auto c = FirstTooDeep(*doc, json::kMaxNestingDepth)) {
        return Fail(fmt::format("error parsing {}: error unmarshaling JSON: while decoding JSON: {}", source,
                                json::InvalidCharacterText(static_cast<unsigned char>(*c), "exceeded max depth")));
      }
    }
    if (doc->is_null()) continue;
    out.push_back({std::make_shared<nlohmann::json>(std::move(*doc)), std::move(refused)});
  }
  return out;
}

Result<std::vector<ManifestObject>> ReadManifests(std::string_view raw, const std::string& source, bool unique_keys) {
  CV_ASSIGN_OR_RETURN(auto docs, ReadManifestDocuments(raw, source, unique_keys));
  std::vector<ManifestObject> out;
  for (auto& d : docs) {
    if (d.value && !d.value->is_object()) {
      return Fail(fmt::format("error validating \"{}\": error validating data: invalid object", source));
    }
    if (!d.value) {
      out.push_back({nullptr, std::move(d.refused), d.undecodable});
    } else if (d.refused) {
      out.push_back({nullptr, std::move(d.refused)});
    } else if (IsList(*d.value)) {
      for (auto& item : FlattenList(std::move(*d.value))) {
        out.push_back({std::make_shared<nlohmann::json>(std::move(item)), {}});
      }
    } else {
      out.push_back({std::move(d.value), {}});
    }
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

}  // namespace cv::kubectl
