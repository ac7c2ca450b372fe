// The manifest reader over a stream that comes in pieces: read a few bytes
// at a time it gives the documents, refusals and failure it gives of the
// whole text, and the text decoder's parts make DecodeText's text. The first
// byte chooses the size of the pieces and whether repeated keys are refused.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"
#include "platform/kubectl/manifests.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Each document as text: its value, refusal and own text; then the failure.
std::vector<std::string> Documents(cv::kubectl::ReadFunc read, bool unique_keys) {
  cv::kubectl::ManifestReader reader(std::move(read), "f", unique_keys);
  std::vector<std::string> out;
  for (;;) {
    auto doc = reader.Next();
    if (!doc) {
      out.push_back("failure " + doc.error().message());
      return out;
    }
    if (!*doc) return out;
    const auto& d = **doc;
    out.push_back((d.value ? d.value->dump() : "-") + " " + (d.refused ? d.refused->message() : "") + " " +
                  (d.undecodable ? "u " : "") + std::string(d.raw));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  const bool unique_keys = data[0] & 0x80;
  auto text = std::make_shared<const std::string>(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto whole = Documents(cv::kubectl::TextReadFunc(text), unique_keys);
  size_t at = 0;
  auto pieces = Documents(
      [&](char* buf, size_t n) -> cv::Result<size_t> {
        size_t k = std::min({n, piece, text->size() - at});
        std::memcpy(buf, text->data() + at, k);
        at += k;
        return k;
      },
      unique_keys);
  Check(pieces == whole, "the documents read in pieces differ from those of the whole text");

  std::string decoded;
  cv::TextDecoder decoder;
  for (size_t i = 0; i < text->size(); i += piece) {
    decoder.Decode(std::string_view(*text).substr(i, piece), false, decoded);
  }
  decoder.Decode({}, true, decoded);
  Check(decoded == cv::DecodeText(*text), "the text decoded in parts differs from DecodeText's");
  return 0;
}
