/*
 * Holds the annotation keys and condition strings that the operations on the cloud kinds look up.
 * They are views over string literals, so they stay valid for the whole run. Matching is by exact
 * text, so after a change to a key, objects that carry the old one are no longer recognised.
 */
#pragma once
// Annotation keys and condition types that the cloud kinds read and write.

#include <string_view>

#include "pkg/apis/common/common.h"

namespace cv::apis::cloud::model {

// Only the exact value "false" turns the interceptor off; an absent key or "False" leaves it
// allowed.
inline constexpr std::string_view kAnnotationRestInterceptor = "cloud.corvane.io/rest-interceptor";
// Aliases of the common constants, so that both packages read the same key.
inline constexpr std::string_view kAnnotationIstioEnabled = common::kAnnotationIstioEnabled;
inline constexpr std::string_view kAnnotationIstioMigrated = common::kAnnotationIstioMigrated;
inline constexpr std::string_view kAnnotationWaitForImagePullSecret =
    "cloud.corvane.io/wait-for-image-pull-secret";
inline constexpr std::string_view kAnnotationUsePoolMemberDNSName =
    "cloud.corvane.io/use-pool-member-dns-name";
inline constexpr std::string_view kAnnotationAllowedOriginSet = "cloud.corvane.io/allowed-origin-set";
// Its presence alone marks a user as invited, even with an empty value.
inline constexpr std::string_view kAnnotationInvitationLink =
    "annotations.cloud.corvane.io/invitation-data-invitationLink";
inline constexpr std::string_view kAnnotationInvitationSent = "annotations.cloud.corvane.io/invitation-sent";
inline constexpr std::string_view kAnnotationStripeCustomerId =
    "annotations.cloud.corvane.io/stripe-customer-id";
inline constexpr std::string_view kAnnotationStripeSubscriptionId =
    "annotations.cloud.corvane.io/stripe-subscription-id";

inline constexpr std::string_view kConditionReady = "Ready";
inline constexpr std::string_view kConditionClusterReady = "ClusterReady";
inline constexpr std::string_view kConditionSubscribed = "Subscribed";
inline constexpr std::string_view kConditionHasPaymentMethod = "HasPaymentMethod";

// Status text is case-sensitive: "true" is none of these three.
inline constexpr std::string_view kConditionStatusTrue = "True";
inline constexpr std::string_view kConditionStatusFalse = "False";
inline constexpr std::string_view kConditionStatusUnknown = "Unknown";

}  // namespace cv::apis::cloud::model
