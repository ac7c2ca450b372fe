/*
 * Pins down the text, JSON and query forms of the basic API types, along with the error helpers
 * built on Status. Most tests run a table of inputs through a parser or printer and compare exact
 * output, and several read the output back to check that the value survives. Expected JSON is
 * compared as a whole string, so a change in key order or in which empty fields are left out fails
 * here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "platform/meta/options.h"
#include "platform/meta/status.h"
#include "platform/meta/tables.h"
#include "platform/meta/watch.h"
#include "platform/record/json.h"

namespace cv::meta {
namespace {

// Parses a quantity, prints it, and compares the text with the expected canonical form.
TEST(Quantity, CanonicalText) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The suffix grows as long as the number stays whole: 2048Mi is 2Gi, but 1536Mi would be 1.5Gi
  // and so stays. Likewise 2000 becomes 2k while 1500 is kept. The style of the input is kept too,
  // so 1024 does not turn into 1Ki. Exponents move in steps of three, which makes 12e-1 come out
  // as 1200e-3. Amounts below one nano round away from zero, so 0.0000000001 gives 1n and its
  // negative gives -1n.
  const Case cases[] = {
      {"2048Mi", "2Gi"},   {"0.5", "500m"},      {"1.5", "1500m"},     {"1536Mi", "1536Mi"},
      {"1.5Gi", "1536Mi"}, {"1024", "1024"},     {"1Ki", "1Ki"},       {"1000Ki", "1000Ki"},
      {"0.5Ki", "512"},    {"1e3", "1e3"},       {"1.5e3", "1500"},    {"1E3", "1e3"},
      {"1E", "1E"},        {"2000", "2k"},       {"1500", "1500"},     {"100m", "100m"},
      {"0.1m", "100u"},    {"1n", "1n"},         {"0.0000000001", "1n"}, {"-0.0000000001", "-1n"},
      {"+5", "5"},         {".5", "500m"},       {"5.", "5"},          {"0", "0"},
      {"0Gi", "0"},        {"-1Ki", "-1Ki"},     {"12e-1", "1200e-3"},   {"1000E", "1000E"},
      {"1e-3", "1e-3"},    {"001.0100", "1010m"}, {"1024Ei", "1024Ei"}, {"3Ti", "3Ti"},
      {"1G", "1G"},        {"1000M", "1G"},      {"0.000001", "1u"},   {"1e-10", "1e-9"},
  };
  for (const auto& c : cases) {
    auto q = Quantity::Parse(c.in);
    ASSERT_TRUE(q) << c.in << ": " << q.error().message();
    EXPECT_EQ(q->String(), c.want) << c.in;
    // The canonical text must read back as an equal quantity, so writing and rereading it does not
    // change the amount.
    auto again = Quantity::Parse(q->String());
    ASSERT_TRUE(again) << c.want;
    EXPECT_EQ(*again, *q) << c.in;
  }
}

TEST(Quantity, RejectsMalformedAndAbsurdInput) {
  // Suffixes are case sensitive: 1ki fails although 1Ki is good, and 1e lacks its exponent digits
  // whereas 1E above is a suffix. Trailing space, a doubled sign and a bare point or sign fail as
  // well, as do numbers and exponents of absurd size.
  const char* bad[] = {"", "abc", "1.2.3", "1Qi", "1ki", "e3", "1e", "1e99999999", "Gi", ".", "-", "1 ",
                       "99999999999999999999999999999999999999999", "1e1001", "--1"};
  for (const char* b : bad) EXPECT_FALSE(Quantity::Parse(b)) << b;
  EXPECT_FALSE(Quantity::Parse(std::string(300, '1')));
}

// Value rounds away from zero to a whole number, so 1.5 gives 2, 100m gives 1 and -1.5 gives -2,
// while MilliValue keeps 1.5 exact as 1500.
TEST(Quantity, ValuesAndOrder) {
  EXPECT_EQ(Quantity::MustParse("1.5").Value(), 2);
  EXPECT_EQ(Quantity::MustParse("1.5").MilliValue(), 1500);
  EXPECT_EQ(Quantity::MustParse("100m").Value(), 1);
  EXPECT_EQ(Quantity::MustParse("-1.5").Value(), -2);
  EXPECT_EQ(Quantity::MustParse("1Ki").Value(), 1024);
  // 100E is 10^20, beyond the int64 maximum of about 9.2 * 10^18, so the result is clamped instead
  // of wrapping.
  EXPECT_EQ(Quantity::MustParse("100E").Value(), INT64_MAX);
  // Cmp goes by amount and not by notation: 1k equals 1000, and 1Ki, being 1024, is greater than
  // 1k.
  EXPECT_LT(Quantity::MustParse("999m").Cmp(Quantity::MustParse("1")), 0);
  EXPECT_EQ(Quantity::MustParse("1k").Cmp(Quantity::MustParse("1000")), 0);
  EXPECT_GT(Quantity::MustParse("1Ki").Cmp(Quantity::MustParse("1k")), 0);
  EXPECT_LT(Quantity::MustParse("-2").Cmp(Quantity::MustParse("-1")), 0);
  EXPECT_EQ(Quantity::FromMilli(1500).String(), "1500m");
  // The format passed in selects the binary suffix here; a plain 1024 parsed from text stays
  // unsuffixed in the table above.
  EXPECT_EQ(Quantity::FromInt(2048, Quantity::Format::kBinarySI).String(), "2Ki");
}

// Four threads print one shared constant quantity. It is not printed before they start, so the
// first calls to String can overlap, and a text cached inside it without protection could show up
// as a wrong result.
TEST(Quantity, CanonicalTextFromManyThreads) {
  const Quantity q = Quantity::MustParse("2048Mi");
  std::vector<std::thread> threads;
  // Threads count mismatches in an atomic and the test checks the sum after joining them, which
  // keeps the expectation on the main thread.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (q.String() != "2Gi") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// Checks String and Parse against each other on the first table, then Parse alone on further
// spellings and on bad input.
TEST(Duration, TextForms) {
  using namespace std::chrono_literals;
  struct Case {
    Duration d;
    const char* text;
  };
  // Once a larger unit is present the smaller ones are written even when zero, as in 1h0m0s. Below
  // one second the unit shrinks instead, so 1500us prints as 1.5ms. The last case shows hours
  // running past 24 and a fraction keeping its leading zeros.
  const Case cases[] = {
      {Duration(0), "0s"},          {1500ms, "1.5s"},       {30s, "30s"},         {90s, "1m30s"},
      {300s, "5m0s"},               {3600s, "1h0m0s"},      {500ms, "500ms"},     {1500us, "1.5ms"},
      {1us, "1\xC2\xB5s"},          {1ns, "1ns"},           {-90s, "-1m30s"},     {100h + 1ns, "100h0m0.000000001s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.String(), c.text);
    auto back = Duration::Parse(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.d) << c.text;
  }
  struct Parse {
    const char* in;
    int64_t ns;
  };
  // The first case adds 3600, 120 and 3.5 seconds to reach 3723.5. Both spellings of micro, the
  // letter u and the Greek mu, read as 1000ns. The last case is the lowest int64, which has no
  // positive counterpart.
  const Parse parses[] = {{"1h2m3.5s", 3723500000000}, {"-1.5h", -5400000000000}, {"300ms", 300000000},
                          {"2us", 2000},               {"2\xCE\xBCs", 2000},     {"0", 0},
                          {"+5s", 5000000000},         {".5s", 500000000},       {"1.s", 1000000000},
                          {"-9223372036854775808ns", INT64_MIN}};
  for (const auto& p : parses) {
    auto d = Duration::Parse(p.in);
    ASSERT_TRUE(d) << p.in;
    EXPECT_EQ(d->Nanoseconds(), p.ns) << p.in;
  }
  // 9223372036854775808ns is 2^63, one more than a positive value may hold, and 3000000h is about
  // 1.08 * 10^22 ns. In "1h-1m" the inner minus is taken as part of the unit, giving the unknown
  // "h-", since a sign is accepted at the front alone.
  const char* bad[] = {"", "5", "1x", "h", ".s", "9223372036854775808ns", "3000000h", "1h-1m", "-"};
  for (const char* b : bad) EXPECT_FALSE(Duration::Parse(b)) << b;
}

TEST(Time, Rfc3339) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Output is in UTC with whole seconds. A positive offset is subtracted, so 03:04:05+02:00
  // becomes 01:04:05Z. The last case combines a comma as decimal mark with the offset +23:59,
  // which moves 03:04:05 back to 03:05:05 on the day before.
  const Case cases[] = {
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05+02:00", "2024-01-02T01:04:05Z"},
      {"2024-01-01T00:30:00-01:00", "2024-01-01T01:30:00Z"},
      {"2024-02-29T23:59:59.999999999Z", "2024-02-29T23:59:59Z"},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {"2024-01-02t03:04:05z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05,5+23:59", "2024-01-01T03:05:05Z"},
  };
  for (const auto& c : cases) {
    auto t = Time::Parse(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->Rfc3339(), c.out);
  }
  // The zone is required, hours need two digits, and 29 February is refused in 2023, which is no
  // leap year. Offsets stop short of 24 hours and 60 minutes, and second 60 is refused too.
  const char* bad[] = {"", "2024-01-02", "2024-01-02T03:04:05", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
                       "2024-01-02 03:04:05Z", "2024-01-02T03:04:05Zx", "2024-01-02T03:04:05.",
                       "2024-01-02T3:04:05Z", "2024-01-02T03:04:05+24:00", "2024-01-02T03:04:05+00:60",
                       "2024-01-02T03:04:60Z"};
  for (const char* b : bad) EXPECT_FALSE(Time::Parse(b)) << b;
  // A field outside its range and text that does not fit the layout give different messages.
  // Minute 60 is the first kind, while an offset of 24:00 is reported as the second.
  EXPECT_EQ(Time::Parse("2024-01-02T03:60:05Z").error().message(), "parsing time \"2024-01-02T03:60:05Z\": value out of range");
  EXPECT_EQ(Time::Parse("2024-01-02T03:04:05+24:00").error().message(),
            "parsing time \"2024-01-02T03:04:05+24:00\" as \"2006-01-02T15:04:05Z07:00\": cannot parse");
  // Parsing keeps the fraction even though Rfc3339 leaves it out.
  EXPECT_EQ(Time::Parse("2024-01-02T03:04:05.5Z")->Nanos(), 500000000);

  struct Holder {
    Time T;
    Opt<Time> O;
  };
  // The zero time is written as null, and null reads back as the zero time.
  EXPECT_EQ(record::ToJson<Form>(Time()), "null");
  EXPECT_EQ(record::ToJson<Form>(Time::Date(2024, 1, 2, 3, 4, 5)), R"("2024-01-02T03:04:05Z")");
  EXPECT_EQ(record::ToJson<Form>(Time::Unix(1704164645, 999)), R"("2024-01-02T03:04:05Z")");
  auto back = record::ParseJson<Form, Time>(R"("2024-01-02T05:04:05+02:00")");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Time::Date(2024, 1, 2, 3, 4, 5));
  EXPECT_TRUE((record::ParseJson<Form, Time>("null")->IsZero()));
}

// Compares the full JSON of object metadata and reads it back into an equal value.
TEST(ObjectMeta, JsonForm) {
  // An unset creation time still appears as null in empty object metadata, whereas the empty list
  // metadata at the end gives no keys at all.
  EXPECT_EQ(record::ToJson<Form>(ObjectMeta{}), R"({"creationTimestamp":null})");
  ObjectMeta m;
  m.Name = "n";
  m.Namespace = "ns";
  m.UID = "u";
  m.ResourceVersion = "7";
  m.Generation = 2;
  m.CreationTimestamp = Time::Date(2024, 1, 1);
  // A zero that was set explicitly must be written, unlike a field that was left unset.
  m.DeletionGracePeriodSeconds = 0;
  // Given as b then a, the labels are expected in key order.
  m.Labels = {{"b", "1"}, {"a", "2"}};
  m.OwnerReferences = {OwnerReference{"v1", "K", "o", "ou", true, nullptr}};
  m.Finalizers = {"f"};
  ManagedFieldsEntry e;
  e.Manager = "cvctl";
  e.Operation = "Update";
  e.Time = Time::Date(2024, 1, 1);
  e.FieldsType = "FieldsV1";
  // Raw JSON goes into the output as an object, not as a quoted string.
  e.FieldsV1 = record::RawJson{R"({"f:metadata":{"f:labels":{".":{}}}})"};
  m.ManagedFields = {e};
  const std::string want =
      R"({"name":"n","namespace":"ns","uid":"u","resourceVersion":"7","generation":2,)"
      R"("creationTimestamp":"2024-01-01T00:00:00Z","deletionGracePeriodSeconds":0,"labels":{"a":"2","b":"1"},)"
      R"("ownerReferences":[{"apiVersion":"v1","kind":"K","name":"o","uid":"ou","controller":true}],)"
      R"("finalizers":["f"],"managedFields":[{"manager":"cvctl","operation":"Update","time":"2024-01-01T00:00:00Z",)"
      R"("fieldsType":"FieldsV1","fieldsV1":{"f:metadata":{"f:labels":{".":{}}}}}]})";
  EXPECT_EQ(record::ToJson<Form>(m), want);
  auto back = record::ParseJson<Form, ObjectMeta>(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  EXPECT_EQ(record::ToJson<Form>(ListMeta{}), "{}");
}

// Takes one failure body through the text and DOM readers and back, then checks how an error
// carrying that status is recognised.
TEST(Status, JsonAndError) {
  const std::string body =
      R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure",)"
      R"("message":"pulsarclusters.cloud.corvane.io \"c\" not found","reason":"NotFound",)"
      R"("details":{"name":"c","group":"cloud.corvane.io","kind":"pulsarclusters","causes":[{"reason":"FieldValueInvalid","message":"m","field":"spec.x"}]},"code":404})";
  auto s = ParseStatus(body);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->Code, 404);
  EXPECT_EQ(s->Details->Causes[0].Field, "spec.x");
  EXPECT_EQ(StatusToJson(*s), body);
  auto dom = nlohmann::json::parse(body);
  auto from_dom = StatusFromJson(dom);
  ASSERT_TRUE(from_dom);
  EXPECT_EQ(*from_dom, *s);
  EXPECT_EQ(StatusToDom(*s), dom);
  // A code given as a string is a parse failure; it is not converted to a number.
  EXPECT_FALSE(ParseStatus(R"({"code":"404"})"));

  // Wrapping must not hide the status: both As and IsNotFound look through the outer "get" error
  // to the one inside.
  Error err = Error::Wrap("get", NewStatusError(*s));
  ASSERT_NE(err.As<StatusError>(), nullptr);
  EXPECT_EQ(err.As<StatusError>()->status().Reason, "NotFound");
  EXPECT_EQ(NewStatusError(*s).message(), s->Message);
  EXPECT_TRUE(IsNotFound(err));
  EXPECT_EQ(ReasonForError(err), "NotFound");
  // An error with no status matches no reason and reports an empty one.
  EXPECT_FALSE(IsNotFound(Error("plain")));
  EXPECT_EQ(ReasonForError(Error("plain")), "");
}

TEST(Status, ReasonHelpers) {
  auto with = [](std::string reason, int32_t code) {
    Status s;
    s.Reason = std::move(reason);
    s.Code = code;
    return NewStatusError(s);
  };
  using Pred = bool (*)(const Error&);
  struct Case {
    Pred pred;
    const char* reason;
    int32_t code;
    bool want;
  };
  // A known reason outweighs the code: Conflict with 404 is not "not found". With an empty or
  // unknown reason the code decides, so Custom with 404 is. A bare 409 counts as a conflict and
  // not as "already exists", because both share that code.
  const Case cases[] = {
      {IsNotFound, "NotFound", 0, true},      {IsNotFound, "", 404, true},         {IsNotFound, "Conflict", 404, false},
      {IsNotFound, "Custom", 404, true},      {IsAlreadyExists, "AlreadyExists", 409, true},
      {IsAlreadyExists, "", 409, false},      {IsConflict, "", 409, true},         {IsConflict, "AlreadyExists", 409, false},
      {IsInvalid, "", 422, true},             {IsUnauthorized, "", 401, true},     {IsForbidden, "Forbidden", 0, true},
      {IsForbidden, "", 401, false},          {IsBadRequest, "", 400, true},       {IsGone, "", 410, true},
      {IsResourceExpired, "Expired", 410, true}, {IsTimeout, "", 504, true},      {IsServerTimeout, "ServerTimeout", 0, true},
      {IsInternalError, "", 500, true},       {IsTooManyRequests, "", 429, true},  {IsServiceUnavailable, "", 503, true},
      {IsMethodNotSupported, "", 405, true},  {IsNotAcceptable, "", 406, true},    {IsUnsupportedMediaType, "", 415, true},
      {IsRequestEntityTooLargeError, "", 413, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pred(with(c.reason, c.code)), c.want) << c.reason << " " << c.code;
}

TEST(Status, Constructors) {
  GroupResource gr{"cloud.corvane.io", "pulsarclusters"};
  EXPECT_EQ(NewNotFound(gr, "c").message(), R"(pulsarclusters.cloud.corvane.io "c" not found)");
  EXPECT_TRUE(IsAlreadyExists(NewAlreadyExists(gr, "c")));
  EXPECT_EQ(NewConflict(gr, "c", Error("stale")).message(),
            R"(Operation cannot be fulfilled on pulsarclusters.cloud.corvane.io "c": stale)");
  // The message shortens with what is known: no resource gives "forbidden: no", and a resource
  // without a name leaves the name out.
  EXPECT_EQ(NewForbidden({}, "", Error("no")).message(), "forbidden: no");
  EXPECT_EQ(NewForbidden(gr, "", Error("no")).message(), "pulsarclusters.cloud.corvane.io is forbidden: no");
  EXPECT_EQ(NewInternalError(Error("boom")).message(), "Internal error occurred: boom");
  EXPECT_TRUE(IsUnauthorized(NewUnauthorized("")));

  // For a 409 without a usable body the verb decides the reason: POST means the object already
  // exists, PUT means a conflicting update. The message text is the same apart from verb and name.
  Error gen = NewGenericServerResponse(409, "POST", gr, "c", "", 0, false);
  EXPECT_TRUE(IsAlreadyExists(gen));
  EXPECT_EQ(gen.message(), "the server reported a conflict (post pulsarclusters.cloud.corvane.io c)");
  Error put = NewGenericServerResponse(409, "PUT", gr, "", "", 0, false);
  EXPECT_TRUE(IsConflict(put));
  EXPECT_EQ(put.message(), "the server reported a conflict (put pulsarclusters.cloud.corvane.io)");
  // The last two arguments are a retry delay of 3 seconds and the flag for an unexpected response.
  // With the flag set, the server's body is quoted in the message.
  Error odd = NewGenericServerResponse(502, "GET", {}, "", "bad gateway", 3, true);
  EXPECT_TRUE(IsInternalError(odd));
  EXPECT_TRUE(IsUnexpectedServerError(odd));
  EXPECT_EQ(odd.message(), R"(an error on the server ("bad gateway") has prevented the request from succeeding)");
  EXPECT_EQ(SuggestsClientDelay(odd), 3);
  EXPECT_EQ(NewGenericServerResponse(418, "GET", {}, "", "", 0, false).message(),
            "the server responded with the status code 418 but did not return more information");
  // A 504 suggests a delay even when it is zero, while a "not found" suggests none, hence 0
  // against nullopt.
  EXPECT_EQ(SuggestsClientDelay(NewGenericServerResponse(504, "GET", {}, "", "", 0, false)), 0);
  EXPECT_EQ(SuggestsClientDelay(NewNotFound(gr, "c")), std::nullopt);
}

// Fields left unset produce no parameter, but an explicit zero or false does: timeoutSeconds=0,
// force=false and gracePeriodSeconds=0 all have to be sent.
TEST(Options, QueryParameters) {
  using Q = QueryParams;
  ListOptions lo;
  EXPECT_EQ(lo.ToQuery(), Q{});
  lo.LabelSelector = "a=b";
  lo.Watch = true;
  lo.TimeoutSeconds = 0;
  lo.Limit = 500;
  lo.Continue = "tok";
  lo.ResourceVersion = "10";
  EXPECT_EQ(lo.ToQuery(), (Q{{"continue", "tok"}, {"labelSelector", "a=b"}, {"limit", "500"},
                             {"resourceVersion", "10"}, {"timeoutSeconds", "0"}, {"watch", "true"}}));
  CreateOptions co;
  co.DryRun = {"All"};
  co.FieldManager = "cvctl-create";
  EXPECT_EQ(co.ToQuery(), (Q{{"dryRun", "All"}, {"fieldManager", "cvctl-create"}}));
  PatchOptions po;
  po.Force = false;
  po.FieldManager = "cvctl";
  EXPECT_EQ(po.ToQuery(), (Q{{"fieldManager", "cvctl"}, {"force", "false"}}));
  UpdateOptions uo;
  uo.FieldValidation = "Strict";
  EXPECT_EQ(uo.ToQuery(), (Q{{"fieldValidation", "Strict"}}));
  GetOptions go;
  go.ResourceVersion = "0";
  EXPECT_EQ(go.ToQuery(), (Q{{"resourceVersion", "0"}}));
  DeleteOptions del;
  del.GracePeriodSeconds = 0;
  del.PropagationPolicy = std::string(kDeletePropagationForeground);
  // Preconditions travel in the body alone, so the query below has no trace of the UID while
  // ToJson has it.
  del.Preconditions.emplace().UID = std::string("u");
  del.DryRun = {"All"};
  EXPECT_EQ(del.ToQuery(), (Q{{"dryRun", "All"}, {"gracePeriodSeconds", "0"}, {"propagationPolicy", "Foreground"}}));
  del.TypeMeta = {"DeleteOptions", "v1"};
  EXPECT_EQ(del.ToJson(),
            R"({"kind":"DeleteOptions","apiVersion":"v1","gracePeriodSeconds":0,"preconditions":{"uid":"u"},)"
            R"("propagationPolicy":"Foreground","dryRun":["All"]})");
}

TEST(Platform, BoolsNamesAndWatchEvents) {
  // The first two loops dereference the result to test the value; the third tests the result
  // itself, meaning the text was refused. Mixed case such as tRUE and surrounding space are
  // refused.
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  for (const char* b : {"", "yes", "tRUE", " true", "2"}) EXPECT_FALSE(ParseBool(b)) << b;
  // An empty namespace drops the slash as well, and a version without a group prints without one.
  EXPECT_EQ((NamespacedName{"", "x"}).String(), "x");
  EXPECT_EQ((NamespacedName{"n", "x"}).String(), "n/x");
  EXPECT_EQ(GroupVersion::Parse("cloud.corvane.io/v1alpha1").Group, "cloud.corvane.io");
  EXPECT_EQ(GroupVersion::Parse("v1").String(), "v1");
  TypeMeta tm;
  tm.SetGroupVersionKind({"cloud.corvane.io", "v1alpha1", "Pool"});
  EXPECT_EQ(tm.APIVersion, "cloud.corvane.io/v1alpha1");
  EXPECT_EQ(tm.GetGroupVersionKind().Kind, "Pool");

  auto e = ParseWatchEvent(R"({"type":"ADDED","object":{"kind":"Pool","metadata":{"name":"p"}}})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Type, kWatchAdded);
  // The event's object is kept as JSON text, so it can be written out again unchanged.
  EXPECT_EQ(e->Object, R"({"kind":"Pool","metadata":{"name":"p"}})");
  EXPECT_EQ(WatchEventToJson(*e), R"({"type":"ADDED","object":{"kind":"Pool","metadata":{"name":"p"}}})");
  EXPECT_FALSE(ParseWatchEvent(R"({"type":"ADDED","object":{)"));

  LabelSelector sel;
  sel.MatchLabels = {{"b", "2"}};
  sel.MatchExpressions = {{"a", "In", {"y", "x"}}, {"c", "DoesNotExist", nullptr}};
  EXPECT_EQ(FormatLabelSelector(sel), "a in (x,y),b=2,!c");
  EXPECT_EQ(FormatLabelSelector(LabelSelector{}), "<none>");
}

}  // namespace
}  // namespace cv::meta
