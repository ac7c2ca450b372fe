#pragma once
// The form tag of flink.corvane.io/v1alpha1 (meta/form.h).

#include "platform/meta/form.h"

CV_SERVED_FORM(flink, v1alpha1);
