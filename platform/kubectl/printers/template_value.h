#pragma once
// Values of go-template execution over the JSON DOM, and Go's fmt of them.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace cv::kubectl::gotemplate {

using nlohmann::json;

enum class VK { kInvalid, kNil, kBool, kInt, kFloat, kString, kMap, kSlice };

struct Val {
  VK k = VK::kInvalid;
  bool iface = false;     // static type interface{} (an element of the data)
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string s;
  const json* ref = nullptr;           // data value
  std::shared_ptr<const json> own;     // made value (keeps ref alive)
  std::string type;                    // Go type of a constant ("int", "int32")

  std::string_view Str() const {
    if (ref != nullptr && ref->is_string()) return ref->get_ref<const std::string&>();
    return s;
  }
  std::string TypeName() const {
    switch (k) {
      case VK::kInvalid: case VK::kNil: return "<nil>";
      case VK::kBool: return "bool";
      case VK::kInt: return type.empty() ? "int64" : type;
      case VK::kFloat: return "float64";
      case VK::kString: return "string";
      case VK::kMap: return "map[string]interface {}";
      case VK::kSlice: return "[]interface {}";
    }
    return "";
  }
  // The static type as Go's error texts name it.
  std::string StaticType() const { return iface ? "interface {}" : TypeName(); }
};

Val FromData(const json& j, bool iface);
Val OwnData(json j);
Val MakeString(std::string s);
Val MakeBool(bool b);
Val MakeInt(int64_t i, std::string type = "int");
Val MakeFloat(double f);
// The concrete value inside an interface (a nil interface becomes invalid).
Val Unwrap(Val v);
// %v of a value.
std::string Sprint(const Val& v);
// Whether the value is true, and whether truth is defined for it.
std::pair<bool, bool> IsTrue(const Val& v);

// The functions printf, print/println, html, js, urlquery and base64decode.
std::string Sprintf(std::string_view format, const std::vector<Val>& args);
std::string SprintArgs(const std::vector<Val>& args, bool ln);
std::string HTMLEscape(std::string_view s);
std::string JSEscape(std::string_view s);
// The single string argument, or the Sprint of all, a missing value or nil as
// "<no value>" (what html/js/urlquery use).
std::string EvalArgs(const std::vector<Val>& args);
Result<std::string> Base64Decode(std::string_view in);

}  // namespace cv::kubectl::gotemplate
