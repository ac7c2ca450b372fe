/*
 * Pins the exact text of ErrorReport for API statuses, transport failures, aggregates and unknown
 * resource types, and then what CheckErr writes and how it exits. Small helpers build errors with
 * the detail the reporter looks for, so no server is needed. The expected strings are compared
 * whole, line ends included, which makes a change of one blank in the reporter show up here.
 */
#include "platform/kubectl/reporter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "platform/base/exit.h"
#include "platform/http/http.h"
#include "platform/meta/status.h"
#include "platform/rest/client.h"
#include "platform/rest/restmapper.h"

namespace cv::kubectl {
namespace {

// The error's detail is the parsed status, as ErrorReport needs it: the reporter looks at the
// detail of the error itself to find one.
Error StatusErr(const char* json) {
  auto s = meta::StatusFromJson(nlohmann::json::parse(json));
  EXPECT_TRUE(s);
  return meta::NewStatusError(*s);
}

// The failure sits on the error itself, so the reporter finds it at the first step of its walk.
Error Transport(std::string msg, http::TransportError::Kind kind) {
  return Error(std::move(msg), std::make_shared<http::TransportError>(kind));
}

// The two texts differ in the local port alone, 43210 and 43208, so the expected report shows
// which try each part comes from.
constexpr const char* kReset = "read tcp 127.0.0.1:43210->127.0.0.1:8: read: connection reset by peer";
constexpr const char* kEarlierReset = "read tcp 127.0.0.1:43208->127.0.0.1:8: read: connection reset by peer";

// Texts as kubectl reported the same answers of a server.
TEST(ReporterTest, MatchesKubectl) {
  // Among the invalid statuses, the first has three causes of which two are equal, so two starred
  // lines remain and the status message "ignored" is not shown. A single cause stays on the line
  // of the heading; without kind and name the heading is "The request is invalid", and without
  // details the status message follows it, if there is one. Of the two kConnect failures only the
  // refused one names host and port. The retried request has a transport failure as its cause, yet
  // reads as plain text because RetriedError comes first in the chain.
  const std::pair<Error, const char*> cases[] = {
      {StatusErr(R"({"kind":"Status","status":"Failure","reason":"NotFound","code":404,
                     "message":"pulsarclusters.cloud.corvane.io \"nope\" not found"})"),
       "Error from server (NotFound): pulsarclusters.cloud.corvane.io \"nope\" not found\n"},
      {StatusErr(R"({"status":"Failure","reason":"Unauthorized","code":401,"message":"token expired"})"),
       "error: You must be logged in to the server (token expired)\n"},
      {StatusErr(R"({"status":"Failure","reason":"InternalError","code":500,"message":"boom"})"),
       "Error from server (InternalError): boom\n"},
      {StatusErr(R"({"status":"Failure","code":418,"message":"teapot"})"), "Error from server: teapot\n"},
      {StatusErr(R"({"status":"Failure","reason":"Invalid","code":422,"message":"ignored",
                     "details":{"name":"c2","group":"cloud.corvane.io","kind":"PulsarCluster","causes":[
                       {"reason":"FieldValueInvalid","message":"Invalid value: 3: must be odd","field":"spec.a"},
                       {"reason":"FieldValueRequired","message":"Required value","field":"spec.b"},
                       {"reason":"FieldValueRequired","message":"Required value","field":"spec.b"}]}})"),
       "The PulsarCluster \"c2\" is invalid: \n* spec.a: Invalid value: 3: must be odd\n* spec.b: Required value\n"},
      {StatusErr(R"({"status":"Failure","reason":"Invalid","code":422,"message":"x",
                     "details":{"name":"c2","kind":"PulsarCluster","causes":[{"message":"Required value","field":"spec.b"}]}})"),
       "The PulsarCluster \"c2\" is invalid: spec.b: Required value\n"},
      {StatusErr(R"({"status":"Failure","reason":"Invalid","code":422,"message":"x",
                     "details":{"causes":[{"message":"only cause","field":"spec.c"}]}})"),
       "The request is invalid: spec.c: only cause\n"},
      {StatusErr(R"({"status":"Failure","reason":"Invalid","code":422,"message":"x"})"), "The request is invalid: x\n"},
      {StatusErr(R"({"status":"Failure","reason":"Invalid","code":422})"), "The request is invalid\n"},
      {Transport("Get \"http://127.0.0.1:1/api?timeout=32s\": Failed to connect to 127.0.0.1 port 1 after 0 ms: "
                 "Couldn't connect to server",
                 http::TransportError::Kind::kConnect),
       "The connection to the server 127.0.0.1:1 was refused - did you specify the right host or port?\n"},
      {Transport("Get \"https://nosuchhost.invalid/api\": Could not resolve host: nosuchhost.invalid",
                 http::TransportError::Kind::kConnect),
       "Unable to connect to the server: Could not resolve host: nosuchhost.invalid\n"},
      {Transport("Get \"http://127.0.0.1:8/api?timeout=32s\": EOF", http::TransportError::Kind::kDropped),
       "Unable to connect to the server: EOF\n"},
      // A request tried again whose tries failed differently reads whole.
      {Error(fmt::format("Get \"http://127.0.0.1:8/api\": {} - error from a previous attempt: {}", kReset, kEarlierReset),
             std::make_shared<rest::RetriedError>(),
             Transport(fmt::format("Get \"http://127.0.0.1:8/api\": {}", kReset), http::TransportError::Kind::kDropped)),
       "error: Get \"http://127.0.0.1:8/api\": read tcp 127.0.0.1:43210->127.0.0.1:8: read: connection reset by peer - "
       "error from a previous attempt: read tcp 127.0.0.1:43208->127.0.0.1:8: read: connection reset by peer\n"},
      {Error("couldn't read file"), "error: couldn't read file\n"},
      {Error("error: already prefixed\n"), "error: already prefixed\n"},
      {Error::Of(kErrExit), ""},
  };
  // The message is shown on a mismatch to tell which case failed, as the loop has no index.
  for (const auto& [err, want] : cases) EXPECT_EQ(ErrorReport(err), want) << err.message();
}

TEST(ReporterTest, AggregatesPrintOneLineEach) {
  std::vector<Error> errs = {
      StatusErr(R"({"status":"Failure","reason":"NotFound","code":404,"message":"pulsarclusters.cloud.corvane.io \"nope1\" not found"})"),
      StatusErr(R"({"status":"Failure","reason":"NotFound","code":404,"message":"pulsarclusters.cloud.corvane.io \"nope2\" not found"})"),
      Error("plain"),
  };
  auto agg = NewAggregate(errs);
  ASSERT_TRUE(agg);
  // The aggregate's own message joins the bare messages; the server wording is added only in the
  // report checked further down.
  EXPECT_EQ(agg->message(),
            "[pulsarclusters.cloud.corvane.io \"nope1\" not found, pulsarclusters.cloud.corvane.io \"nope2\" not found, "
            "plain]");
  EXPECT_EQ(NewAggregate({Error("same"), Error("same")})->message(), "same");
  // Aggregates within read as one flat list, each message once.
  EXPECT_EQ(NewAggregate({Error("a"), *NewAggregate({Error("b"), *NewAggregate({Error("c"), Error("a")})})})->message(),
            "[a, b, c]");
  // Two aggregates but a single distinct message, "a", so there are no brackets.
  EXPECT_EQ(NewAggregate({*NewAggregate({Error("a")}), *NewAggregate({Error("a"), Error("a")})})->message(), "a");
  // "plain" has no "error: " in front here, though the same error on its own would get it: within
  // an aggregate the message is used as it is.
  EXPECT_EQ(ErrorReport(*agg),
            "Error from server (NotFound): pulsarclusters.cloud.corvane.io \"nope1\" not found\n"
            "Error from server (NotFound): pulsarclusters.cloud.corvane.io \"nope2\" not found\n"
            "plain\n");
  // An aggregate of one reports as that error, unless it holds another
  // aggregate: then each of the inner errors reads as the server told it.
  auto one = NewAggregate({Error("x")});
  // The aggregate of one is unwrapped first, so the prefix for a lone plain error applies again.
  EXPECT_EQ(ErrorReport(*one), "error: x\n");
  auto invalid = StatusErr(R"({"status":"Failure","reason":"Invalid","code":422,"message":"bad"})");
  EXPECT_EQ(ErrorReport(*NewAggregate({invalid})), "The request is invalid: bad\n");
  // Only the outer aggregate is unwrapped. The inner one then takes the aggregate branch, which
  // words an invalid status like the other server errors instead of "The request is invalid".
  EXPECT_EQ(ErrorReport(*NewAggregate({*NewAggregate({invalid})})), "Error from server (Invalid): bad\n");
  EXPECT_NE(meta::StatusOf(*NewAggregate({invalid})), nullptr);  // the cause stays reachable
  EXPECT_FALSE(NewAggregate({}));
}

// The text is made from the parts of the lookup that are filled in, and the error's own "no
// matches" must not show.
TEST(ReporterTest, UnknownResourceTypes) {
  auto err = [](std::string g, std::string v, std::string r) {
    auto d = std::make_shared<rest::NoResourceMatch>();
    d->partial.Group = std::move(g);
    d->partial.Version = std::move(v);
    d->partial.Resource = std::move(r);
    return Error("no matches", d);
  };
  // An empty group or version is left out of the sentence, not printed as "".
  EXPECT_EQ(ErrorReport(err("", "", "foos")), "the server doesn't have a resource type \"foos\"\n");
  EXPECT_EQ(ErrorReport(err("g.io", "", "foos")), "the server doesn't have a resource type \"foos\" in group \"g.io\"\n");
  EXPECT_EQ(ErrorReport(err("g.io", "v1", "foos")),
            "the server doesn't have a resource type \"foos\" in group \"g.io\" and version \"v1\"\n");
}

TEST(ReporterTest, CheckErrWritesAndExits) {
  std::ostringstream err;
  try {
    // In this test the exit arrives as an ExitCalled exception, so the status can be read from it
    // and the stream afterwards.
    CheckErr(Error("bad"), err);
    FAIL() << "no exit";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(err.str(), "error: bad\n");
  std::ostringstream none;
  // A result without an error returns normally, which is why no catch is needed here, and leaves
  // the stream empty.
  CheckErr(Result<void>{}, none);
  EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace cv::kubectl
