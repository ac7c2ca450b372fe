/*
 * Pins the exact wording of field errors and the shape of the status built from a list of them.
 * The first test compares whole messages row by row, which covers path building and value
 * formatting together. The second passes one list to NewInvalid and checks both the joined message
 * and the structured causes.
 */
#include "platform/apiserver/field.h"

#include <gtest/gtest.h>

#include "platform/meta/status.h"

namespace cv::apiserver::field {
namespace {

TEST(Field, PathsAndMessages) {
  const Path spec("spec");
  // The rows include an empty map key, a quote that must be escaped, raw JSON, and errors with and
  // without a detail, where an empty detail must leave no trailing colon.
  struct Row {
    Error err;
    std::string message;
  } rows[] = {
      {Required(spec.Child("email"), "needed"), "spec.email: Required value: needed"},
      {Required(Path("taints").Key("").Child("key"), ""), "taints[].key: Required value"},
      {Duplicate(Path("taints").Key("k").Child("key"), "k"), "taints[k].key: Duplicate value: \"k\""},
      {Invalid(spec.Child("days"), int64_t{-1}, ""), "spec.days: Invalid value: -1"},
      {Invalid(spec.Child("items").Index(2), "a\"b", "bad"), "spec.items[2]: Invalid value: \"a\\\"b\": bad"},
      {Invalid(spec, JsonText{R"({"A":null})"}, "d"), R"(spec: Invalid value: {"A":null}: d)"},
      {Forbidden(spec.Child("prices").Key("p"), "no"), "spec.prices[p]: Forbidden: no"},
      {Forbidden(spec.Child("suger"), ""), "spec.suger: Forbidden"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.err.Message(), r.message);
}

TEST(Field, InvalidObjectStatus) {
  // The first two errors are equal, so the message names three problems while the causes number
  // four.
  ErrorList errs = {Required(Path("a"), ""), Required(Path("a"), ""), Invalid(Path("b"), "x", ""),
                    Forbidden(Path("c"), "")};
  cv::Error e = NewInvalid("cloud.corvane.io", "User", "u", errs);
  EXPECT_EQ(e.message(), "User.cloud.corvane.io \"u\" is invalid: [a: Required value, b: Invalid value: \"x\", c: Forbidden]");
  const meta::Status* s = meta::StatusOf(e);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Code, 422);
  EXPECT_EQ(s->Reason, "Invalid");
  ASSERT_TRUE(s->Details.has_value());
  EXPECT_EQ(s->Details->Kind, "User");
  EXPECT_EQ(s->Details->Group, "cloud.corvane.io");
  // Every error is a cause, in order, repeated ones included.
  ASSERT_EQ(s->Details->Causes.size(), 4u);
  EXPECT_EQ(s->Details->Causes[0], (meta::StatusCause{"FieldValueRequired", "Required value", "a"}));
  // The repeated error fills places 0 and 1, so the error on b is at 2.
  EXPECT_EQ(s->Details->Causes[2], (meta::StatusCause{"FieldValueInvalid", "Invalid value: \"x\"", "b"}));
  EXPECT_EQ(s->Details->Causes[3], (meta::StatusCause{"FieldValueForbidden", "Forbidden", "c"}));
}

}  // namespace
}  // namespace cv::apiserver::field
