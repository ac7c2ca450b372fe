/*
 * Builds the typed group clients and the discovery client from one private copy of the REST
 * configuration. The rate limiter is settled on that copy first, because the clients built
 * afterwards take it from there. A failure part way returns at once, and the half-filled set is
 * released with its shared pointer.
 */
#include "pkg/client/clientset_generated/clientset/clientset.h"

#include "platform/rest/limiter.h"

namespace cv::client::clientset {

Result<std::shared_ptr<Clientset>> NewForConfig(const rest::Config& config) {
  rest::Config copy = config;
  if (copy.rate_limiter == nullptr && copy.qps > 0) {
    if (copy.burst <= 0) {
      return Fail("burst is required to be greater than 0 when RateLimiter is not set and QPS is set to greater than 0");
    }
    copy.rate_limiter = std::make_shared<rest::TokenBucketRateLimiter>(copy.qps, copy.burst);
  }
  auto cs = std::make_shared<Clientset>();
  CV_ASSIGN_OR_RETURN(cs->authorization_v1alpha1_,
                      typed::authorization::v1alpha1::AuthorizationV1alpha1Client::NewForConfig(copy));
  CV_ASSIGN_OR_RETURN(cs->billing_v1alpha1_, typed::billing::v1alpha1::BillingV1alpha1Client::NewForConfig(copy));
  CV_ASSIGN_OR_RETURN(cs->cloud_v1alpha1_, typed::cloud::v1alpha1::CloudV1alpha1Client::NewForConfig(copy));
  CV_ASSIGN_OR_RETURN(cs->cloud_v1alpha2_, typed::cloud::v1alpha2::CloudV1alpha2Client::NewForConfig(copy));
  CV_ASSIGN_OR_RETURN(cs->flink_v1alpha1_, typed::flink::v1alpha1::FlinkV1alpha1Client::NewForConfig(copy));

  rest::Config disc = copy;
  if (disc.timeout.count() == 0) disc.timeout = std::chrono::seconds(32);
  // A burst of 0 gets this far only with a caller's own limiter or a QPS of 0 or less, as the
  // check above refuses the rest.
  if (disc.burst == 0 && disc.qps < 100) disc.burst = 100;
  CV_ASSIGN_OR_RETURN(cs->discovery_, rest::NewDiscoveryClientForConfig(disc));
  return cs;
}

}  // namespace cv::client::clientset
