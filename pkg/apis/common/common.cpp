/*
 * Reads annotations from object metadata, giving false or an empty string for an absent key. The
 * Istio checks all go through AnnotationIsTrue, and the object forms fetch the metadata first.
 */
#include "pkg/apis/common/common.h"

namespace cv::apis::common {

bool AnnotationIsTrue(const meta::ObjectMeta& m, std::string_view key) {
  const std::string* v = m.Annotations.find(key);
  if (!v) return false;
  auto b = meta::ParseBool(*v);
  // `b` tells whether the text parsed and `*b` its value, so both must hold.
  return b && *b;
}

bool AnnotationEquals(const meta::ObjectMeta& m, std::string_view key, std::string_view value) {
  const std::string* v = m.Annotations.find(key);
  return v && *v == value;
}

std::string AnnotationValue(const meta::ObjectMeta& m, std::string_view key) {
  const std::string* v = m.Annotations.find(key);
  // An annotation present with empty text looks the same as an absent one.
  return v ? *v : std::string();
}

bool IsIstioEnabled(const meta::ObjectMeta& m) { return AnnotationIsTrue(m, kAnnotationIstioEnabled); }
bool IsIstioMigrated(const meta::ObjectMeta& m) { return AnnotationIsTrue(m, kAnnotationIstioMigrated); }

bool IsIstioEnabled(const meta::Object& obj) {
  const meta::ObjectMeta* m = obj.GetObjectMeta();
  return m && IsIstioEnabled(*m);
}

bool IsIstioMigrated(const meta::Object& obj) {
  const meta::ObjectMeta* m = obj.GetObjectMeta();
  return m && IsIstioMigrated(*m);
}

}  // namespace cv::apis::common
