#include "pkg/cmd/init.h"

namespace cv {

void InitAll() {
  // Registrations run here, in the order the packages require.
}

}  // namespace cv
