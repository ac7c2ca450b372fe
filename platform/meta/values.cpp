// JSON forms of the API value types.
#include "platform/meta/tables.h"
#include "platform/record/json.h"

namespace cv::meta {

using record::JsonDecoder;
using K = JsonDecoder::Kind;

void CvJsonWrite(std::string& out, const Time& v) {
  if (v.IsZero()) {
    out.append("null");
    return;
  }
  out += '"';
  out += v.Rfc3339();
  out += '"';
}

bool CvJsonRead(JsonDecoder& d, Time& v) {
  K k = d.Peek();
  if (k == K::kNull) {
    v = Time();
    return d.ReadNull();
  }
  if (k != K::kString) {
    d.TypeError(k, "string");
    return false;
  }
  std::string s;
  if (!d.ReadString(s)) return false;
  auto t = Time::Parse(s);
  if (!t) {
    d.Fail(t.error().message());
    return false;
  }
  v = *t;
  return true;
}

void CvJsonWrite(std::string& out, const Duration& v) {
  out += '"';
  out += v.String();
  out += '"';
}

bool CvJsonRead(JsonDecoder& d, Duration& v) {
  K k = d.Peek();
  if (k == K::kNull) return d.ReadNull();
  if (k != K::kString) {
    d.TypeError(k, "string");
    return false;
  }
  std::string s;
  if (!d.ReadString(s)) return false;
  auto r = Duration::Parse(s);
  if (!r) {
    d.Fail(r.error().message());
    return false;
  }
  v = *r;
  return true;
}

void CvJsonWrite(std::string& out, const Quantity& v) {
  out += '"';
  out += v.String();
  out += '"';
}

bool CvJsonRead(JsonDecoder& d, Quantity& v) {
  K k = d.Peek();
  if (k == K::kNull) {
    v = Quantity();
    return d.ReadNull();
  }
  std::string s;
  if (k == K::kNumber) {
    std::string_view lit;
    if (!d.ReadNumber(lit)) return false;
    s.assign(lit);
  } else if (k == K::kString) {
    if (!d.ReadString(s)) return false;
  } else {
    d.TypeError(k, "resource.Quantity");
    return false;
  }
  auto q = Quantity::Parse(s);
  if (!q) {
    d.Fail(q.error().message());
    return false;
  }
  v = *q;
  return true;
}

}  // namespace cv::meta
