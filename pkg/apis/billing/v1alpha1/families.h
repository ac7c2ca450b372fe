#pragma once
// Everything billing.corvane.io/v1alpha1 serves (platform/served): its
// records' families (each instantiated in the unit records.def names), their
// JSON entry points and conversions, and its Protocol Buffers form, the schema
// package corvane.billing.v1alpha1 (generated.proto), reached as
// cv::proto::Size/Marshal/MarshalTo/String/Unmarshal<Form>.
//
// An absent element of a list of optional tiers is written as an empty Tier
// (2a 00), as Size counts it; it decodes to a present empty Tier.

#include "pkg/apis/billing/form.h"
#include "pkg/apis/billing/v1alpha1/tables/form.h"
#include "pkg/apis/billing/v1alpha1/types.h"

#include "pkg/apis/billing/v1alpha1/version.def"
#include "platform/served/declare.inc"
