#pragma once
// Registration of authorization.corvane.io/v1alpha1 (platform/served). Its
// resources: the storage entries of IamAccount (internal), of its status
// (IamAccountStatusStrategy), and of the two reviews (their storage
// constructors), in this order; no defaulting functions.

#include "pkg/apis/authorization/v1alpha1/form.h"

#include "pkg/apis/authorization/v1alpha1/version.def"
#include "platform/served/register.inc"
