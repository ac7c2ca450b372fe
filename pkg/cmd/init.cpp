#include "pkg/cmd/init.h"

#include "pkg/apis/authorization/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/families.h"
#include "pkg/apis/billing/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha1/families.h"
#include "pkg/apis/cloud/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha2/families.h"
#include "pkg/apis/flink/v1alpha1/families.h"

namespace cv {

void InitAll() {
  // Only what must come before a first use is registered here: the
  // conversions that the served versions' scheme registration carries and
  // the message registries (which build each version when first asked).
  // The internal groups' tables and the client scheme are built on first
  // use, the scheme still installing its groups in its fixed order; a
  // failure there still stops the program.
  apis::billing::v1alpha1::InitConversions();
  apis::cloud::v1alpha1::InitConversions();
  apis::authorization::v1alpha1::RegisterProto();
  apis::billing::v1alpha1::RegisterProto();
  apis::cloud::v1alpha1::RegisterProto();
  apis::cloud::v1alpha2::RegisterProto();
  apis::flink::v1alpha1::RegisterProto();
}

}  // namespace cv
