#include "pkg/cmd/init.h"

#include "pkg/apis/cloud/v1alpha1/wire.h"
#include "pkg/client/clientset_generated/clientset/scheme/register.h"

namespace cv {

void InitAll() {
  // Registrations run here, in the order the packages require; the client
  // scheme first, since a failure there stops the program before any output.
  client::clientset::scheme::Init();
  apis::cloud::v1alpha1::RegisterProto();
}

}  // namespace cv
