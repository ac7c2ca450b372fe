#pragma once
// The form tag of cloud.corvane.io/v1alpha1 (meta/form.h).

#include "platform/meta/form.h"

CV_SERVED_FORM(cloud, v1alpha1);
