#pragma once
// What a built result carries to its visit, shared by the builder and the
// visitors of its result. Internal to cv_kubectl.

#include <nlohmann/json.hpp>

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/kubectl/builder.h"
#include "platform/kubectl/labels.h"
#include "platform/kubectl/resource_args.h"

namespace cv::kubectl {

// A manifest stream that -f names: standard input, a URL or a file.
struct ManifestPath {
  enum Kind { kStdin, kURL, kFile } kind = kFile;
  std::string path;
};

struct Builder::State {
  const Factory* f = nullptr;
  std::string ns;
  bool default_ns = false;
  bool all_ns = false;
  bool enforce_ns = false;
  FilenameOptions files;
  // The streams of -f in order, directories and patterns expanded.
  std::vector<ManifestPath> paths;
  bool dir = false;     // a path argument stood for more than one file
  bool stream = false;  // standard input is read
  std::optional<std::string> label, field;
  bool args_given = false;
  bool allow_empty_selector = false;
  std::vector<std::string> args;
  ResourceArgs ra;  // the arguments, read when given
  std::string names_resource;
  std::vector<std::string> explicit_names;
  bool select_all = false;
  bool continue_on_error = false;
  bool latest = false;
  bool flatten = false;
  bool require_object = true;
  bool single_type = false;
  bool local = false;
  std::function<Result<void>(const nlohmann::json&, const std::string&)> schema;
  bool unique_keys = false;
  int64_t chunk = 0;
  bool prefetch = false;
  std::string subresource;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, std::string>> params;
  std::istream* in = nullptr;
  std::ostream* err = nullptr;
  http::Context ctx;
  std::string program = "kubectl";
  std::vector<cv::Error> errs;
};

// One unit of work of a result.
struct Work {
  enum Kind { kNamed, kSelector, kManifest } kind = kNamed;
  Info info;  // mapping, namespace (and name, object for named and manifest work)
  cv::Error error;  // a failure found while building (manifests), reported when visited
  bool failed = false;
  int list = 0;    // the manifest list (numbered from 1) the object is an item of, 0 for none
  int stream = 0;  // the manifest stream (numbered from 1) it was read from, 0 for arguments
};

// The work of the manifests of -f and -k, made a document at a time as the
// visit asks for it: each stream is opened in its turn and each document
// read, mapped and visited before the next is read. A result of manifests
// is visited once.
class ManifestWork {
 public:
  ManifestWork(std::shared_ptr<Builder::State> s, rest::RESTMapperPtr mapper,
               std::optional<Result<std::string>> kustomized);
  ~ManifestWork();
  // Puts the work of the next document (or a stream's failure) in `out`;
  // false once every stream is read. A failure ends the visit.
  Result<bool> Next(std::vector<Work>& out);
  // The streams that gave work so far.
  size_t Sources() const { return sources_; }
  // The mappings of the objects read so far, in order.
  const std::vector<rest::RESTMapping>& Mappings() const;
  // The first work made, if any.
  const std::optional<Work>& First() const { return first_; }

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
  size_t sources_ = 0;
  int counted_stream_ = 0;
  std::optional<Work> first_;
};

struct BuilderResult::Impl {
  std::shared_ptr<Builder::State> s;
  std::vector<Work> work;
  std::vector<rest::RESTMapping> mappings;
  std::unique_ptr<ManifestWork> manifests;
  // -l over the objects of manifests.
  std::optional<LabelSelector> filter;
  std::function<bool(const cv::Error&)> ignore;
};

}  // namespace cv::kubectl
