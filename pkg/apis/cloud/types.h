#pragma once
// The internal records of cloud.corvane.io: the group's shared structs, one
// name for each record of both served versions.

#include "pkg/apis/cloud/form.h"
#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"
#include "pkg/apis/cloud/model/sets.h"

namespace cv::apis::cloud {

using record::List;
using record::Map;
using record::Opt;

// The named text types.
using model::AvailabilityMode;
using model::BillingType;
using model::ConditionReason;
using model::ConditionType;
using model::DomainType;
using model::InstanceAvailabilityMode;
using model::OrganizationType;
using model::PagerDutyServiceReferenceType;
using model::PoolDeploymentType;
using model::PoolMemberType;
using model::PoolType;
using model::PullPolicy;
using model::PulsarInstanceAuthType;
using model::PulsarInstanceType;
using model::PulsarServiceEndpointType;
using model::RegistrationType;
using model::ServiceAccountPrivateKeyType;
using model::TaintEffect;
using model::TolerationOperator;
using model::UserEmail;
using model::UserType;

#define CV_RECORD(Name) using model::Name;
#include "pkg/apis/cloud/records.def"

}  // namespace cv::apis::cloud
