#pragma once
// A JSON value kept in a compact form of its own while it waits: each scalar
// a type byte and its bytes, each container its length, so it takes about
// the room of its JSON text rather than the several times a DOM takes.
// Unpacking gives back the same value, numbers of the same kind, at any
// depth (neither walk recurses).

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace cv::kubectl {

std::string Pack(const nlohmann::json& v);
// The value of Pack's bytes (only Pack's own bytes are read).
nlohmann::json Unpack(std::string_view packed);

}  // namespace cv::kubectl
