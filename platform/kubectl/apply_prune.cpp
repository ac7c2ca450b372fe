// Pruning after apply: objects of the prune kinds that match the selector,
// carry the last-applied annotation and were not in the manifests are deleted.

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/kubectl/apply_internal.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/lastapplied.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/options.h"

namespace cv::kubectl {

using nlohmann::json;

namespace {

// The kinds pruned when --prune-allowlist names none.
const std::vector<PruneResource>& DefaultPruneResources() {
  // Built once on first use and kept for the life of the program, so PruneAll may hold a pointer
  // to it. Kinds are pruned in this order, though PruneAll takes the namespaced ones first, and it
  // goes by the mapper's scope, not by the flag here.
  static const std::vector<PruneResource> kinds = {
      {"", "v1", "ConfigMap", true},
      {"", "v1", "Endpoints", true},
      {"", "v1", "Namespace", false},
      {"", "v1", "PersistentVolumeClaim", true},
      {"", "v1", "PersistentVolume", false},
      {"", "v1", "Pod", true},
      {"", "v1", "ReplicationController", true},
      {"", "v1", "Secret", true},
      {"", "v1", "Service", true},
      {"batch", "v1", "Job", true},
      {"batch", "v1", "CronJob", true},
      {"networking.k8s.io", "v1", "Ingress", true},
      {"apps", "v1", "DaemonSet", true},
      {"apps", "v1", "Deployment", true},
      {"apps", "v1", "ReplicaSet", true},
      {"apps", "v1", "StatefulSet", true},
  };
  return kinds;
}

// Gives "apps/v1, Kind=Deployment"; the core group is empty, so a pod reads "/v1, Kind=Pod".
std::string GVKString(const meta::GroupVersionKind& gvk) {
  return fmt::format("{}/{}, Kind={}", gvk.Group, gvk.Version, gvk.Kind);
}

// Handles one kind in one namespace, or a cluster-scoped kind when ns is empty. The first failure
// ends it, and objects deleted before that stay deleted.
Result<void> Prune(ApplyOptions::State& st, const std::string& ns, const rest::RESTMapping& m) {
  const ApplyOptions& o = st.o;
  CV_ASSIGN_OR_RETURN(auto dyn, st.f.DynamicClient());
  auto res = dyn->Resource(m.resource).Namespace(ns);
  meta::ListOptions lo;
  lo.LabelSelector = o.selector;
  CV_ASSIGN_OR_RETURN(auto list, res.List({}, lo));
  for (const json& obj : ExtractList(list)) {
    if (!GetAnnotations(obj).contains(kLastAppliedConfigAnnotation)) continue;  // not created by apply
    // Anything whose UID is not recorded by now goes on to deletion, so all manifests must have
    // been applied before pruning starts.
    if (st.visited_uids.contains(std::string(GetUID(obj)))) continue;
    // A client dry run skips the request but still prints the object as pruned. Any other
    // strategy, server dry run included, sends it.
    if (o.dry_run != DryRunStrategy::kClient) {
      CV_RETURN_IF_ERROR(res.Delete({}, std::string(GetName(obj)), DeleteOptionsOf(o)));
    }
    CV_RETURN_IF_ERROR(st.Print("pruned", obj));
  }
  return {};
}

}  // namespace

// Turns entries such as "apps/v1/Deployment" into kinds and asks the mapper for their scope. One
// bad entry fails the whole list: "v1/Pod" has two parts and is refused.
Result<std::vector<PruneResource>> ParsePruneResources(rest::RESTMapper& mapper,
                                                       const std::vector<std::string>& allowlist) {
  std::vector<PruneResource> out;
  for (const auto& gvk : allowlist) {
    std::vector<std::string> parts;
    size_t start = 0;
    // For "core/v1/Pod" the slashes at 4 and 7 yield "core" and "v1", and the rest, "Pod", is
    // added after the loop. Empty parts are kept, so "/v1/Pod" also has three and names the core
    // group.
    for (size_t p; (p = gvk.find('/', start)) != std::string::npos; start = p + 1) parts.push_back(gvk.substr(start, p - start));
    parts.push_back(gvk.substr(start));
    if (parts.size() != 3) {
      return Fail(fmt::format("invalid GroupVersionKind format: {}, please follow <group/version/kind>", gvk));
    }
    std::string group = parts[0] == "core" ? "" : parts[0];
    CV_ASSIGN_OR_RETURN(auto m, mapper.RESTMappingFor({group, parts[2]}, {parts[1]}));
    out.push_back({group, parts[1], parts[2], m.namespaced});
  }
  return out;
}

Result<void> PruneAll(ApplyOptions::State& st) {
  const ApplyOptions& o = st.o;
  CV_ASSIGN_OR_RETURN(auto mapper, st.f.ToRESTMapper());
  const auto* kinds = &o.prune_resources;
  if (kinds->empty()) {
    kinds = &DefaultPruneResources();
    // The default list holds Namespace and PersistentVolume, which --namespace does not confine;
    // an explicit allowlist gets no warning.
    if (!o.namespace_.empty()) {
      st.streams.Err() << fmt::format(
          "warning: Deprecated: {} apply will no longer prune non-namespaced resources by default when used with the "
          "--namespace flag in a future release. To preserve the current behaviour, list the resources you want to "
          "target explicitly in the --prune-allowlist flag.\n",
          o.program);
    }
  }
  std::vector<rest::RESTMapping> namespaced, cluster;
  // All kinds are resolved before the first deletion, so an unknown one fails the run while
  // nothing has been pruned yet.
  for (const auto& k : *kinds) {
    auto m = mapper->RESTMappingFor({k.group, k.kind}, {k.version});
    if (!m) {
      return Fail(fmt::format("error retrieving RESTMappings to prune: invalid resource {}: {}", k.String(),
                              m.error().message()));
    }
    (m->namespaced ? namespaced : cluster).push_back(*m);
  }
  // Only namespaces recorded during apply are searched. With two of them and the 14 namespaced
  // default kinds, that makes 28 lists.
  for (const auto& ns : st.visited_namespaces) {
    for (const auto& m : namespaced) {
      if (auto r = Prune(st, ns, m); !r) {
        return Fail(fmt::format("error pruning namespaced object {}: {}", GVKString(m.gvk), r.error().message()));
      }
    }
  }
  for (const auto& m : cluster) {
    if (auto r = Prune(st, "", m); !r) {
      return Fail(fmt::format("error pruning nonNamespaced object {}: {}", GVKString(m.gvk), r.error().message()));
    }
  }
  return {};
}

}  // namespace cv::kubectl
