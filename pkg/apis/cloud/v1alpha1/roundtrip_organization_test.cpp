// decode(encode(x)) == x for randomly filled instances of every record of
// this group; the four groups together cover all 115 records.
#include "pkg/apis/cloud/v1alpha1/roundtrip_test_util.h"

namespace cv::apis::cloud::v1alpha1 {
namespace {

using Records = std::tuple<
    BillingAccountSpec,
    GCloudOrganizationSpec,
    Organization,
    OrganizationList,
    OrganizationSpec,
    OrganizationStatus,
    OrganizationStripe,
    OrganizationSuger,
    Secret,
    SecretList,
    SecretSpec,
    SecretStatus,
    SelfRegistration,
    SelfRegistrationAws,
    SelfRegistrationList,
    SelfRegistrationSpec,
    SelfRegistrationStatus,
    SelfRegistrationStripe,
    SelfRegistrationSuger,
    StripeSubscription,
    StripeSubscriptionList,
    StripeSubscriptionSpec,
    StripeSubscriptionStatus,
    SubscriptionItem>;

TEST(RandomRoundTrips, OrganizationRecords) {
  static_assert(std::tuple_size_v<Records> == 24);
  testing::RoundTripAll<Records>(20240610, 20);
}

}  // namespace
}  // namespace cv::apis::cloud::v1alpha1
