/*
 * Answers shell completion from the server: types come from discovery, names from a get run
 * in-process whose printed output is split into words. The callback for types and names picks
 * between the two by the arguments already on the line and by a slash in the word being typed.
 * Fixed values need no server and share only the prefix test.
 */
#include "platform/kubectl/completion.h"

#include <algorithm>
#include <sstream>

#include "platform/kubectl/factory.h"
#include "platform/kubectl/get.h"
#include "platform/meta/types.h"

namespace cv::kubectl {
namespace {

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::vector<std::string> CompGetResourceList(const Factory& f, std::string_view to_complete) {
  std::vector<std::string> out;
  auto discovery = f.ToDiscoveryClient();
  if (!discovery) return out;
  // What some groups' failure leaves is offered all the same.
  auto lists = (*discovery)->ServerPreferredResources();
  if (!lists) return out;
  struct Type {
    std::string group, name;
  };
  std::vector<Type> types;
  for (const auto& list : lists->resources) {
    std::string group = meta::GroupVersion::Parse(list.GroupVersion).Group;
    for (const auto& r : list.APIResources) {
      if (std::find(r.Verbs.begin(), r.Verbs.end(), "get") != r.Verbs.end()) types.push_back({group, r.Name});
    }
  }
  // The core group is the empty string, so its types sort first: pods comes before
  // deployments.apps.
  std::stable_sort(types.begin(), types.end(), [](const Type& a, const Type& b) {
    return a.group != b.group ? a.group < b.group : a.name < b.name;
  });
  // Only the part after the last comma is matched, and the part before it is put back on every
  // candidate: "pods,dep" splits into "pods," and "dep" and can give "pods,deployments.apps".
  // Without a comma the prefix is empty and the whole word is matched.
  const size_t comma = to_complete.rfind(',');
  const std::string_view prefix = comma == std::string_view::npos ? "" : to_complete.substr(0, comma + 1);
  const std::string_view last = to_complete.substr(prefix.size());
  for (const auto& t : types) {
    std::string name = t.group.empty() ? t.name : t.name + "." + t.group;
    if (HasPrefix(name, last)) out.push_back(std::string(prefix) + name);
  }
  return out;
}

std::vector<std::string> CompGetResource(const Factory& f, const std::string& resource, std::string_view to_complete) {
  std::vector<std::string> out;
  GetOptions o;
  auto ns = f.Namespace();
  if (!ns) return out;
  o.namespace_ = ns->first;
  o.explicit_namespace = ns->second;
  o.print.output_format = "go-template";
  // The blank after each name is what the word split below relies on.
  o.print.template_argument = "{{ range .items  }}{{ .metadata.name }} {{ end }}";
  std::istringstream in;
  // Error output goes to its own buffer, which is never read, so a message cannot turn up as a
  // name.
  std::ostringstream names, discard;
  IOStreams streams{&in, &names, &discard, ""};
  (void)o.Run(f, {resource}, streams);  // what was printed before a failure still counts
  std::istringstream words(names.str());
  for (std::string name; words >> name;) {
    if (HasPrefix(name, to_complete)) out.push_back(std::move(name));
  }
  return out;
}

cli::CompletionFunc ResourceTypeAndNameCompletionFunc(std::shared_ptr<Factory> f, bool allow_repeat) {
  return [f = std::move(f), allow_repeat](cli::Command&, const cli::ArgList& args, std::string_view to_complete) {
    cli::Completions res;
    res.directive = cli::kCompNoFileComp;
    if (!args.empty() && args[0].find('/') == std::string::npos) {
      // TYPE NAME...: names not already on the line.
      if (allow_repeat || args.size() == 1) {
        for (auto& name : CompGetResource(*f, args[0], to_complete)) {
          // The search starts after args[0], so an object that has the same name as its type is
          // still offered.
          if (std::find(args.begin() + 1, args.end(), name) == args.end()) res.items.push_back(std::move(name));
        }
      }
      return res;
    }
    const size_t slash = to_complete.find('/');
    if (slash == std::string_view::npos) {
      if (args.empty()) {
        res.items = CompGetResourceList(*f, to_complete);
      } else if (allow_repeat) {
        // After TYPE/NAME only that form: the type and its slash, no space.
        res.directive |= cli::kCompNoSpace;
        for (auto& t : CompGetResourceList(*f, to_complete)) res.items.push_back(t + "/");
      }
      return res;
    }
    // The type is kept as typed and put back: "pods/we" asks for pods whose names start with "we"
    // and gives "pods/web".
    const std::string type(to_complete.substr(0, slash));
    for (const auto& name : CompGetResource(*f, type, to_complete.substr(slash + 1))) {
      res.items.push_back(type + "/" + name);
    }
    return res;
  };
}

cli::CompletionFunc FixedCompletionFunc(std::vector<std::string> values) {
  return [values = std::move(values)](cli::Command&, const cli::ArgList&, std::string_view to_complete) {
    cli::Completions res;
    res.directive = cli::kCompNoFileComp;
    for (const auto& v : values) {
      if (HasPrefix(v, to_complete)) res.items.push_back(v);
    }
    return res;
  };
}

}  // namespace cv::kubectl
