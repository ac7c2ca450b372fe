/*
 * Covers the accessors, group/version texts, list handling and printing form on small parsed
 * objects. Many expectations compare dump() text, which works because nlohmann's default object
 * keeps its keys sorted, so the order in which fields were set does not show. The list tests
 * contrast ExtractList, which hands nested lists on as items, with FlattenList, which refuses
 * them.
 */
#include "platform/kubectl/unstructured/unstructured.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace cv::kubectl {
namespace {

using nlohmann::json;

TEST(UnstructuredTest, Accessors) {
  json obj = json::parse(R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PulsarCluster",
      "metadata":{"name":"c1","namespace":"ns","uid":"u","resourceVersion":"7","creationTimestamp":"2024-01-01T00:00:00Z",
                  "labels":{"a":"1","n":3},"annotations":{"x":"y"},"managedFields":[{}]}})");
  EXPECT_EQ(GetName(obj), "c1");
  EXPECT_EQ(GetNamespace(obj), "ns");
  EXPECT_EQ(GetUID(obj), "u");
  EXPECT_EQ(GetResourceVersion(obj), "7");
  EXPECT_EQ(GetCreationTimestamp(obj), "2024-01-01T00:00:00Z");
  EXPECT_EQ(GetGroupKind(obj), (GroupKind{"cloud.corvane.io", "PulsarCluster"}));
  EXPECT_EQ(GetGroupKind(obj).String(), "PulsarCluster.cloud.corvane.io");
  EXPECT_EQ(GetLabels(obj), (std::map<std::string, std::string>{{"a", "1"}}));  // non-strings skipped
  EXPECT_EQ(FormatLabels(GetLabels(obj)), "a=1");
  EXPECT_EQ(FormatLabels({}), "<none>");
  RemoveManagedFields(obj);
  EXPECT_FALSE(obj["metadata"].contains("managedFields"));

  // Metadata of the wrong type reads as absent, while the first setter replaces the string with an
  // object. The later setters must then add to that object and keep the name.
  json empty = json::parse(R"({"metadata":"not an object"})");
  EXPECT_EQ(GetName(empty), "");
  SetName(empty, "n");
  SetLabels(empty, {{"k", "v"}});
  SetAPIVersion(empty, "v1");
  EXPECT_EQ(empty.dump(), R"({"apiVersion":"v1","metadata":{"labels":{"k":"v"},"name":"n"}})");
}

TEST(UnstructuredTest, GroupVersions) {
  EXPECT_EQ(ParseGroupVersion("cloud.corvane.io/v1alpha1"), (GroupVersion{"cloud.corvane.io", "v1alpha1"}));
  EXPECT_EQ(ParseGroupVersion("v1"), (GroupVersion{"", "v1"}));
  EXPECT_EQ(ParseGroupVersion(""), (GroupVersion{"", ""}));
  EXPECT_EQ((GroupVersion{"g", "v"}).String(), "g/v");
  EXPECT_EQ((GroupVersion{"", "v1"}).String(), "v1");
}

TEST(UnstructuredTest, ListsAndFlattening) {
  json list = json::parse(R"({"apiVersion":"cloud.corvane.io/v1alpha1","kind":"PoolList","metadata":{"resourceVersion":"9"},
      "items":[{"metadata":{"name":"a"}},
               {"apiVersion":"v1","kind":"List","items":[{"apiVersion":"v1","kind":"Namespace","metadata":{"name":"b"}}]},
               {"apiVersion":"x/v1","kind":"Other","metadata":{"name":"c"}}]})");
  EXPECT_TRUE(IsList(list));
  EXPECT_FALSE(IsList(json::parse(R"({"items":{}})")));
  // An lvalue picks the copying overload, so list keeps its items.
  auto items = ExtractList(list);
  ASSERT_EQ(items.size(), 3u);
  // The first item has neither field, so it takes the list's apiVersion and "PoolList" less its
  // suffix.
  EXPECT_EQ(GetKind(items[0]), "Pool");
  EXPECT_EQ(GetAPIVersion(items[0]), "cloud.corvane.io/v1alpha1");
  // ExtractList does not look inside items: the nested List comes back as one element, and its
  // Namespace is not pulled up. FlattenList would fail on this same input.
  EXPECT_TRUE(IsList(items[1]));
  EXPECT_EQ(NewList({items[0]}, "9").dump(),
            R"({"apiVersion":"v1","items":[{"apiVersion":"cloud.corvane.io/v1alpha1","kind":"Pool","metadata":{"name":"a"}}],)"
            R"("kind":"List","metadata":{"resourceVersion":"9"}})");
  EXPECT_TRUE(IsTable(json::parse(R"({"kind":"Table","apiVersion":"meta.k8s.io/v1"})")));
  // The kind alone is not enough; a "Table" of another group version is an ordinary object.
  EXPECT_FALSE(IsTable(json::parse(R"({"kind":"Table","apiVersion":"v1"})")));
}

// Flattening reads each item as one object, as kubectl's builder does: an
// item that is a list itself (a List, or any object with an "items" array)
// fails the whole list, nothing of it taken; items whose "items" is no array
// are objects. The list's own "items" field is what makes it a list.
TEST(UnstructuredTest, FlatteningRefusesItemsThatAreLists) {
  const std::string refused = "*unstructured.Unstructured is not a list: no Items field in this object";
  // The second text puts the nested list after a good item, which would show an item moved out too
  // early. The third and fourth show that the kind does not matter: an "items" array is enough,
  // even an empty one in an item with no type.
  for (const char* text : {
           R"({"kind":"List","apiVersion":"v1","items":[{"kind":"List","apiVersion":"v1","items":[{"kind":"U","apiVersion":"g/v1"}]}]})",
           R"({"kind":"List","apiVersion":"v1","items":[{"kind":"U","apiVersion":"g/v1"},{"kind":"List","apiVersion":"v1","items":[]}]})",
           R"({"kind":"List","apiVersion":"v1","items":[{"kind":"U","apiVersion":"g/v1","items":[{"kind":"U","apiVersion":"g/v1"}]}]})",
           R"({"kind":"U","apiVersion":"g/v1","items":[{"items":[]}]})",
       }) {
    SCOPED_TRACE(text);
    json list = json::parse(text);
    // A deep copy taken beforehand is needed to show that the failed call left list untouched.
    const json before = list;
    // std::move only selects the moving overload; nothing leaves list unless FlattenList takes it,
    // so comparing list afterwards is meaningful.
    auto flat = FlattenList(std::move(list));
    ASSERT_FALSE(flat);
    EXPECT_EQ(flat.error().message(), refused);
    EXPECT_EQ(list, before);
    // before is const, so this goes through the copying overload, which has to refuse the same
    // input.
    EXPECT_FALSE(FlattenList(before));
  }
  // Here "items" is 5, null and {} in turn. None is an array, so all three pass as plain objects,
  // and the first, having no type, becomes a "U" from "UList".
  auto flat = FlattenList(json::parse(
      R"({"kind":"UList","apiVersion":"g/v1","items":[{"metadata":{"name":"a"},"items":5},)"
      R"({"kind":"U","apiVersion":"g/v1","items":null},{"kind":"U","apiVersion":"g/v1","items":{}}]})"));
  ASSERT_TRUE(flat) << flat.error().message();
  ASSERT_EQ(flat->size(), 3u);
  EXPECT_EQ(GetKind((*flat)[0]), "U");
  EXPECT_EQ((*flat)[0]["items"], 5);
  // The outer kind has no "List" suffix, yet its array makes it a list, and its typed item comes
  // through with its own fields.
  auto top = FlattenList(json::parse(R"({"kind":"U","apiVersion":"g/v1","items":[{"kind":"U","apiVersion":"g/v1","metadata":{"name":"u9"}}]})"));
  ASSERT_TRUE(top);
  ASSERT_EQ(top->size(), 1u);
  EXPECT_EQ(GetName((*top)[0]), "u9");
}

}  // namespace
}  // namespace cv::kubectl

namespace cv::kubectl {
namespace {

TEST(UnstructuredTest, ObjectForPrinting) {
  json a = json::parse(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"a"}})");
  json list = json::parse(R"({"apiVersion":"v1","kind":"NamespaceList","metadata":{"resourceVersion":"5"},
                              "items":[{"metadata":{"name":"b"}}]})");
  // One object with the flag set comes back bare; the next check passes the same object without
  // the flag and gets it wrapped.
  EXPECT_EQ(ObjectForPrinting({a}, true), a);
  EXPECT_EQ(ObjectForPrinting({a}, false).dump(),
            R"({"apiVersion":"v1","items":[{"apiVersion":"v1","kind":"Namespace","metadata":{"name":"a"}}],)"
            R"("kind":"List","metadata":{"resourceVersion":""}})");
  // The single list is rebuilt as a v1 List: version "5" survives, and the untyped item gains kind
  // "Namespace" from "NamespaceList".
  EXPECT_EQ(ObjectForPrinting({list}, true).dump(),
            R"({"apiVersion":"v1","items":[{"apiVersion":"v1","kind":"Namespace","metadata":{"name":"b"}}],)"
            R"("kind":"List","metadata":{"resourceVersion":"5"}})");
  // Nothing found is not a single item, so even with the flag set the answer is a List, with an
  // empty array and not null.
  EXPECT_EQ(ObjectForPrinting({}, true)["items"], json::array());
}

}  // namespace
}  // namespace cv::kubectl
