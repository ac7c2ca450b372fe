#pragma once
// Value types with a JSON form of their own: raw JSON kept verbatim, and bytes
// written as standard base64.

#include <string>

namespace cv::record {

// A JSON value kept as the text it was read as (compact or not).
struct RawJson {
  std::string raw;  // empty = null
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

// Binary data; its JSON form is a base64 string (standard alphabet, padded).
struct Bytes {
  std::string data;
  friend bool operator==(const Bytes&, const Bytes&) = default;
};

class JsonDecoder;
void CvJsonWrite(std::string& out, const RawJson& v);
bool CvJsonRead(JsonDecoder& d, RawJson& v);
void CvJsonWrite(std::string& out, const Bytes& v);
bool CvJsonRead(JsonDecoder& d, Bytes& v);
inline bool CvJsonIsEmpty(const Bytes& v) { return v.data.empty(); }


}  // namespace cv::record
