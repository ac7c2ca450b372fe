/*
 * Builds the create sub-commands that each send one object of a fixed kind to the cloud or Flink
 * API. A NewCmd function allocates an options record, points the flags at its fields and hands the
 * same record to SetRunHook. Validate, where a record has one, checks the fields and parses
 * references, Build copies the result into a typed object, and Run passes that object to
 * CreateAndPrint with a creator, an encoder and an error prefix. The helpers in the unnamed
 * namespace hold what the kinds have in common, so a new kind mostly needs its own fields, checks
 * and spec.
 */
#include "pkg/cmd/create/typed.h"

#include <fmt/format.h>

#include "pkg/apis/cloud/v1alpha1/tables/form.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/flink/v1alpha1/form.h"
#include "pkg/apis/flink/v1alpha1/families.h"

namespace cv::cmd::create {

namespace {

using apis::cloud::v1alpha1::ToJson;
using apis::flink::v1alpha1::ToJson;

// Lets one encoder serve both API groups: the ToJson overload is picked from the object's type
// when the lambda is instantiated. A generic lambda can be passed as an argument, which an
// overloaded function name alone cannot.
constexpr auto kEncode = [](const auto& obj) { return ToJson(obj); };

// Allocates the full record but assigns only its ResourceOptions part from the factory. The fields
// of the derived record keep their member initializers until flags or Validate set them. The
// result is shared because both the flags and the run hook refer to it.
template <class O>
std::shared_ptr<O> NewOptions(const cmdutil::Factory& f) {
  auto o = std::make_shared<O>();
  static_cast<ResourceOptions&>(*o) = NewCreateResourceOptions(f);
  return o;
}

// Takes the texts by value and moves them into the command. The example strings go through
// CreateExamples in the order given, and an empty string stands between two examples where a kind
// has several.
std::unique_ptr<cli::Command> NewTypedCommand(std::string use, std::string short_desc, std::string long_desc,
                                              std::initializer_list<std::string_view> example) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = std::move(use);
  cmd->Short = std::move(short_desc);
  cmd->Long = std::move(long_desc);
  cmd->Example = CreateExamples(example);
  return cmd;
}

// apiVersion, kind, and metadata with only the name and the namespace in effect.
template <class T>
T NewObject(const ResourceOptions& o, std::string_view api_version, std::string_view kind) {
  T obj;
  obj.TypeMeta.APIVersion = std::string(api_version);
  obj.TypeMeta.Kind = std::string(kind);
  obj.ObjectMeta.Name = o.Name;
  obj.ObjectMeta.Namespace = o.Namespace;
  return obj;
}

// Fixes the API version to that of the cloud group. Kinds from another group have to call
// NewObject with their own version, as the Flink cluster does.
template <class T>
T NewCloudObject(const ResourceOptions& o, std::string_view kind) {
  return NewObject<T>(o, cloudv1::kAPIVersion, kind);
}

// A [namespace/]name reference; the namespace in effect when none is given.
template <class Ref>
Ref MakeRef(std::string_view text, const std::string& ns) {
  // With ns set to acme, the text corvane/shared-aws gives Namespace corvane and Name shared-aws,
  // while plain shared-aws gives Namespace acme and the same name.
  auto [ref_ns, name] = splitNamespacedName(text);
  Ref ref;
  ref.Namespace = ref_ns.empty() ? ns : ref_ns;
  ref.Name = name;
  return ref;
}

// Typed clients of the namespace in effect.
auto Cloud(const ResourceOptions& o) { return o.Clientset->CloudV1alpha1(); }

// Wraps a typed client as a callable that CreateAndPrint can use without knowing the kind. The
// client arrives in a unique_ptr and is moved into a shared_ptr, because a closure holding a
// unique_ptr could not be copied. The closure thus keeps the client alive for as long as a copy of
// it exists, even though the clientset call that made it was a temporary.
template <class Client>
auto Creator(std::unique_ptr<Client> c) {
  return [client = std::shared_ptr<Client>(std::move(c))](const auto& obj, const meta::CreateOptions& opts) {
    return client->Create(http::Context{}, obj, opts);
  };
}

}  // namespace

// ---- serviceaccount ---------------------------------------------------------

Result<void> ServiceAccountOptions::Validate() const {
  if (Name.empty()) return Fail("must specify a name for the service account");
  return {};
}

// The object carries a name and namespace only, and its spec keeps the defaults of the type.
cloudv1::ServiceAccount ServiceAccountOptions::Build() const {
  return NewCloudObject<cloudv1::ServiceAccount>(*this, "ServiceAccount");
}

// The object is built before the call, so CreateAndPrint receives a finished value together with
// the means to send and encode it. The namespace is given twice, in the object's metadata and to
// the client, and both come from the same field.
Result<void> ServiceAccountOptions::Run() const {
  return CreateAndPrint(*this, Build(), Creator(Cloud(*this)->ServiceAccounts(Namespace)), kEncode,
                        "failed to create service account: ", false);
}

std::unique_ptr<cli::Command> NewCmdCreateServiceAccount(std::shared_ptr<cmdutil::Factory> factory,
                                                         RunFunc<ServiceAccountOptions> runF) {
  auto o = NewOptions<ServiceAccountOptions>(*factory);
  auto cmd = NewTypedCommand("serviceaccount [NAME]", "Create a service account.", "Create a service account.",
                             {"# Create a service account with the specified name.",
                              "cvctl create serviceaccount SERVICE_ACCOUNT_NAME"});
  // The hook gets the same record that the flags write to, so values parsed from the command line
  // are visible to Validate, Build and Run.
  SetRunHook(*cmd, factory, o, std::move(runF));
  o->AddFlags(*cmd);
  return cmd;
}

// ---- user -------------------------------------------------------------------

cloudv1::User UserOptions::Build() const {
  auto obj = NewCloudObject<cloudv1::User>(*this, "User");
  // Email is the only field of this record's own that reaches the object. Type, FirstName and
  // LastName are not read here.
  obj.Spec.Email = Email;
  return obj;
}

Result<void> UserOptions::Run() const {
  return CreateAndPrint(*this, Build(), Creator(Cloud(*this)->Users(Namespace)), kEncode,
                        "failed to create user: ", false);
}

std::unique_ptr<cli::Command> NewCmdCreateUser(std::shared_ptr<cmdutil::Factory> factory, RunFunc<UserOptions> runF) {
  // The name is positional, while the email is a required flag, so leaving out --email is refused
  // through the flag check and not by a Validate in UserOptions.
  auto o = NewOptions<UserOptions>(*factory);
  auto cmd = NewTypedCommand("user [NAME]", "Create a user.",
                             "Create a user resource to register a user as a member of an organization.",
                             {"cvctl create user USER_NAME --email USER_EMAIL"});
  SetRunHook(*cmd, factory, o, std::move(runF));
  cli::FlagSet& fl = cmd->Flags();
  fl.StringVar(&o->Email, "email", "", "Email address of the user.");
  (void)cmd->MarkFlagRequired("email");
  // This flag and the two name flags remain registered so that command lines using them still
  // parse. They are marked deprecated, and their values do not change the object that is sent.
  fl.StringVar(&o->Type, "type", "", "User type");
  (void)fl.MarkDeprecated("type", "not used");
  fl.StringVar(&o->FirstName, "first-name", "", "First name of the user.");
  (void)fl.MarkDeprecated("first-name", "not used");
  fl.StringVar(&o->LastName, "last-name", "", "Last name of the user.");
  (void)fl.MarkDeprecated("last-name", "not used");
  o->AddFlags(*cmd);
  return cmd;
}

// ---- rolebinding ------------------------------------------------------------

Result<void> RoleBindingOptions::Validate() const {
  if (Name.empty()) return Fail("must specify a name for the role binding");
  if (Role.empty()) return Fail("must specify a role");
  // One kind of subject is enough, and both may be given together. Without this check the binding
  // could be built with a role and nobody to hold it.
  if (Users.empty() && ServiceAccounts.empty()) return Fail("must specify a user and/or service account");
  return {};
}

cloudv1::RoleBinding RoleBindingOptions::Build() const {
  auto obj = NewCloudObject<cloudv1::RoleBinding>(*this, "RoleBinding");
  const std::string group(cloudv1::kGroupName);
  // The assignment yields a reference to the member, so the pushes below go straight into obj and
  // not into a copy. Starting from Empty sets the list explicitly before the first subject is
  // added.
  auto& subjects = obj.Spec.Subjects = record::List<cloudv1::Subject>::Empty();
  // Users come first and service accounts after them, each in the order held by its vector, with
  // repeats kept. For example, users ann and bob with service account ci give three subjects: ann,
  // bob, ci. Their Namespace is left empty, so the namespace in effect appears only in the
  // binding's metadata.
  for (const auto& u : Users) subjects.push_back({.Kind = "User", .Name = u, .Namespace = "", .APIGroup = group});
  for (const auto& sa : ServiceAccounts) {
    subjects.push_back({.Kind = "ServiceAccount", .Name = sa, .Namespace = "", .APIGroup = group});
  }
  // The role is referred to by name within the same API group as the subjects. Nothing here looks
  // it up, so a role that does not exist can only be noticed after the request is sent.
  obj.Spec.RoleRef = {.Kind = "Role", .Name = Role, .APIGroup = group};
  return obj;
}

Result<void> RoleBindingOptions::Run() const {
  return CreateAndPrint(*this, Build(), Creator(Cloud(*this)->RoleBindings(Namespace)), kEncode,
                        "failed to create rolebinding: ", false);
}

std::unique_ptr<cli::Command> NewCmdCreateRoleBinding(std::shared_ptr<cmdutil::Factory> factory,
                                                      RunFunc<RoleBindingOptions> runF) {
  // --user and --serviceaccount fill vectors with empty defaults, which is how Validate can tell
  // that neither was given.
  auto o = NewOptions<RoleBindingOptions>(*factory);
  auto cmd = NewTypedCommand(
      "rolebinding [NAME]", "Create a role binding for a user or service account.",
      "Create a role binding for a user or service account.",
      {"# Create a role binding for a service account",
       "cvctl create rolebinding ROLE_BINDING_NAME --role admin --serviceaccount SERVICE_ACCOUNT_NAME"});
  SetRunHook(*cmd, factory, o, std::move(runF));
  cli::FlagSet& fl = cmd->Flags();
  fl.StringVar(&o->Role, "role", "", "The role bound to the user or service account.");
  fl.StringArrayVar(&o->Users, "user", {}, "User(s) to which the role is bound.");
  fl.StringArrayVar(&o->ServiceAccounts, "serviceaccount", {}, "service account(s) to which the role is bound.");
  o->AddFlags(*cmd);
  return cmd;
}

// ---- pulsarinstance ---------------------------------------------------------

Result<void> PulsarInstanceOptions::Validate() {
  if (Name.empty()) return Fail("must specify the pulsar instance NAME");
  // An empty --pool leaves poolRef unset, which is different from a reference with an empty name.
  // With --pool corvane/shared-aws the reference has Namespace corvane and Name shared-aws.
  if (!Pool.empty()) poolRef = MakeRef<cloudv1::PoolRef>(Pool, Namespace);
  return {};
}

// Copies poolRef whether or not it is set, so an absent pool stays absent in the spec. That is the
// case the --pool help text describes as automatic selection. Validate has to run first, or a pool
// given on the command line would be lost.
cloudv1::PulsarInstance PulsarInstanceOptions::Build() const {
  auto obj = NewCloudObject<cloudv1::PulsarInstance>(*this, "PulsarInstance");
  obj.Spec.PoolRef = poolRef;
  obj.Spec.AvailabilityMode = AvailabilityMode;
  // The type is fixed and has no flag, so each instance made by this command is a standard one.
  obj.Spec.Type = "standard";
  return obj;
}

Result<void> PulsarInstanceOptions::Run() const {
  return CreateAndPrint(*this, Build(), Creator(Cloud(*this)->PulsarInstances(Namespace)), kEncode,
                        "failed to create pulsar instance: ", false);
}

std::unique_ptr<cli::Command> NewCmdCreatePulsarInstance(std::shared_ptr<cmdutil::Factory> factory,
                                                         RunFunc<PulsarInstanceOptions> runF) {
  auto o = NewOptions<PulsarInstanceOptions>(*factory);
  auto cmd = NewTypedCommand("pulsarinstance [NAME]", "Create a Pulsar instance with the specific name.",
                             "Create a Pulsar instance with the specific name.",
                             {"# Create a standard zonal Pulsar instance.",
                              "cvctl create pulsarinstance PULSAR_INSTANCE_NAME",
                              "",
                              "# Create a standard regional Pulsar instance.",
                              "cvctl create pulsarinstance PULSAR_INSTANCE_NAME --availability-mode regional",
                              "",
                              "# Create a Pulsar instance on a named infrastructure pool.",
                              "cvctl create pulsarinstance PULSAR_INSTANCE_NAME --pool corvane/shared-aws"});
  SetRunHook(*cmd, factory, o, std::move(runF));
  cli::FlagSet& fl = cmd->Flags();
  // The zonal default means the mode is filled in even when the user gives only a name.
  fl.StringVar(&o->AvailabilityMode, "availability-mode", "zonal",
               "The availability mode, supporting 'zonal' and 'regional'.");
  fl.StringVar(&o->Pool, "pool", "", "The infrastructure pool to use.  By default, a pool is selected automatically.");
  o->AddFlags(*cmd);
  return cmd;
}

// ---- pulsarcluster ----------------------------------------------------------

Result<void> PulsarClusterOptions::Validate() const {
  if (Name.empty()) return Fail("must specify a name for the pulsar cluster");
  // Either value missing stops the command with the same message, before Run spends a request on
  // looking up the instance.
  if (InstanceName.empty() || Location.empty()) return Fail("must specify the instance name and the location");
  return {};
}

cloudv1::PulsarCluster PulsarClusterOptions::Build() const {
  auto obj = NewCloudObject<cloudv1::PulsarCluster>(*this, "PulsarCluster");
  obj.Spec.InstanceName = InstanceName;
  obj.Spec.Location = Location;
  obj.Spec.Broker.Replicas = BrokerReplicas;
  // One node type serves brokers and bookies alike, since there is a single --node-type flag. With
  // --node-type small-1, both resource specs get small-1.
  obj.Spec.Broker.ResourceSpec = cloudv1::BrokerNodeResourceSpec{.NodeType = NodeType};
  // BookKeeper is held in an optional-like member, so emplace first creates it and then the
  // reference fills it in place. Without that step the section would be absent and the bookie
  // replicas would have nowhere to go.
  cloudv1::BookKeeper& bk = obj.Spec.BookKeeper.emplace();
  bk.Replicas = BookKeeperReplicas;
  // The storage size is left null because no flag supplies one.
  bk.ResourceSpec = cloudv1::BookKeeperNodeResourceSpec{.NodeType = NodeType, .StorageSize = nullptr};
  return obj;
}

Result<void> PulsarClusterOptions::Run() const {
  // The instance is checked before anything is sent, dry runs included.
  auto instance = Cloud(*this)->PulsarInstances(Namespace)->Get(http::Context{}, InstanceName, meta::GetOptions{});
  // A failed lookup ends the command, so a mistyped instance name is reported here and no cluster
  // request follows.
  if (!instance) return Fail("failed fetch metadata for given instance: " + instance.error().message());
  // The plan is known only from the fetched instance, which is why this test is in Run and not in
  // Validate. A cluster under a free instance is refused before the object is built.
  if (instance->Spec.Plan == "free") {
    return Fail(fmt::format("creating a cluster under instance of type '{}' is no longer allowed", "free"));
  }
  return CreateAndPrint(*this, Build(), Creator(Cloud(*this)->PulsarClusters(Namespace)), kEncode,
                        "failed to create pulsar cluster: ", true);
}

std::unique_ptr<cli::Command> NewCmdCreatePulsarCluster(std::shared_ptr<cmdutil::Factory> factory,
                                                        RunFunc<PulsarClusterOptions> runF) {
  auto o = NewOptions<PulsarClusterOptions>(*factory);
  auto cmd = NewTypedCommand("pulsarcluster [NAME]", "Create a Pulsar cluster.", "Create a Pulsar cluster.",
                             {"# Create a Pulsar cluster in a Pulsar instance with the specified node type and "
                              "location.",
                              "cvctl create pulsarcluster PULSAR_CLUSTER_NAME --instance-name INSTANCE-NAME "
                              "--node-type NODE_TYPE --location LOCATION"});
  SetRunHook(*cmd, factory, o, std::move(runF));
  cli::FlagSet& fl = cmd->Flags();
  fl.StringVar(&o->InstanceName, "instance-name", "", "The name of the pulsar instance.");
  fl.StringVar(&o->Location, "location", "", "The location to deploy the cluster.");
  // Used without further flags, the command asks for three bookies and two brokers. These defaults
  // replace the zeros in the record.
  fl.IntVar(&o->BookKeeperReplicas, "bookie-replicas", 3, "the replicas of the bookkeeper");
  fl.IntVar(&o->BrokerReplicas, "broker-replicas", 2, "the replicas of the broker");
  fl.StringVar(&o->NodeType, "node-type", "", "the node type");
  o->AddFlags(*cmd);
  return cmd;
}

// ---- flinkcluster -----------------------------------------------------------

Result<void> FlinkClusterOptions::Validate() const {
  if (Name.empty()) return Fail("must specify a name for the flink cluster");
  if (InstanceName.empty() || Location.empty()) return Fail("must specify the instance name and the location");
  return {};
}

flinkv1::FlinkCluster FlinkClusterOptions::Build() const {
  // Calls NewObject directly, because NewCloudObject would stamp the cloud group's API version on
  // a Flink kind.
  auto obj = NewObject<flinkv1::FlinkCluster>(*this, flinkv1::kAPIVersion, "FlinkCluster");
  obj.Spec.InstanceName = InstanceName;
  obj.Spec.Location = Location;
  obj.Spec.Replicas = Replicas;
  obj.Spec.Resource = flinkv1::FlinkNodeResourceSpec{.NodeType = NodeType};
  return obj;
}

// The client comes from the Flink group of the clientset, matching the API version set in Build.
// Unlike the Pulsar cluster, the instance is not fetched first, so the request itself is the first
// contact with the server.
Result<void> FlinkClusterOptions::Run() const {
  return CreateAndPrint(*this, Build(), Creator(Clientset->FlinkV1alpha1()->FlinkClusters(Namespace)), kEncode,
                        "failed to create flink cluster: ", true);
}

std::unique_ptr<cli::Command> NewCmdCreateFlinkCluster(std::shared_ptr<cmdutil::Factory> factory,
                                                       RunFunc<FlinkClusterOptions> runF) {
  auto o = NewOptions<FlinkClusterOptions>(*factory);
  auto cmd = NewTypedCommand("flinkcluster [NAME]", "Create a Flink cluster.", "Create a Flink cluster.",
                             {"# Create a Flink cluster associated with a Pulsar instance with the specified node "
                              "type and location.",
                              "cvctl create flinkcluster FLINK_CLUSTER_NAME --instance-name INSTANCE_NAME "
                              "--node-type NODE_TYPE --location LOCATION"});
  SetRunHook(*cmd, factory, o, std::move(runF));
  cli::FlagSet& fl = cmd->Flags();
  fl.StringVar(&o->InstanceName, "instance-name", "", "The name of the pulsar instance");
  fl.StringVar(&o->Location, "location", "", "The location to deploy the cluster");
  // A node type is filled in by default here, whereas the Pulsar cluster command starts with an
  // empty one.
  fl.StringVar(&o->NodeType, "node-type", "tiny-1", "The node type to use");
  fl.IntVar(&o->Replicas, "replicas", 1, "The number of Flink task managers to deploy");
  o->AddFlags(*cmd);
  return cmd;
}

// ---- serviceaccountbinding --------------------------------------------------

Result<void> ServiceAccountBindingOptions::Validate() {
  if (Name.empty()) return Fail("must specify a name for the service account binding");
  // Without a pool member the binding would name none.
  if (PoolMember.empty()) return Fail("must specify a pool member for the service account binding");
  // The parsed reference goes into a separate field, and the text from the flag stays as it was.
  // With corvane/test the reference has Namespace corvane and Name test, and plain test takes the
  // namespace in effect.
  PoolMemberRef = MakeRef<cloudv1::PoolMemberReference>(PoolMember, Namespace);
  return {};
}

cloudv1::ServiceAccountBinding ServiceAccountBindingOptions::Build() const {
  auto obj = NewCloudObject<cloudv1::ServiceAccountBinding>(*this, "ServiceAccountBinding");
  obj.Spec.ServiceAccountName = ServiceAccountName;
  // The spec holds the reference by value while the option may be unset, so it is tested before
  // being dereferenced. After a successful Validate it is set; if Build is called earlier, the
  // spec keeps its default reference.
  if (PoolMemberRef) obj.Spec.PoolMemberRef = *PoolMemberRef;
  return obj;
}

Result<void> ServiceAccountBindingOptions::Run() const {
  return CreateAndPrint(*this, Build(), Creator(Cloud(*this)->ServiceAccountBindings(Namespace)), kEncode,
                        "failed to create service account binding: ", false);
}

std::unique_ptr<cli::Command> NewCmdCreateServiceBindingAccount(std::shared_ptr<cmdutil::Factory> factory,
                                                                RunFunc<ServiceAccountBindingOptions> runF) {
  // Both flags default to empty, and Validate refuses an empty --pool-member, so that flag is
  // needed in practice although it is not marked as required.
  auto o = NewOptions<ServiceAccountBindingOptions>(*factory);
  auto cmd = NewTypedCommand("serviceaccountbinding [NAME]",
                             "Create a service account binding with the specific name.",
                             "Create a service account binding with the specific name.",
                             {"# Create a service account binding with the specified service account and poolmember "
                              "name.",
                              "cvctl create serviceaccountbinding SERVICE_ACCOUNT_BINDING_NAME --service-account-name "
                              "NAME --pool-member corvane/test"});
  SetRunHook(*cmd, factory, o, std::move(runF));
  cli::FlagSet& fl = cmd->Flags();
  fl.StringVar(&o->ServiceAccountName, "service-account-name", "", "The service account name.");
  fl.StringVar(&o->PoolMember, "pool-member", "", "The poolmember name.");
  o->AddFlags(*cmd);
  return cmd;
}

}  // namespace cv::cmd::create
