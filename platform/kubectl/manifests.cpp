#include "platform/kubectl/manifests.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/escape.h"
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
  if (data) return data;
  if (why.err == EFBIG) return Fail(fmt::format("{}: file is too large", EscapeUnprintable(path)));
  return Fail(file::PathError(why.op, EscapeUnprintable(path), why.err));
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

// The line breaks that the YAML reader counts in `text`: LF, CR LF, a CR on
// its own, NEL, LS and PS.
size_t YamlLineBreaks(std::string_view text) {
  size_t n = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  if (text.find_first_of("\r\xC2\xE2") == std::string_view::npos) return n;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++n;
    if (text.substr(i).starts_with("\xC2\x85") || text.substr(i).starts_with("\xE2\x80\xA8") ||
        text.substr(i).starts_with("\xE2\x80\xA9")) {
      ++n;
    }
  }
  return n;
}

// `root` with every line moved `by` lines down, walked without recursion.
void ShiftLines(yaml::Node& root, int by) {
  std::vector<yaml::Node*> todo{&root};
  while (!todo.empty()) {
    yaml::Node* n = todo.back();
    todo.pop_back();
    n->line += by;
    for (auto& item : n->items) todo.push_back(&item);
    for (auto& [k, v] : n->entries) {
      todo.push_back(&k);
      todo.push_back(&v);
    }
  }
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

Result<ReadFunc> OpenManifestFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(file::PathError("open", EscapeUnprintable(path), errno));
  // Closed with the last copy of the function.
  auto owned = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  return ReadFunc([owned, path](char* buf, size_t n) -> Result<size_t> {
    ssize_t got = file::ReadSome(*owned, buf, n);
    if (got < 0) return Fail(file::PathError("read", EscapeUnprintable(path), errno));
    return static_cast<size_t>(got);
  });
}

ReadFunc StreamReadFunc(std::istream& in) {
  if (&in == &std::cin) {
    return [](char* buf, size_t n) -> Result<size_t> {
      // A failing standard input ends there, as a stream's failure does.
      ssize_t got = file::ReadSome(STDIN_FILENO, buf, n);
      return got < 0 ? size_t{0} : static_cast<size_t>(got);
    };
  }
  return [&in](char* buf, size_t n) -> Result<size_t> {
    std::streambuf* sb = in.rdbuf();
    if (!sb || n == 0) return size_t{0};
    size_t got = 0;
    if (sb->in_avail() <= 0) {
      // Waits for one byte, then takes what came with it.
      int c = sb->sbumpc();
      if (c == std::char_traits<char>::eof()) return size_t{0};
      buf[got++] = static_cast<char>(c);
    }
    const std::streamsize avail = std::min<std::streamsize>(sb->in_avail(), static_cast<std::streamsize>(n - got));
    if (avail > 0) got += static_cast<size_t>(sb->sgetn(buf + got, avail));
    return got;
  };
}

ReadFunc TextReadFunc(std::shared_ptr<const std::string> text) {
  return [text = std::move(text), at = size_t{0}](char* buf, size_t n) mutable -> Result<size_t> {
    size_t k = std::min(n, text->size() - at);
    std::memcpy(buf, text->data() + at, k);
    at += k;
    return k;
  };
}

struct ManifestReader::State {
  ReadFunc read;
  std::string source;
  bool unique_keys = false;
  size_t max_document_bytes = 0;

  // The stream's text as decoded so far, from `base` on (what came before
  // it is dropped once read: `base` bytes, `lines_dropped` lines of them).
  TextDecoder decoder;
  std::string text;
  size_t base = 0;
  size_t lines_dropped = 0;
  bool ended = false;  // the stream has no more bytes
  bool done = false;   // no more documents: the end, or a failure
  std::optional<bool> json;
  std::vector<char> buf;
  // The stream's bytes read, those of the last read, and where in them the
  // document being read begins at the earliest.
  size_t raw_read = 0, last_read = 0, document_floor = 0;

  // JSON: the decoder over `text`, and the end of the last value in it.
  json::Decoder values{std::string_view()};
  size_t consumed = 0;

  // YAML: where the next line starts in `text`, where to look for its end,
  // the part being gathered, the YAML line breaks before it and so far, and
  // the document of the last part while it is not handed out.
  size_t line_at = 0, scan_from = 0;
  std::string part;
  size_t part_line = 0, lines_seen = 0;
  std::optional<ManifestDocument> ready;

  Error ParseError(std::string_view what) const {
    return Error(fmt::format("error parsing {}: {}", EscapeUnprintable(source), what));
  }

  // Reads the next bytes into `text`; at the end, sets `ended`.
  Result<void> Fill() {
    if (buf.empty()) buf.resize(size_t{64} << 10);
    auto n = read(buf.data(), buf.size());
    if (!n) return Fail(ParseError(n.error().message()));
    if (*n == 0) {
      ended = true;
      decoder.Decode({}, true, text);
      return {};
    }
    raw_read += *n;
    last_read = *n;
    decoder.Decode(std::string_view(buf.data(), *n), false, text);
    if (raw_read - document_floor > max_document_bytes) {
      return Fail(ParseError(fmt::format("a document is longer than {} bytes", max_document_bytes)));
    }
    return {};
  }

  // A document was handed out: the next one begins within the last read.
  void NextDocument() { document_floor = raw_read - last_read; }

  // Drops the text before `at`.
  void Drop(size_t at) {
    text.erase(0, at);
    base += at;
  }

  Result<std::optional<ManifestDocument>> NextJSON() {
    // Between values the text read is dropped once it is half of what is held.
    if (consumed > 0 && consumed >= text.size() / 2) {
      lines_dropped += static_cast<size_t>(std::count(text.data(), text.data() + consumed, '\n'));
      Drop(consumed);
      consumed = 0;
      values = json::Decoder(text);
      values.Feed(text);
      if (ended) values.Close();
    }
    for (;;) {
      std::string_view raw;
      auto more = values.Next(raw);
      if (!more) {
        const auto* syntax = more.error().As<json::SyntaxError>();
        if (!syntax) return Fail(ParseError(more.error().message()));
        return Fail(ParseError(fmt::format("json: offset {}: {}", base + syntax->offset, more.error().message())));
      }
      if (!*more) {
        if (ended) return std::optional<ManifestDocument>();
        CV_RETURN_IF_ERROR(Fill());
        values.Feed(text);
        if (ended) values.Close();
        continue;
      }
      consumed = values.Offset() + raw.size();
      std::vector<std::string> repeats;
      json::UnmarshalOptions options;
      std::optional<LineIndex> lines;
      if (unique_keys) {
        options.repeated_key = [&](std::string_view key, size_t at) {
          if (!lines) lines.emplace(text);
          repeats.push_back(fmt::format("line {}: key {} already set in map",
                                        lines_dropped + static_cast<size_t>(lines->LineAt(values.Offset() + at)),
                                        GoQuote(key)));
        };
      }
      auto doc = json::Unmarshal(raw, options);
      NextDocument();
      // A number beyond a double's range: kubectl's validation reads a text
      // that does not start with '{' as YAML (where such a number is a
      // string, and the text may fail otherwise), and its decoding fails on
      // what is no object before it reads any value.
      if (!doc && doc.error().As<json::UnmarshalTypeError>() != nullptr && raw.front() != '{') {
        doc = yaml::ParseJSON(raw, {.strict = false});
      }
      if (!doc) return ManifestDocument{nullptr, doc.error(), true, nullptr, raw};
      if (doc->is_null()) continue;
      ManifestDocument d{std::make_shared<nlohmann::json>(std::move(*doc)), std::nullopt, false, nullptr, raw};
      if (!repeats.empty()) {
        std::string msg = "yaml: unmarshal errors:";
        for (const std::string& r : repeats) msg += "\n  " + r;
        d.refused = Error(std::move(msg));
      }
      return d;
    }
  }

  // The next line of the text, with its line break; none at the end.
  Result<std::optional<std::string_view>> NextLine() {
    for (;;) {
      size_t nl = text.find('\n', scan_from);
      if (nl != std::string::npos || (ended && line_at < text.size())) {
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::string_view line = std::string_view(text).substr(line_at, end - line_at);
        line_at = scan_from = end;
        return line;
      }
      if (ended) return std::optional<std::string_view>();
      scan_from = text.size() - line_at;
      Drop(line_at);
      line_at = 0;
      CV_RETURN_IF_ERROR(Fill());
    }
  }

  // The document of the part gathered, read as kubectl reads a part of a
  // stream: its first document only.
  Result<void> ReadPart() {
    auto parse_error = [&](const Error& err) {
      return Fail(ParseError(fmt::format("error converting YAML to JSON: {}", err.message())));
    };
    const size_t size = part.size();
    auto node = yaml::Load(part);
    part.clear();
    NextDocument();
    if (!node) return parse_error(node.error());
    if (node->IsNull()) return {};
    // Strict first: a failure that the lenient reading does not share is a
    // repeated key, told with the stream's lines.
    std::optional<Error> refused;
    auto doc = yaml::ToJSON(*node, {.strict = true});
    if (!doc) {
      auto lenient = yaml::ToJSON(*node, {.strict = false});
      if (!lenient) return parse_error(lenient.error());
      if (unique_keys) {
        ShiftLines(*node, static_cast<int>(part_line));
        refused = yaml::ToJSON(*node, {.strict = true}).error();
      }
      doc = std::move(lenient);
    }
    // The converted document is read again as JSON, under JSON's own depth
    // bound; a document cannot nest deeper than its text is long.
    if (size > json::kMaxNestingDepth) {
      if (auto c = FirstTooDeep(*doc, json::kMaxNestingDepth)) {
        return Fail(ParseError(fmt::format(
            "error unmarshaling JSON: while decoding JSON: {}",
            json::InvalidCharacterText(static_cast<unsigned char>(*c), "exceeded max depth"))));
      }
    }
    if (doc->is_null()) return {};
    ready = ManifestDocument{std::make_shared<nlohmann::json>(std::move(*doc)), std::move(refused)};
    return {};
  }

  // kubectl's stream reader: lines up to one that begins with "---" make a
  // part, each line ended by a line break (CR LF as LF); a separator that
  // ends no part opens the next one and stays in it. A separator with more
  // than spaces or a comment after its dashes is refused.
  Result<std::optional<ManifestDocument>> NextYaml() {
    while (!ready) {
      CV_ASSIGN_OR_RETURN(auto line, NextLine());
      if (!line) {
        if (part.empty()) return std::optional<ManifestDocument>();
        CV_RETURN_IF_ERROR(ReadPart());
        continue;
      }
      const size_t breaks = YamlLineBreaks(*line);
      if (line->starts_with("---")) {
        std::string_view rest = TrimUnicodeSpace(line->substr(3));
        if (!rest.empty() && rest[0] != '#') {
          return Fail(ParseError(fmt::format("invalid Yaml document separator: {}", Shown(rest))));
        }
        if (!part.empty()) {
          lines_seen += breaks;
          CV_RETURN_IF_ERROR(ReadPart());
          part_line = lines_seen;
          continue;
        }
      }
      lines_seen += breaks;
      std::string_view content = *line;
      if (content.ends_with('\n')) content.remove_suffix(content.ends_with("\r\n") ? 2 : 1);
      part.append(content);
      part.push_back('\n');
    }
    return std::exchange(ready, std::nullopt);
  }

  Result<std::optional<ManifestDocument>> Next() {
    if (!json) {
      while (!ended && text.size() < 4096) CV_RETURN_IF_ERROR(Fill());
      json = IsJSONStream(text);
      if (*json) {
        values = json::Decoder(text);
        values.Feed(text);
        if (ended) values.Close();
      }
    }
    return *json ? NextJSON() : NextYaml();
  }
};

ManifestReader::ManifestReader(ReadFunc read, std::string source, bool unique_keys, size_t max_document_bytes)
    : s_(std::make_unique<State>()) {
  s_->read = std::move(read);
  s_->source = std::move(source);
  s_->unique_keys = unique_keys;
  s_->max_document_bytes = max_document_bytes;
}
ManifestReader::~ManifestReader() = default;
ManifestReader::ManifestReader(ManifestReader&&) noexcept = default;
ManifestReader& ManifestReader::operator=(ManifestReader&&) noexcept = default;

Result<std::optional<ManifestDocument>> ManifestReader::Next() {
  if (s_->done) return std::optional<ManifestDocument>();
  auto doc = s_->Next();
  if (!doc || !*doc) s_->done = true;
  return doc;
}

Result<std::vector<ManifestDocument>> ReadManifestDocuments(std::string_view data, const std::string& source,
                                                            bool unique_keys) {
  ManifestReader reader(TextReadFunc(std::make_shared<const std::string>(data)), source, unique_keys);
  std::vector<ManifestDocument> out;
  for (;;) {
    CV_ASSIGN_OR_RETURN(auto doc, reader.Next());
    if (!doc) return out;
    // A JSON document's text outlives the reader's.
    if (!doc->raw.empty()) {
      doc->text = std::make_shared<const std::string>(doc->raw);
      doc->raw = *doc->text;
    }
    out.push_back(std::move(*doc));
  }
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
      CV_ASSIGN_OR_RETURN(auto items, FlattenList(std::move(*d.value)));
      for (auto& item : items) {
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
