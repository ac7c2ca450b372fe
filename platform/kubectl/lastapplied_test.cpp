/*
 * Checks the last-applied annotation functions on small JSON objects: the exact bytes of the
 * serialised form, when the annotation is created or refreshed, and how mistyped or null
 * annotations are treated. Bytes matter because the serialised text is itself stored as the
 * annotation's value. Each test builds its own objects, so the tests share no state.
 */
#include "platform/kubectl/lastapplied.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace cv::kubectl {
namespace {

using nlohmann::json;

// The byte forms are those kubectl records for the same manifests.
TEST(LastAppliedTest, ModifiedConfigurationBytes) {
  // The keys are out of order and the note holds '<' and '&', so the expected text can show both
  // sorting and escaping.
  json obj = json::parse(
      R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"name":"alpha",)"
      R"("namespace":"default","labels":{"app":"x"}},"spec":{"replicas":3,"note":"a<b&c","list":[1,2]}})");
  // Compared with the input, the keys are sorted, an empty annotations map is added, '<' and '&'
  // are written as Unicode escapes, and a newline ends the text.
  const std::string plain =
      R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"annotations":{},)"
      R"("labels":{"app":"x"},"name":"alpha","namespace":"default"},"spec":{"list":[1,2],)"
      R"("note":"a\u003cb\u0026c","replicas":3}})"
      "\n";
  auto m = GetModifiedConfiguration(obj, false);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m, plain);

  auto annotated = GetModifiedConfiguration(obj, true);
  ASSERT_TRUE(annotated.has_value());
  json a = json::parse(*annotated);
  // The annotation holds the plain form with its newline, not the annotated one, so the recorded
  // text does not contain itself.
  EXPECT_EQ(a["metadata"]["annotations"][kLastAppliedConfigAnnotation], plain);
  EXPECT_EQ(annotated->back(), '\n');

  // An old annotation is left out of the serialisation; other annotations stay.
  json with = obj;
  with["metadata"]["annotations"] = {{kLastAppliedConfigAnnotation, "old"}, {"keep", "me"}};
  auto again = GetModifiedConfiguration(with, false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(json::parse(*again)["metadata"]["annotations"], json({{"keep", "me"}}));
  auto only = GetModifiedConfiguration(json::parse(R"({"metadata":{"annotations":{")" +
                                                   std::string(kLastAppliedConfigAnnotation) + R"(":"x"}}})"),
                                       false);
  // Removing the last entry leaves the map in place as {}.
  EXPECT_EQ(*only, "{\"metadata\":{\"annotations\":{}}}\n");
}

TEST(LastAppliedTest, OriginalConfigurationAndAnnotation) {
  json obj = json::parse(R"({"kind":"K","metadata":{"name":"n"}})");
  auto none = GetOriginalConfiguration(obj);
  ASSERT_TRUE(none.has_value());
  // The call succeeds and the optional inside is empty: a missing annotation is not an error.
  EXPECT_FALSE(none->has_value());

  // Only a non-empty annotation is refreshed unless asked to create one.
  ASSERT_TRUE(CreateOrUpdateAnnotation(false, obj).has_value());
  EXPECT_FALSE(GetOriginalConfiguration(obj)->has_value());
  ASSERT_TRUE(CreateOrUpdateAnnotation(true, obj).has_value());
  auto got = GetOriginalConfiguration(obj);
  ASSERT_TRUE(got.has_value() && got->has_value());
  // The text was made before the annotation was inserted, hence the empty map in it.
  EXPECT_EQ(**got, "{\"kind\":\"K\",\"metadata\":{\"annotations\":{},\"name\":\"n\"}}\n");
  // The object now has a non-empty annotation, so the next call refreshes it even with `create`
  // false.
  obj["spec"] = 1;
  ASSERT_TRUE(CreateOrUpdateAnnotation(false, obj).has_value());
  EXPECT_NE(GetOriginalConfiguration(obj)->value().find("\"spec\":1"), std::string::npos);

  // The text is stored as given and need not be JSON.
  ASSERT_TRUE(SetOriginalConfiguration(obj, "text").has_value());
  EXPECT_EQ(GetOriginalConfiguration(obj)->value(), "text");

  // An array in place of the map, a number as a value, and metadata that is a string: each makes
  // both calls fail.
  for (const char* bad : {R"({"metadata":{"annotations":[]}})", R"({"metadata":{"annotations":{"a":1}}})",
                          R"({"metadata":"x"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(GetOriginalConfiguration(json::parse(bad)).has_value());
    EXPECT_FALSE(GetModifiedConfiguration(json::parse(bad), true).has_value());
  }
}

// A null value: kubectl reads the map as none. It is left as it is unless an
// annotation is made, which then stands alone (kubectl's bytes).
TEST(LastAppliedTest, NullAnnotationValue) {
  const json obj = json::parse(
      R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"annotations":{"a":null,)"
      R"("b":"1"},"name":"na1","namespace":"default"},"spec":{"replicas":1}})");
  json kept = obj;
  ASSERT_TRUE(CreateOrUpdateAnnotation(false, kept).has_value());
  EXPECT_EQ(kept, obj);
  json annotated = obj;
  ASSERT_TRUE(CreateOrUpdateAnnotation(true, annotated).has_value());
  // The entry "b" is gone too, because one null value makes the whole map read as none and an
  // empty map replaces it before the annotation is added.
  EXPECT_EQ(annotated["metadata"]["annotations"],
            json({{kLastAppliedConfigAnnotation,
                   R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster","metadata":{"annotations":{},)"
                   R"("name":"na1","namespace":"default"},"spec":{"replicas":1}})"
                   "\n"}}));
}

}  // namespace
}  // namespace cv::kubectl
