/*
 * Renders a VersionInfo as one line by walking its field table, so labels and order follow the
 * table, with each value quoted.
 */
#include "platform/runtime/discovery.h"

#include "platform/base/text.h"

namespace cv::runtime {

std::string VersionInfoDump(const VersionInfo& v) {
  std::string out = "version.Info{";
  bool first = true;
  record::ForEachField(record::kTable<VersionInfo, meta::Form>, [&](const auto& f) {
    if (!first) out += ", ";
    first = false;
    out += f.go;
    out += ':';
    out += GoQuote(f.Get(v));
  });
  out += '}';
  return out;
}

}  // namespace cv::runtime
