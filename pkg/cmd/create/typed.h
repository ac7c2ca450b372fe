/*
 * Declares the option records and command constructors for the kinds created from a name and
 * flags. A record derives from ResourceOptions, which supplies the name, namespace and client, and
 * adds the fields its flags write to. Where Validate is not const it also stores a parsed
 * reference that Build reads, so calling Build alone on such a record gives an incomplete object.
 */
#pragma once
// The typed sub-commands of create: one object of a fixed kind from NAME and
// a few flags. Each record's Build makes the object that Run sends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pkg/apis/cloud/v1alpha1/types.h"
#include "pkg/apis/flink/v1alpha1/types.h"
#include "pkg/cmd/create/resource.h"
#include "platform/record/holders.h"

namespace cv::cmd::create {

namespace cloudv1 = apis::cloud::v1alpha1;
namespace flinkv1 = apis::flink::v1alpha1;

struct ServiceAccountOptions : ResourceOptions {
  Result<void> Validate() const;
  cloudv1::ServiceAccount Build() const;
  Result<void> Run() const;
};

// Only Email ends up in the user object. The other three fields are targets for deprecated flags.
struct UserOptions : ResourceOptions {
  std::string Type;
  std::string Email;
  std::string FirstName;
  std::string LastName;
  cloudv1::User Build() const;
  Result<void> Run() const;
};

// Users and ServiceAccounts may not both be empty. Build merges them into one subject list.
struct RoleBindingOptions : ResourceOptions {
  std::string Role;
  std::vector<std::string> Users;
  std::vector<std::string> ServiceAccounts;
  Result<void> Validate() const;
  cloudv1::RoleBinding Build() const;
  Result<void> Run() const;
};

// poolRef stays unset when Pool is empty, so the absence of a pool carries over to the spec.
struct PulsarInstanceOptions : ResourceOptions {
  std::string AvailabilityMode;
  std::string Pool;
  record::Opt<cloudv1::PoolRef> poolRef;  // made by Validate from --pool
  Result<void> Validate();
  cloudv1::PulsarInstance Build() const;
  Result<void> Run() const;
};

// Run reads the instance before creating the cluster, so it needs a reachable server even on a dry
// run.
struct PulsarClusterOptions : ResourceOptions {
  std::string InstanceName;
  std::string Location;
  // The zeros are only starting values; the command's flags register 3 bookies and 2 brokers.
  int32_t BookKeeperReplicas = 0;
  int32_t BrokerReplicas = 0;
  std::string NodeType;
  Result<void> Validate() const;
  cloudv1::PulsarCluster Build() const;
  Result<void> Run() const;
};

// InstanceName refers to a Pulsar instance, and Replicas counts task managers, with 1 as the
// flag's default.
struct FlinkClusterOptions : ResourceOptions {
  std::string InstanceName;
  std::string Location;
  std::string NodeType;
  int32_t Replicas = 0;
  Result<void> Validate() const;
  flinkv1::FlinkCluster Build() const;
  Result<void> Run() const;
};

// PoolMember holds the text as typed, and PoolMemberRef its parsed form with the namespace filled
// in.
struct ServiceAccountBindingOptions : ResourceOptions {
  std::string ServiceAccountName;
  std::string PoolMember;
  record::Opt<cloudv1::PoolMemberReference> PoolMemberRef;  // made by Validate from --pool-member
  Result<void> Validate();
  cloudv1::ServiceAccountBinding Build() const;
  Result<void> Run() const;
};

// In this and the constructors below, runF is an optional replacement for the record's Run, handed
// to the run hook.
std::unique_ptr<cli::Command> NewCmdCreateServiceAccount(std::shared_ptr<cmdutil::Factory> factory,
                                                         RunFunc<ServiceAccountOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdCreateUser(std::shared_ptr<cmdutil::Factory> factory,
                                               RunFunc<UserOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdCreateRoleBinding(std::shared_ptr<cmdutil::Factory> factory,
                                                      RunFunc<RoleBindingOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdCreatePulsarInstance(std::shared_ptr<cmdutil::Factory> factory,
                                                         RunFunc<PulsarInstanceOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdCreatePulsarCluster(std::shared_ptr<cmdutil::Factory> factory,
                                                        RunFunc<PulsarClusterOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdCreateFlinkCluster(std::shared_ptr<cmdutil::Factory> factory,
                                                       RunFunc<FlinkClusterOptions> runF = nullptr);
std::unique_ptr<cli::Command> NewCmdCreateServiceBindingAccount(std::shared_ptr<cmdutil::Factory> factory,
                                                                RunFunc<ServiceAccountBindingOptions> runF = nullptr);

}  // namespace cv::cmd::create
