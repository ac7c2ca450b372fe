// JSON and Protocol Buffers operations of the records of unit 1 in records.def.

#include "pkg/apis/cloud/v1alpha2/families_define.h"

#define CV_UNIT_1 CV_FAMILIES_DEFINE
#define CV_UNIT_2(Name)
#define CV_RECORD(Name, Unit) CV_UNIT_##Unit(Name)
#include "pkg/apis/cloud/v1alpha2/records.def"
