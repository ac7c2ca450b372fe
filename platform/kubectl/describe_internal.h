#pragma once
// Internal to the describe verb: what the generic describer and the
// describers of particular kinds share.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/base/error.h"

namespace cv::kubectl {

class Factory;

// "Labels:" and "Annotations:" of an object, one entry a line (tab-separated
// for the tab writer), without the last-applied configuration.
void DescribeLabelsAndAnnotations(std::ostream& w, const nlohmann::json& obj);

// The description of a core Namespace, with the resource quotas and limit
// ranges of the namespace where the server serves them (read `chunk_size`
// at a time); a failure to read them fails the description.
Result<std::string> DescribeNamespace(const Factory& f, const nlohmann::json& ns, int64_t chunk_size);

}  // namespace cv::kubectl
