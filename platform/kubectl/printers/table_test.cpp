/*
 * Exercises the human-readable output from the inside out: whole tables through TablePrinter,
 * column alignment through TabWriter, ages through HumanDuration and TranslateTimestampSince, and
 * several types in a row through GetOutput. Expected texts are compared byte for byte, so trailing
 * blanks and column widths count as much as the words. Tests that show ages pin the time with a
 * FakeClock at 1700000000 seconds. Tests that print more than once into one result share a printer
 * or a writer on purpose, because the last columns live in the printer and the widths in the
 * writer.
 */
#include "platform/kubectl/printers/table.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

namespace cv::kubectl {
namespace {

using nlohmann::json;

// The server's table of three clusters in two namespaces (kubectl's views of
// it are the expected texts below).
const char* kTable =
    R"({"kind":"Table","apiVersion":"meta.k8s.io/v1","metadata":{"resourceVersion":"6"},)"
    R"("columnDefinitions":[{"name":"Name","type":"string","format":"name","priority":0},)"
    R"({"name":"Age","type":"date","format":"","priority":0}],"rows":[)"
    R"({"cells":["c10","5d"],"object":{"metadata":{"name":"c10","namespace":"default","labels":{"app":"web","tier":"a/b"}}}},)"
    R"({"cells":["c2","5d"],"object":{"metadata":{"name":"c2","namespace":"default","labels":{}}}},)"
    R"({"cells":["alpha","5d"],"object":{"metadata":{"name":"alpha","namespace":"other","labels":{"app":"db"}}}}]})";

// A new printer for each call means the header is always due. The plain string stream is not a
// TabWriter, so the printer aligns and flushes through a writer of its own before the text is
// read. An empty event picks PrintObj, any other PrintEvent.
std::string Print(PrintOptions o, const json& obj, std::string_view event = "") {
  TablePrinter p(std::move(o));
  std::ostringstream out;
  auto r = event.empty() ? p.PrintObj(obj, out) : p.PrintEvent(event, obj, out);
  EXPECT_TRUE(r);
  return out.str();
}

TEST(TablePrinterTest, MatchesKubectl) {
  struct Case {
    const char* name;
    PrintOptions options;
    const char* want;
  };
  // Starts from default options and lets the case change just what it is about, so each entry
  // shows its difference from plain output.
  auto with = [](auto f) {
    PrintOptions o;
    f(o);
    return o;
  };
  // Widths follow from the longest cell plus 3: alpha gives 5 + 3 = 8, so AGE starts at column 8.
  // Without headers the namespace column shrinks from 12 (NAMESPACE, 9 + 3) to 10 (default, 7 +
  // 3).
  const Case cases[] = {
      {"plain", {}, "NAME    AGE\nc10     5d\nc2      5d\nalpha   5d\n"},
      {"all namespaces", with([](auto& o) { o.with_namespace = true; }),
       "NAMESPACE   NAME    AGE\ndefault     c10     5d\ndefault     c2      5d\nother       alpha   5d\n"},
      {"no headers", with([](auto& o) { o.with_namespace = true, o.no_headers = true; }),
       "default   c10     5d\ndefault   c2      5d\nother     alpha   5d\n"},
      {"labels", with([](auto& o) { o.show_labels = true; }),
       "NAME    AGE   LABELS\nc10     5d    app=web,tier=a/b\nc2      5d    <none>\nalpha   5d    app=db\n"},
      // Empty last cells leave the padding of their column (kubectl's trailing blanks).
      {"label columns", with([](auto& o) { o.with_namespace = true, o.column_labels = {"app", "tier/x", "tier"}; }),
       "NAMESPACE   NAME    AGE   APP   X     TIER\n"
       "default     c10     5d    web         a/b\n"
       "default     c2      5d                \n"
       "other       alpha   5d    db          \n"},
      {"kind", with([](auto& o) { o.with_kind = true, o.kind = "PulsarCluster", o.group = "cloud.corvane.io"; }),
       "NAME                                   AGE\npulsarcluster.cloud.corvane.io/c10     5d\n"
       "pulsarcluster.cloud.corvane.io/c2      5d\npulsarcluster.cloud.corvane.io/alpha   5d\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Print(c.options, json::parse(kTable)), c.want) << c.name;
}

// The event column is 11 wide from the first flush on, though ADDED plus padding needs only 8.
// DELETED therefore fits under it later without moving the other columns.
TEST(TablePrinterTest, WatchEventsAddTheEventColumn) {
  PrintOptions o;
  o.with_namespace = true;
  TablePrinter p(o);
  std::ostringstream out;
  auto w = NewTabWriter(out);  // one writer for the whole watch, flushed per event
  auto table = json::parse(kTable);
  ASSERT_TRUE(p.PrintEvent("ADDED", table, *w));
  w->Flush();
  // Later events carry no column definitions and print no header.
  table["columnDefinitions"] = json::array();
  // Erases from the back so that the second index still names the row it meant; only c10 remains.
  table["rows"].erase(2);
  table["rows"].erase(1);
  ASSERT_TRUE(p.PrintEvent("DELETED", table, *w));
  w->Flush();
  EXPECT_EQ(out.str(),
            "EVENT      NAMESPACE   NAME    AGE\nADDED      default     c10     5d\nADDED      default     c2      5d\n"
            "ADDED      other       alpha   5d\nDELETED    default     c10     5d\n");
}

// Covers cell values that need conversion: a line break cuts the text to "two...", an escape
// character shows as ^[, null is an empty cell, and an object prints in Go's map form.
TEST(TablePrinterTest, WidePriorityCellsAndRepeatedHeaders) {
  json t = json::parse(R"({"kind":"Table","apiVersion":"meta.k8s.io/v1","columnDefinitions":[
      {"name":"Name","type":"string","format":"name"},{"name":"Ready","type":"boolean"},
      {"name":"Phase","type":"string","priority":1},{"name":"Note","type":"string"}],
      "rows":[{"cells":["a",true,"Running","two\nlines"]},{"cells":["bb",false,"x\u001b",null]},
              {"cells":["c",1.5,"y",{"k":"v"}]}]})");
  // Phase has priority 1 and so is missing here; it appears only with the wide option below. The
  // row of bb ends in blanks because its last cell is empty while the column before it is still
  // padded.
  EXPECT_EQ(Print({}, t), "NAME   READY   NOTE\na      true    two...\nbb     false   \nc      1.5     map[k:v]\n");
  PrintOptions wide;
  wide.wide = true;
  TablePrinter p(wide);
  std::ostringstream out;
  auto w = NewTabWriter(out);
  ASSERT_TRUE(p.PrintObj(t, *w));
  ASSERT_TRUE(p.PrintObj(t, *w));  // same columns: no second header
  w->Flush();
  EXPECT_EQ(out.str(),
            "NAME   READY   PHASE     NOTE\na      true    Running   two...\nbb     false   x^[       \n"
            "c      1.5     y         map[k:v]\na      true    Running   two...\nbb     false   x^[       \n"
            "c      1.5     y         map[k:v]\n");
  // A table without rows prints nothing at all, not even its header.
  json empty = t;
  empty["rows"] = json::array();
  EXPECT_EQ(Print({}, empty), "");
}

// The clock stands at 22:13:20, so 22:03:20 is 600 seconds ago and reads 10m. The cell "3m" is no
// timestamp and passes through unchanged.
TEST(TablePrinterTest, DateCellsWithTimestampsShowAsAges) {
  FakeClock clock(TimePoint(std::chrono::seconds(1700000000)));
  json t = json::parse(R"({"kind":"Table","apiVersion":"meta.k8s.io/v1","columnDefinitions":[
      {"name":"Name","type":"string","format":"name"},{"name":"Age","type":"date"}],
      "rows":[{"cells":["a","2023-11-14T22:03:20Z"]},{"cells":["b","3m"]}]})");
  PrintOptions o;
  o.clock = &clock;
  EXPECT_EQ(Print(o, t), "NAME   AGE\na      10m\nb      3m\n");
}

// The first object is 20 seconds old; the second has no creationTimestamp and so no known age.
// Kind and group go in front of the name in lower case.
TEST(TablePrinterTest, ObjectsWithoutTableShowNameAndAge) {
  FakeClock clock(TimePoint(std::chrono::seconds(1700000000)));
  json list = json::parse(R"({"kind":"PulsarClusterList","apiVersion":"cloud.corvane.io/v1alpha1","items":[
      {"metadata":{"name":"a","namespace":"n1","creationTimestamp":"2023-11-14T22:13:00Z","labels":{"x":"1"}}},
      {"metadata":{"name":"bbbbbbb","namespace":"n2"}}]})");
  PrintOptions o;
  o.clock = &clock;
  o.with_namespace = true;
  o.show_labels = true;
  o.with_kind = true;
  o.kind = "PulsarCluster";
  o.group = "cloud.corvane.io";
  TablePrinter p(o);
  std::ostringstream out;
  ASSERT_TRUE(p.PrintObj(list, out));
  // The same printer now gets a Status instead of objects: the change of answer brings a blank
  // line and a new header. The namespace cell stays empty but keeps its 12 columns.
  ASSERT_TRUE(p.PrintObj(json::parse(R"({"kind":"Status","status":"Failure","reason":"NotFound","message":"gone"})"), out));
  EXPECT_EQ(out.str(),
            "NAMESPACE   NAME                                     AGE         LABELS\n"
            "n1          pulsarcluster.cloud.corvane.io/a         20s         x=1\n"
            "n2          pulsarcluster.cloud.corvane.io/bbbbbbb   <unknown>   <none>\n"
            "\n"
            "NAMESPACE   STATUS    REASON     MESSAGE   LABELS\n"
            "            Failure   NotFound   gone      <none>\n");
}

TEST(TabWriterTest, ColumnsPerBlockAndRememberedWidths) {
  std::ostringstream out;
  {
    // The inner scope ends before the check because the last line is written without a Flush and
    // reaches the stream only when the writer is destroyed. Column one is 6 wide by the minimum
    // (dd needs 2 + 3 = 5), column two 10 + 3 = 13 until the remembered widths are cleared.
    TabWriter w(out, 6, 3, true);
    w << "a\tbbbbbbbbbb\tc\n" << "dd\te\tf\n";
    w.Flush();
    w << "x\ty\tz\n";  // remembered widths keep the columns
    w.Flush();
    w.SetRememberedWidths({});
    w << "x\ty\tz\n";
  }
  EXPECT_EQ(out.str(),
            "a     bbbbbbbbbb   c\ndd    e            f\nx     y            z\nx     y     z\n");
  std::ostringstream out2;
  {
    // Minimum 0 and padding 1 make the block boundary visible: aaaa gives a column of 5 above the
    // single d, while below it e starts again with 2.
    TabWriter w(out2, 0, 1, false);
    // A line with fewer cells ends the block of the columns it lacks.
    w << "aaaa\tb\tc\nd\n" << "e\tfffff\tg\n";
  }
  EXPECT_EQ(out2.str(), "aaaa b c\nd\ne fffff g\n");
}

TEST(HumanDurationTest, Rules) {
  using namespace std::chrono;
  // The pairs sit on both sides of each change of unit. Seconds last until 119, minutes until 179,
  // and the smaller unit is dropped from 10 minutes, 8 hours, 8 days and 8 years on. Years have
  // 365 days, so 750 days are 730 + 20, or 2y20d.
  const std::pair<nanoseconds, const char*> cases[] = {
      {-seconds(3), "<invalid>"},
      {-milliseconds(1500), "0s"},
      {seconds(0), "0s"},
      {seconds(119), "119s"},
      {seconds(120), "2m"},
      {seconds(150), "2m30s"},
      {seconds(599), "9m59s"},
      {minutes(10), "10m"},
      {minutes(179), "179m"},
      {minutes(180), "3h"},
      {minutes(270), "4h30m"},
      {hours(8), "8h"},
      {hours(47) + minutes(59), "47h"},
      {hours(48), "2d"},
      {hours(51), "2d3h"},
      {hours(24 * 8), "8d"},
      {hours(24 * 729), "729d"},
      {hours(24 * 730), "2y"},
      {hours(24 * 750), "2y20d"},
      {hours(24 * 365 * 8), "8y"},
      {hours(24 * 365 * 9 + 24 * 100), "9y"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(HumanDuration(d), want) << d.count();
}

// Read as Go's time.Parse reads RFC 3339 and aged as Go ages: spans beyond
// int64 nanoseconds saturate, the zero time is unknown.
TEST(HumanDurationTest, TimestampAges) {
  FakeClock clock(TimePoint(std::chrono::seconds(1700000000)));  // 2023-11-14T22:13:20Z
  // The largest span in int64 nanoseconds is about 106751 days, or 292 years of 365 days, so 1731
  // and the year 1000 both read 292y. From 1733 the span is 106237 days, which still fits and
  // gives 291y. Offsets up to 24 hours and 60 minutes are accepted, as are a comma before the
  // fraction and a one-digit hour.
  const std::pair<const char*, const char*> cases[] = {
      {"2023-11-14T22:13:15Z", "5s"},
      {"2023-11-14T23:13:15+01:00", "5s"},
      {"2023-11-14T22:10:00.5Z", "3m19s"},
      {"2023-11-14T22:13:30Z", "<invalid>"},
      {"", "<unknown>"},
      {"yesterday", "<unknown>"},
      {"2400-01-01T00:00:00Z", "<invalid>"},
      {"9999-12-31T23:59:59Z", "<invalid>"},
      {"2262-04-11T23:47:16Z", "<invalid>"},
      {"0001-01-01T00:00:00Z", "<unknown>"},
      {"0001-01-01T01:00:00+01:00", "<unknown>"},
      {"0000-12-31T23:00:00-01:00", "<unknown>"},
      {"0001-01-01T00:00:00.000000001Z", "292y"},
      {"1000-01-01T00:00:00Z", "292y"},
      {"1731-08-01T00:00:00Z", "292y"},
      {"1733-01-01T00:00:00Z", "291y"},
      {"1970-01-01T00:00:00Z", "53y"},
      {"2020-02-29T00:00:00Z", "3y259d"},
      {"2023-02-29T00:00:00Z", "<unknown>"},
      {"2023-11-14T22:13:60Z", "<unknown>"},
      {"2023-11-14t22:13:15Z", "<unknown>"},
      {"2023-11-14T22:13:15z", "<unknown>"},
      {"2023-11-14T22:13:15,5Z", "4s"},
      {"2023-11-14T22:13:15.Z", "<unknown>"},
      {"2023-11-15T22:13:15+24:00", "5s"},
      {"2023-11-14T23:13:15+00:60", "5s"},
      {"2023-11-14T22:13:15+25:00", "<unknown>"},
      {"2023-11-14T22:13:15+00:61", "<unknown>"},
      {"2023-11-14T9:13:15Z", "13h"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(TranslateTimestampSince(text, clock), want) << text;
}

}  // namespace
}  // namespace cv::kubectl

namespace cv::kubectl {
namespace {

// Several types in one get, as kubectl prints them: kinds in the names,
// columns per type, a blank line between the tables.
TEST(GetOutputTest, SeveralTypes) {
  std::ostringstream out;
  GetOutput o(out);
  PrintOptions clusters;
  clusters.with_namespace = clusters.with_kind = true;
  clusters.kind = "PulsarCluster";
  clusters.group = "cloud.corvane.io";
  // Called before the first type too, so callers need no special case; no blank line comes out
  // ahead of the first table.
  o.NextType(false);
  ASSERT_TRUE(TablePrinter(clusters).PrintObj(json::parse(kTable), o.Writer()));
  o.NextType(false);
  PrintOptions empty = clusters;
  empty.kind = "Pool";
  json none = json::parse(kTable);
  none["rows"] = json::array();
  ASSERT_TRUE(TablePrinter(empty).PrintObj(none, o.Writer()));  // prints nothing, adds no blank line
  o.NextType(false);
  // Without the namespace option the third table has fewer columns, and its name column is 20 wide
  // (namespace/default, 17 + 3) rather than as wide as the clusters' column.
  PrintOptions namespaces;
  namespaces.with_kind = true;
  namespaces.kind = "Namespace";
  json ns = json::parse(R"({"kind":"Table","apiVersion":"meta.k8s.io/v1","columnDefinitions":[
      {"name":"Name","type":"string","format":"name"},{"name":"Age","type":"string"}],
      "rows":[{"cells":["default","45s"],"object":{"metadata":{"name":"default"}}}]})");
  ASSERT_TRUE(TablePrinter(namespaces).PrintObj(ns, o.Writer()));
  // The printers leave flushing to the caller because they were handed a TabWriter, so the text is
  // complete only after this.
  o.Flush();
  EXPECT_TRUE(o.Written());
  EXPECT_EQ(out.str(),
            "NAMESPACE   NAME                                   AGE\n"
            "default     pulsarcluster.cloud.corvane.io/c10     5d\n"
            "default     pulsarcluster.cloud.corvane.io/c2      5d\n"
            "other       pulsarcluster.cloud.corvane.io/alpha   5d\n"
            "\n"
            "NAME                AGE\n"
            "namespace/default   45s\n");
  // Announcing a type is not output: with no table printed, Written stays false.
  std::ostringstream nothing;
  GetOutput n(nothing);
  n.NextType(false);
  n.Flush();
  EXPECT_FALSE(n.Written());
}

}  // namespace
}  // namespace cv::kubectl
