/*
 * Prints a table of the resource types a server offers, taken from the preferred lists of the
 * discovery client. The command's flags are bound to a shared options struct, which its callback
 * hands to Run for filtering, sorting and printing. Rows from all groups are gathered before any
 * is written, because the sort runs across groups. An error from part of the groups is held back,
 * so that the rest of the table still appears before the command fails.
 */
#include "platform/kubectl/apiresources.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/kubectl/factory.h"
#include "platform/kubectl/reporter.h"
#include "platform/kubectl/printers/table.h"
#include "platform/meta/types.h"

namespace cv::kubectl {

namespace {

// Keeps the group beside the resource, as it is parsed from the enclosing list and is needed for
// sorting and printing once the lists are flattened.
struct Row {
  std::string group;
  runtime::APIResource r;
};

// No space follows the comma, so "po" and "pod" give "po,pod"; an empty list gives an empty cell.
std::string Join(const meta::List<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

Result<void> Run(const Factory& f, const APIResourcesOptions& o, const cli::ArgList& args, const std::string& path,
                 const IOStreams& streams) {
  if (!args.empty()) {
    return Fail(fmt::format("unexpected arguments: [{}]\nSee '{} -h' for help and examples",
                            fmt::join(args, " "), path));
  }
  CV_ASSIGN_OR_RETURN(auto discovery, f.ToDiscoveryClient());
  // Has to come before the query below, or the listing could still be answered from the cache.
  if (!o.cached) discovery->Invalidate();
  // Groups that failed are told after the table of the others.
  CV_ASSIGN_OR_RETURN(auto lists, discovery->ServerPreferredResources());
  std::vector<cv::Error> errs;
  if (lists.partial_error) errs.push_back(*lists.partial_error);
  std::vector<Row> rows;
  for (const auto& list : lists.resources) {
    // "apps/v1" gives the group "apps", while the core "v1" gives an empty one.
    auto gv = meta::GroupVersion::Parse(list.GroupVersion);
    for (const auto& r : list.APIResources) {
      if (r.Verbs.empty()) continue;
      if (!o.api_group.empty() && o.api_group != gv.Group) continue;
      if (o.namespaced_set && o.namespaced != r.Namespaced) continue;
      rows.push_back({gv.Group, r});
    }
  }
  // The core group's empty name sorts first. Rows equal in group and name keep the order of
  // discovery.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.group != b.group) return a.group < b.group;
    return a.r.Name < b.r.Name;
  });
  auto w = NewTabWriter(streams.Out());
  if (!o.no_headers) *w << "NAME\tSHORTNAMES\tAPIGROUP\tNAMESPACED\tKIND\n";
  for (const auto& row : rows) {
    *w << row.r.Name << '\t' << Join(row.r.ShortNames) << '\t' << row.group << '\t'
       << (row.r.Namespaced ? "true" : "false") << '\t' << row.r.Kind << '\n';
  }
  // Flushed before the errors are returned, so the table is out when the caller reports them.
  w->Flush();
  if (auto agg = NewAggregate(errs)) return Fail(*agg);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdAPIResources(std::shared_ptr<Factory> f, const IOStreams& streams) {
  // The flags write through raw pointers into this object, so the callback and Retain both keep it
  // alive.
  auto o = std::make_shared<APIResourcesOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "api-resources";
  cmd->Short = "Print the supported API resources on the server";
  cmd->Run = [o, f, streams](cli::Command& c, const cli::ArgList& args) {
    CheckErr(Run(*f, *o, args, c.CommandPath(), streams), streams.Err());
  };
  auto& fl = cmd->Flags();
  fl.BoolVar(&o->no_headers, "no-headers", false,
             "When using the default or custom-column output format, don't print headers (default print headers).");
  fl.StringVarP(&o->output, "output", "o", "", "Output format. One of: (wide, name).");
  fl.StringVar(&o->api_group, "api-group", "", "Limit to resources in the specified API group.");
  fl.BoolVar(&o->namespaced, "namespaced", true,
             "If false, non-namespaced resources will be returned, otherwise returning namespaced resources by default.");
  fl.BoolVar(&o->cached, "cached", false, "Use the cached list of resources if available.");
  cmd->Retain(o);
  return cmd;
}

}  // namespace cv::kubectl
