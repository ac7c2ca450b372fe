/*
 * Checks UpgradeManagedFieldsPatch on hand-made objects, with no server involved. One test parses
 * the patch and compares it as JSON, to show which entries are merged, renamed or dropped; the
 * other compares its exact bytes, to fix field order and omissions. Both take their managed fields
 * from Entry.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/kubectl/apply_internal.h"

namespace cv::kubectl {
namespace {

using nlohmann::json;

// `fields` is JSON text and is parsed here. The time is fixed so that an entry passed through the
// patch equals one built for the expected result.
json Entry(const char* manager, const char* operation, const char* fields, const char* version = "v1") {
  return {{"manager", manager},     {"operation", operation}, {"apiVersion", version},
          {"fieldsType", "FieldsV1"}, {"fieldsV1", json::parse(fields)}, {"time", "2024-01-01T00:00:00Z"}};
}

TEST(ApplyManagedFieldsTest, ClientSideFieldsMoveToTheServerSideManager) {
  const char* annotation = R"({"f:metadata":{"f:annotations":{"f:kubectl.kubernetes.io/last-applied-configuration":{}}},"f:spec":{"f:a":{}}})";
  const char* applied = R"({"f:spec":{"f:b":{}}})";
  const char* other = R"({"f:spec":{"f:c":{}}})";
  // In the first case f:a of csa joins f:b of ssa, and x is left alone. In the third the csa entry
  // is v2 and the ssa entry v1, so f:a is not merged, yet the csa entry is dropped all the same.
  struct Case {
    const char* name;
    json entries;
    json want;  // null: no patch
  } cases[] = {
      {"union into the Apply entry, Update entry dropped",
       json::array({Entry("csa", "Update", annotation), Entry("ssa", "Apply", applied), Entry("x", "Update", other)}),
       json::array({Entry("ssa", "Apply",
                          R"({"f:metadata":{"f:annotations":{"f:kubectl.kubernetes.io/last-applied-configuration":{}}},"f:spec":{"f:a":{},"f:b":{}}})"),
                    Entry("x", "Update", other)})},
      {"no Apply entry: the client-side entry is renamed",
       json::array({Entry("csa", "Update", annotation)}), json::array({Entry("ssa", "Apply", annotation)})},
      {"other versions are not merged, but the Update entry goes",
       json::array({Entry("csa", "Update", annotation, "v2"), Entry("ssa", "Apply", applied)}),
       json::array({Entry("ssa", "Apply", applied)})},
      {"nothing to move", json::array({Entry("ssa", "Apply", applied), Entry("x", "Update", other)}), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json obj = {{"metadata", {{"resourceVersion", "7"}, {"managedFields", c.entries}}}};
    // The client-side managers are given by name, so the annotation inside the entries plays no
    // part in choosing them.
    auto patch = UpgradeManagedFieldsPatch(obj, {"csa"}, "ssa");
    ASSERT_TRUE(patch.has_value());
    if (c.want.is_null()) {
      // The outer value tells success from failure, the inner one whether there is anything to
      // send. Nothing to move is a success without a patch.
      EXPECT_FALSE(patch->has_value());
      continue;
    }
    ASSERT_TRUE(patch->has_value());
    json ops = json::parse(**patch);
    ASSERT_EQ(ops.size(), 2u);
    // Compared as JSON values: the order of keys does not matter here, the order of the entries
    // does.
    EXPECT_EQ(ops[0], json({{"op", "replace"}, {"path", "/metadata/managedFields"}, {"value", c.want}}));
    // The resourceVersion guards against a change in between.
    EXPECT_EQ(ops[1], json({{"op", "replace"}, {"path", "/metadata/resourceVersion"}, {"value", "7"}}));
  }
}

// The entries' fields in the order the server's records have them, the
// empty ones left out, as kubectl writes them.
TEST(ApplyManagedFieldsTest, PatchBytes) {
  // nlohmann's json sorts its keys, which would put apiVersion first. The expected text starts
  // with manager, so it holds only if the entries are rewritten in record order.
  json csa = Entry("csa", "Update", R"({"f:spec":{"f:a":{}}})");
  // An empty subresource counts as none: the entry is still found as csa's own and the field is
  // missing from the output. The "status" of x is kept.
  csa["subresource"] = "";
  json x = Entry("x", "Update", R"({"f:spec":{"f:c":{}}})");
  x["subresource"] = "status";
  json obj = {{"metadata", {{"resourceVersion", "7"}, {"managedFields", json::array({csa, x})}}}};
  auto patch = UpgradeManagedFieldsPatch(obj, {"csa"}, "ssa");
  ASSERT_TRUE(patch.has_value() && patch->has_value());
  EXPECT_EQ(**patch,
            R"([{"op":"replace","path":"/metadata/managedFields","value":[)"
            R"({"manager":"ssa","operation":"Apply","apiVersion":"v1","time":"2024-01-01T00:00:00Z",)"
            R"("fieldsType":"FieldsV1","fieldsV1":{"f:spec":{"f:a":{}}}},)"
            R"({"manager":"x","operation":"Update","apiVersion":"v1","time":"2024-01-01T00:00:00Z",)"
            R"("fieldsType":"FieldsV1","fieldsV1":{"f:spec":{"f:c":{}}},"subresource":"status"}]},)"
            R"({"op":"replace","path":"/metadata/resourceVersion","value":"7"}])");
}

}  // namespace
}  // namespace cv::kubectl
