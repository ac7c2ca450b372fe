#pragma once
// The served records of cloud.corvane.io/v1alpha1: aliases of the cloud model,
// with their deep copies.

#include "pkg/apis/cloud/model/common.h"
#include "pkg/apis/cloud/model/deepcopy.h"
#include "pkg/apis/cloud/model/identity.h"
#include "pkg/apis/cloud/model/organization.h"
#include "pkg/apis/cloud/model/pool.h"
#include "pkg/apis/cloud/model/pulsar.h"

namespace cv::apis::cloud::v1alpha1 {

using model::DeepCopy;
using model::DeepCopyInto;
using model::DeepCopyObject;
using record::List;
using record::Map;
using record::Opt;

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
using model::PulsarInstanceAuthType;
using model::PulsarInstanceType;
using model::PulsarServiceEndpointType;
using model::RegistrationType;
using model::ServiceAccountPrivateKeyType;
using model::TaintEffect;
using model::TolerationOperator;
using model::UserEmail;
using model::UserType;

#define CV_RECORD(Name, Unit, Internal) using model::Name;
#include "pkg/apis/cloud/v1alpha1/records.def"

using model::IsReady;

}  // namespace cv::apis::cloud::v1alpha1
