#pragma once
// The form tag of authorization.corvane.io/v1alpha1 (meta/form.h).

#include "platform/meta/form.h"

CV_SERVED_FORM(authorization, v1alpha1);
