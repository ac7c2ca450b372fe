// The families of the records of unit 1 in records.def.

#include "pkg/apis/billing/v1alpha1/families_define.h"

#define CV_UNIT_1 CV_FAMILIES_DEFINE
#define CV_UNIT_2(Name)
#define CV_UNIT_3(Name)
#define CV_RECORD(Name, Unit) CV_UNIT_##Unit(Name)
#include "pkg/apis/billing/v1alpha1/records.def"
