#include "pkg/cmd/init.h"

#include "pkg/apis/authorization/register.h"
#include "pkg/apis/authorization/v1alpha1/register.h"
#include "pkg/apis/authorization/v1alpha1/wire.h"
#include "pkg/apis/billing/register.h"
#include "pkg/apis/billing/v1alpha1/wire.h"
#include "pkg/apis/billing/v1alpha1/zz_generated_conversion.h"
#include "pkg/apis/cloud/register.h"
#include "pkg/apis/cloud/v1alpha1/register.h"
#include "pkg/apis/cloud/v1alpha1/wire.h"
#include "pkg/apis/cloud/v1alpha1/zz_generated_conversion.h"
#include "pkg/apis/cloud/v1alpha2/register.h"
#include "pkg/apis/cloud/v1alpha2/wire.h"
#include "pkg/apis/flink/register.h"
#include "pkg/apis/flink/v1alpha1/wire.h"
#include "pkg/client/clientset_generated/clientset/scheme/register.h"

namespace cv {

void InitAll() {
  // Registrations run here, in the order the packages require: the internal
  // groups before their served versions, whose scheme registration then
  // carries their conversions; the client scheme before the rest, since a
  // failure there stops the program before any output.
  apis::authorization::Register();
  (void)apis::authorization::v1alpha1::APIEntry();
  apis::billing::Register();
  apis::billing::v1alpha1::InitConversions();
  apis::cloud::Register();
  apis::cloud::v1alpha1::Register();
  apis::cloud::v1alpha1::InitConversions();
  apis::cloud::v1alpha2::Register();
  apis::flink::Register();
  client::clientset::scheme::Init();
  apis::authorization::v1alpha1::RegisterProto();
  apis::billing::v1alpha1::RegisterProto();
  apis::cloud::v1alpha1::RegisterProto();
  apis::cloud::v1alpha2::RegisterProto();
  apis::flink::v1alpha1::RegisterProto();
}

}  // namespace cv
