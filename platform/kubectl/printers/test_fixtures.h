#pragma once
// Objects shared by the printer tests. kDeployment is what
// `kubectl create deployment web --image=nginx --image=busybox --replicas=3
// --port=80 --dry-run=client -o json` prints; the expected texts of the
// JSONPath and template tables were printed by kubectl for it.

#include <nlohmann/json.hpp>

namespace cv::kubectl::testing {

inline constexpr const char* kDeployment =
    R"({"kind":"Deployment","apiVersion":"apps/v1","metadata":{"name":"web","creationTimestamp":null,)"
    R"("labels":{"app":"web"}},"spec":{"replicas":3,"selector":{"matchLabels":{"app":"web"}},)"
    R"("template":{"metadata":{"creationTimestamp":null,"labels":{"app":"web"}},"spec":{"containers":[)"
    R"({"name":"nginx","image":"nginx","ports":[{"containerPort":80}],"resources":{}},)"
    R"({"name":"busybox","image":"busybox","resources":{}}]}},"strategy":{}},"status":{}})";

inline nlohmann::json Deployment() { return nlohmann::json::parse(kDeployment); }

}  // namespace cv::kubectl::testing
