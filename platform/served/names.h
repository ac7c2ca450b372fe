#pragma once
// The names a served version's .inc files build from its parameters (served.h).

#define CV_SV_STR_(x) #x
#define CV_SV_STR(x) CV_SV_STR_(x)
// M applied to the arguments once they are expanded (M may paste them).
#define CV_SV_EXPANDED(M, ...) M(__VA_ARGS__)
#define CV_SV_PASTE_(a, b, c, d, e, f) a##b##c##d##e##f
#define CV_SV_PASTE(a, b, c, d, e, f) CV_SV_PASTE_(a, b, c, d, e, f)

#define CV_SV_NS cv::apis::CV_SERVED_GROUP::CV_SERVED_VERSION
#define CV_SV_MODEL cv::apis::CV_SERVED_GROUP::model
