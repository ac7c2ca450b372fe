#include "pkg/auth/grant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cv::auth {
namespace {

using namespace std::chrono_literals;

oauth2::Token Tok(std::string at, std::string rt, TimePoint expiry) {
  oauth2::Token t;
  t.access_token = std::move(at);
  t.token_type = "bearer";
  t.refresh_token = std::move(rt);
  t.SetExpiry(expiry);
  return t;
}

const TimePoint kNoon = TimePoint(std::chrono::seconds(1718452800));  // 2024-06-15T12:00:00Z

TEST(GrantJSON, ByteExact) {
  struct Case {
    AuthorizationGrant grant;
    const char* json;
  } cases[] = {
      {{"device_code", std::nullopt, Tok("a.b.c", "r<1>", kNoon + 123456789ns)},
       R"({"type":"device_code","token":{"access_token":"a.b.c","token_type":"bearer",)"
       R"("refresh_token":"r\u003c1\u003e","expiry":"2024-06-15T12:00:00.123456789Z"}})"},
      {{"client_credentials", KeyFile{"cv_service_account", "id", "s&t", "sa@x.io"}, Tok("t", "", kNoon)},
       R"({"type":"client_credentials","client_credentials":{"type":"cv_service_account",)"
       R"("client_id":"id","client_secret":"s\u0026t","client_email":"sa@x.io"},)"
       R"("token":{"access_token":"t","token_type":"bearer","expiry":"2024-06-15T12:00:00Z"}})"},
      {{"client_credentials", KeyFile{}, std::nullopt},
       R"({"type":"client_credentials","client_credentials":{"type":"","client_id":"",)"
       R"("client_secret":"","client_email":""}})"},
      {{"device_code", std::nullopt, oauth2::Token{}},
       R"({"type":"device_code","token":{"access_token":"","expiry":"0001-01-01T00:00:00Z"}})"},
  };
  for (const auto& c : cases) {
    auto json = MarshalGrant(c.grant);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, c.json);
    auto back = UnmarshalGrant(*json);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*MarshalGrant(*back), c.json);  // nothing lost on the way back
  }
}

TEST(GrantJSON, Reading) {
  auto g = UnmarshalGrant(
      R"({"type":"device_code","extra":[1],"token":{"access_token":"x","expiry":"2024-06-15T14:00:00.5+02:00"}})");
  ASSERT_TRUE(g) << g.error().message();
  EXPECT_FALSE(g->client_credentials);
  EXPECT_EQ(g->token->expiry, kNoon + 500ms);
  EXPECT_EQ(*MarshalGrant(*g),
            R"({"type":"device_code","token":{"access_token":"x","expiry":"2024-06-15T14:00:00.5+02:00"}})");
  auto nulls = UnmarshalGrant(R"({"type":"device_code","token":null,"client_credentials":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->token);
  EXPECT_FALSE(nulls->client_credentials);
  for (const char* bad : {"", "[]", "not json", R"({"type":1})", R"({"token":"x"})",
                          R"({"token":{"expiry":"noon"}})", R"({"client_credentials":[]})"}) {
    EXPECT_FALSE(UnmarshalGrant(bad)) << bad;
  }
}

TEST(KeyFileJSON, WrittenInOrderAndRead) {
  KeyFile k{"cv_service_account", "cid", "sec", "sa@org"};
  EXPECT_EQ(MarshalKeyFile(k), R"({"type":"cv_service_account","client_id":"cid","client_secret":"sec","client_email":"sa@org"})");
  EXPECT_EQ(MarshalKeyFile(k, "  "),
            "{\n  \"type\": \"cv_service_account\",\n  \"client_id\": \"cid\",\n"
            "  \"client_secret\": \"sec\",\n  \"client_email\": \"sa@org\"\n}");
  auto back = UnmarshalKeyFile(R"({"client_email":"e","type":"t","other":{}})");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->client_email, "e");
  EXPECT_EQ(back->type, "t");
  EXPECT_EQ(back->client_id, "");
}

}  // namespace
}  // namespace cv::auth
