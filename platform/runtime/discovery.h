/*
 * Defines the discovery records and gives each a compile-time table of its JSON keys. The structs
 * hold plain data, while the CvTable overloads, chosen by a Tag of the record type, are what
 * generic code such as VersionInfoDump walks. Records with type information derive from MetaKind,
 * which supplies access to it and copying; the nested records and VersionInfo are bare structs
 * compared field by field. A new struct member needs its own CV_FIELD entry, or code driven by the
 * table will not see it.
 */
#pragma once
// The unversioned discovery kinds (as the scheme knows them), the server's
// version record, and their tables.

#include <memory>
#include <string>

#include "platform/meta/tables.h"
#include "platform/meta/types.h"
#include "platform/record/field.h"

namespace cv::runtime {

struct ServerAddressByClientCIDR {
  std::string ClientCIDR;
  std::string ServerAddress;
  friend bool operator==(const ServerAddressByClientCIDR&, const ServerAddressByClientCIDR&) = default;
};

// GroupVersion is the joined form, such as "apps/v1", and Version the last part alone, "v1";
// nothing here keeps the two in step.
struct GroupVersionForDiscovery {
  std::string GroupVersion;
  std::string Version;
  friend bool operator==(const GroupVersionForDiscovery&, const GroupVersionForDiscovery&) = default;
};

struct APIResource {
  std::string Name;
  std::string SingularName;
  // The initializer matters: unlike the strings and lists around it, a bare bool would start with
  // an indeterminate value.
  bool Namespaced = false;
  std::string Group;
  std::string Version;
  std::string Kind;
  meta::List<std::string> Verbs;
  meta::List<std::string> ShortNames;
  meta::List<std::string> Categories;
  std::string StorageVersionHash;
  friend bool operator==(const APIResource&, const APIResource&) = default;
};

// Kinds without object metadata.
template <class Self>
struct MetaKind : meta::Object {
  // The member hides the type of the same name inside this class, which is why the methods below
  // spell out meta::TypeMeta.
  meta::TypeMeta TypeMeta;
  // The pointer leads into this object: writes through it change the object, and it must not
  // outlive it.
  meta::TypeMeta* GetObjectKind() override { return &TypeMeta; }
  const meta::TypeMeta* GetObjectKind() const override { return &TypeMeta; }
  // The cast is valid only if Self is the class that derives from this base, so each kind must
  // pass its own name. The copy is made by Self's copy constructor and keeps the full derived
  // type; how deep lists are copied is up to meta::List.
  std::unique_ptr<meta::Object> DeepCopyObject() const override {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
  }
};

struct APIVersions final : MetaKind<APIVersions> {
  meta::List<std::string> Versions;
  meta::List<ServerAddressByClientCIDR> ServerAddressByClientCIDRs;
};

struct APIGroup final : MetaKind<APIGroup> {
  std::string Name;
  meta::List<GroupVersionForDiscovery> Versions;
  // An Opt can tell "no preferred version given" from a version whose strings are empty.
  meta::Opt<GroupVersionForDiscovery> PreferredVersion;
  meta::List<ServerAddressByClientCIDR> ServerAddressByClientCIDRs;
};

struct APIGroupList final : MetaKind<APIGroupList> {
  meta::List<APIGroup> Groups;
};

struct APIResourceList final : MetaKind<APIResourceList> {
  // Stated once for the whole list; each APIResource also has a Group and Version of its own,
  // which may stay empty.
  std::string GroupVersion;
  meta::List<APIResource> APIResources;
};

// The server's /version record (and the client's own).
struct VersionInfo {
  // Major and Minor are strings too, so comparing them as text puts "9" after "14".
  std::string Major;
  std::string Minor;
  std::string GitVersion;
  std::string GitCommit;
  std::string GitTreeState;
  std::string BuildDate;
  std::string GoVersion;
  std::string Compiler;
  std::string Platform;
  friend bool operator==(const VersionInfo&, const VersionInfo&) = default;
};

// F plays no part in choosing the entries, so each form gets the same table.
template <class F>
constexpr auto CvTable(record::Tag<ServerAddressByClientCIDR>, F) {
  using T = ServerAddressByClientCIDR;
  return record::MakeTable<T>("ServerAddressByClientCIDR",
      CV_FIELD(ClientCIDR, "clientCIDR", kAlways),
      CV_FIELD(ServerAddress, "serverAddress", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<GroupVersionForDiscovery>, F) {
  using T = GroupVersionForDiscovery;
  return record::MakeTable<T>("GroupVersionForDiscovery",
      CV_FIELD(GroupVersion, "groupVersion", kAlways),
      CV_FIELD(Version, "version", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<APIResource>, F) {
  using T = APIResource;
  // For a resource with empty Group and Verbs, "group" is left out of the JSON while "verbs" is
  // still written.
  return record::MakeTable<T>("APIResource",
      CV_FIELD(Name, "name", kAlways),
      CV_FIELD(SingularName, "singularName", kAlways),
      CV_FIELD(Namespaced, "namespaced", kAlways),
      CV_FIELD(Group, "group", kOmitEmpty),
      CV_FIELD(Version, "version", kOmitEmpty),
      CV_FIELD(Kind, "kind", kAlways),
      CV_FIELD(Verbs, "verbs", kAlways),
      CV_FIELD(ShortNames, "shortNames", kOmitEmpty),
      CV_FIELD(Categories, "categories", kOmitEmpty),
      CV_FIELD(StorageVersionHash, "storageVersionHash", kOmitEmpty));
}

template <class F>
constexpr auto CvTable(record::Tag<APIVersions>, F) {
  using T = APIVersions;
  // The inline entry has no key of its own: `kind` and `apiVersion` stand beside "versions" and
  // not in a nested object.
  return record::MakeTable<T>("APIVersions",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(Versions, "versions", kAlways),
      CV_FIELD(ServerAddressByClientCIDRs, "serverAddressByClientCIDRs", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<APIGroup>, F) {
  using T = APIGroup;
  // The address list is dropped here when empty, whereas APIVersions always writes it.
  return record::MakeTable<T>("APIGroup",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(Name, "name", kAlways),
      CV_FIELD(Versions, "versions", kAlways),
      CV_FIELD(PreferredVersion, "preferredVersion", kOmitEmpty),
      CV_FIELD(ServerAddressByClientCIDRs, "serverAddressByClientCIDRs", kOmitEmpty));
}

template <class F>
constexpr auto CvTable(record::Tag<APIGroupList>, F) {
  using T = APIGroupList;
  return record::MakeTable<T>("APIGroupList",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(Groups, "groups", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<APIResourceList>, F) {
  using T = APIResourceList;
  // The JSON key is "resources", not the member's name, so the two must not be aligned by renaming
  // the key.
  return record::MakeTable<T>("APIResourceList",
      CV_FIELD(TypeMeta, "", kInline),
      CV_FIELD(GroupVersion, "groupVersion", kAlways),
      CV_FIELD(APIResources, "resources", kAlways));
}

template <class F>
constexpr auto CvTable(record::Tag<VersionInfo>, F) {
  using T = VersionInfo;
  // The record is named "Info" here, but VersionInfoDump writes its own "version.Info" prefix and
  // does not read this name. The order of these entries is the order of its output.
  return record::MakeTable<T>("Info",
      CV_FIELD(Major, "major", kAlways),
      CV_FIELD(Minor, "minor", kAlways),
      CV_FIELD(GitVersion, "gitVersion", kAlways),
      CV_FIELD(GitCommit, "gitCommit", kAlways),
      CV_FIELD(GitTreeState, "gitTreeState", kAlways),
      CV_FIELD(BuildDate, "buildDate", kAlways),
      CV_FIELD(GoVersion, "goVersion", kAlways),
      CV_FIELD(Compiler, "compiler", kAlways),
      CV_FIELD(Platform, "platform", kAlways));
}

// version.Info{Major:"0", Minor:"14", ...}
std::string VersionInfoDump(const VersionInfo& v);

}  // namespace cv::runtime
