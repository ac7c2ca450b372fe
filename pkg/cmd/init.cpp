#include "pkg/cmd/init.h"

#include "pkg/apis/cloud/v1alpha1/wire.h"

namespace cv {

void InitAll() {
  // Registrations run here, in the order the packages require.
  apis::cloud::v1alpha1::RegisterProto();
}

}  // namespace cv
