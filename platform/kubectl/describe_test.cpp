/*
 * Compares the describer's output with texts recorded from kubectl, byte for byte. One group of
 * tests feeds field names to SmartLabelFor; the other parses a JSON object, passes it to
 * DescribeObject with a list of events and a clock, and compares the whole printed text, so a
 * change in spacing fails as surely as a change in content. Tests without events use the system
 * clock, since nothing they print depends on the present; those that print ages fix the time with
 * a FakeClock. No state is shared between tests.
 */
#include "platform/kubectl/describe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <vector>

namespace cv::kubectl {
namespace {

// Field labels as kubectl's describe wrote them.
TEST(SmartLabelForTest, MatchesKubectl) {
  const std::pair<const char*, const char*> cases[] = {
      {"creationTimestamp", "Creation Timestamp"}, {"apiVersion", "API Version"}, {"a-b", "A - B"},
      {"ünï", "Ünï"}, {"ärger", "Ärger"}, {"ölWert", "Öl Wert"}, {"abcÄbc", "Abc Äbc"}, {"ÄÖÜber", "ÄÖ Über"},
      {"ÿa", "Ÿa"}, {"µa", "Μa"}, {"ıi", "Ii"}, {"uıd", "UID"}, {"şğ", "Şğ"}, {"ĳssel", "Ĳssel"},
      {"ǆx", "ǅx"}, {"xǄa", "X ǅa"}, {"ǅa", "ǅ A"}, {"ªa", "ª A"}, {"ª-ª", "ª-ª"},
      {"ßa", "ßa"}, {"ŉa", "ŉa"}, {"ﬀa", "ﬀa"}, {"日本", "日本"},
      {"ςa", "Σa"}, {"ᾳa", "ᾼa"}, {"όνομαΠεδίου", "Όνομα Πεδίου"}, {"имяПоля", "Имя Поля"}, {"անուն", "Անուն"},
  };
  // EXPECT rather than ASSERT lets the remaining names run after a mismatch, and the field is
  // printed to tell which one failed.
  for (const auto& [field, want] : cases) EXPECT_EQ(SmartLabelFor(field), want) << field;
}

// kubectl describe of an object with floats and non-ASCII field names.
TEST(DescribeObjectTest, FloatsAndLabelsMatchKubectl) {
  // The numbers cover the ways Go prints a float: 2.0 loses its fraction, 1000000.0 turns into
  // 1e+06, and 1.5e-07 keeps its exponent, both as a field and as a list element. The empty status
  // checks that a heading is printed even with nothing below it. The fields are given out of order
  // on purpose of the comparison: the output lists them by the bytes of the raw name, which puts
  // "ärger" before "ünï" and both after the ASCII names.
  auto obj = nlohmann::json::parse(R"({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1",
    "metadata":{"name":"d","namespace":"default","uid":"f473f0b8-0d68-4b05-90d7-4fb07733d4a3","generation":1,
      "creationTimestamp":"2026-12-16T11:06:55Z","resourceVersion":"5"},
    "spec":{"float":2.0,"ratio":0.5,"sci":1.5e-07,"big":1000000.0,"ünï":"x","ärger":{"ölWert":1},
      "имяПоля":[2.0,1.5e-07]},"status":{}})");
  std::vector<nlohmann::json> events;
  std::ostringstream out;
  // The real clock does no harm here: the creation timestamp is printed as given, and there is no
  // event to age.
  DescribeObject(out, obj, &events, SystemClock());
  // Neighbouring lines with a value share one column even at different depths, and a line without
  // a value ends it. "    Öl Wert:" is 12 characters wide, plus 2 of padding makes 14, so "  Ünï:"
  // with its 6 characters is followed by 8 spaces. The width counts characters, not bytes, or the
  // two-byte letters would shift the values. Name and namespace appear at the top and are not
  // repeated under Metadata.
  EXPECT_EQ(out.str(),
            "Name:         d\n"
            "Namespace:    default\n"
            "Labels:       <none>\n"
            "Annotations:  <none>\n"
            "API Version:  cloud.corvane.io/v1alpha1\n"
            "Kind:         PulsarCluster\n"
            "Metadata:\n"
            "  Creation Timestamp:  2026-12-16T11:06:55Z\n"
            "  Generation:          1\n"
            "  Resource Version:    5\n"
            "  UID:                 f473f0b8-0d68-4b05-90d7-4fb07733d4a3\n"
            "Spec:\n"
            "  Big:    1e+06\n"
            "  Float:  2\n"
            "  Ratio:  0.5\n"
            "  Sci:    1.5e-07\n"
            "  Ärger:\n"
            "    Öl Wert:  1\n"
            "  Ünï:        x\n"
            "  Имя Поля:\n"
            "    2\n"
            "    1.5e-07\n"
            "Status:\n"
            "Events:  <none>\n");
}

// Labels of fields named in scripts beyond Latin, Greek, Cyrillic and
// Armenian, and in other planes, as kubectl's describe wrote them: Georgian
// Mkhedruli is its own title case, Cherokee and Deseret have cases, the
// other letters split runs, and a field of symbols stays as it is.
TEST(SmartLabelForTest, LettersOfEveryScriptMatchKubectl) {
  // Title-case letters such as "ǅ" and "ǈ" count as neither upper nor lower case: "ǈǉ" splits in
  // two, and its second half is then titled to "ǈ", while "ǅǅ" stays one run. "ʰ" is a letter
  // without case and splits off too. "ⓐ" and "ⅰ" are not letters to Unicode, so those names stay
  // untouched although both signs have capital forms. "ǰ" and "ΐ" have capitals only as several
  // characters and are left alone. The Deseret and Adlam names lie outside the first plane, so
  // code that works on 16-bit units would fail on them.
  const std::pair<const char*, const char*> cases[] = {
      {"ადგილი", "ადგილი"}, {"ᲐᲓგილი", "Ა Დგილი"}, {"ᏣᎳᎩ", "ᏣᎳᎩ"}, {"ꮳꮃꭹ", "Ꮳꮃꭹ"}, {"ᏸᏸa", "Ᏸᏸa"},
      {"𐐨𐐯𐑊", "𐐀𐐯𐑊"}, {"𐐀𐐨𐐯", "𐐀𐐨𐐯"}, {"𞤢𞤣", "𞤀𞤣"}, {"𞤀𞤢", "𞤀𞤢"}, {"𖹠a", "𖹀a"},
      {"ꟊa", "Ꟊa"}, {"ǈǉ", "ǈ ǈ"}, {"ǅǅ", "ǅǅ"}, {"aǅ", "A ǅ"}, {"ʰa", "ʰ A"}, {"ᴀa", "ᴀa"},
      {"中文", "中文"}, {"가나", "가나"}, {"ⓐb", "ⓐb"}, {"ⅰⅱ", "ⅰⅱ"}, {"ǰa", "ǰa"}, {"ΐa", "ΐa"},
  };
  for (const auto& [field, want] : cases) EXPECT_EQ(SmartLabelFor(field), want) << field;
}

// What kubectl describe printed for each object, as the server gave it: the
// managed fields, whatever their shape, and the last-applied-configuration
// annotation are left out, and the columns of the metadata close up.
TEST(DescribeObjectTest, ManagedFieldsAndLastAppliedLeftOutAsKubectl) {
  // One object and the full text expected for it; `name` only labels a failure.
  struct Case {
    const char* name;
    // JSON text in raw literals, so a backslash in it is an escape of JSON, not of C++. Adjacent
    // literals join without a line break.
    const char* obj;
    const char* want;
  };
  const Case cases[] = {
      {"applied: managed fields and the last-applied annotation left out",
       R"json({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"applied",)json"
       R"json("namespace":"default","uid":"00000000-0000-0000-0000-000000000007","resourceVersion":"10198",)json"
       R"json("generation":1,"creationTimestamp":"2024-01-02T03:04:05Z","labels":{"env":"dev"},)json"
       R"json("annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{\"apiVersion\":\"cloud.corvane.io/v1alpha1\",)json"
       R"json()json"
       R"json(\"kind\":\"PulsarCluster\",\"metadata\":{\"annotations\":{\"note\":\"hi\"},)json"
       R"json(\"labels\":{\"env\":\"dev\"},\"name\":\"applied\",\"namespace\":\"default\"},)json"
       R"json(\"spec\":{\"instanceName\":\"i\"}}\n","note":"hi"},)json"
       R"json("managedFields":[{"manager":"kubectl-client-side-apply","operation":"Update",)json"
       R"json("apiVersion":"cloud.corvane.io/v1alpha1","time":"2024-01-02T03:04:05Z","fieldsType":"FieldsV1",)json"
       R"json("fieldsV1":{"f:metadata":{"f:annotations":{".":{},)json"
       R"json("f:kubectl.kubernetes.io/last-applied-configuration":{},"f:note":{}},"f:labels":{".":{},)json"
       R"json("f:env":{}}},"f:spec":{".":{},"f:instanceName":{}}}},{"manager":"sandbox-controller",)json"
       R"json("operation":"Update","apiVersion":"cloud.corvane.io/v1alpha1","time":"2024-01-02T03:04:05Z",)json"
       R"json("fieldsType":"FieldsV1","fieldsV1":{"f:status":{"f:phase":{}}},"subresource":"status"}]},)json"
       R"json("spec":{"instanceName":"i"},"status":{"phase":"Ready"}})json",
       "Name:         applied\n"
       "Namespace:    default\n"
       "Labels:       env=dev\n"
       "Annotations:  note: hi\n"
       "API Version:  cloud.corvane.io/v1alpha1\n"
       "Kind:         PulsarCluster\n"
       "Metadata:\n"
       "  Creation Timestamp:  2024-01-02T03:04:05Z\n"
       "  Generation:          1\n"
       "  Resource Version:    10198\n"
       "  UID:                 00000000-0000-0000-0000-000000000007\n"
       "Spec:\n"
       "  Instance Name:  i\n"
       "Status:\n"
       "  Phase:  Ready\n"
       "Events:   <none>\n"},
      {"the last-applied annotation alone: no annotations",
       R"json({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"onlylast",)json"
       R"json("namespace":"default","uid":"00000000-0000-0000-0000-000000000008","resourceVersion":"10199",)json"
       R"json("generation":1,"creationTimestamp":"2024-01-02T03:04:05Z",)json"
       R"json("annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{\"kind\":\"PulsarCluster\"}\n"},)json"
       R"json()json"
       R"json("managedFields":[{"manager":"kubectl-client-side-apply","operation":"Update",)json"
       R"json("apiVersion":"cloud.corvane.io/v1alpha1","time":"2024-01-02T03:04:05Z","fieldsType":"FieldsV1",)json"
       R"json("fieldsV1":{"f:metadata":{"f:annotations":{".":{},)json"
       R"json("f:kubectl.kubernetes.io/last-applied-configuration":{},"f:note":{}},"f:labels":{".":{},)json"
       R"json("f:env":{}}},"f:spec":{".":{},"f:instanceName":{}}}}]},"spec":{"instanceName":"i"}})json",
       "Name:         onlylast\n"
       "Namespace:    default\n"
       "Labels:       <none>\n"
       "Annotations:  <none>\n"
       "API Version:  cloud.corvane.io/v1alpha1\n"
       "Kind:         PulsarCluster\n"
       "Metadata:\n"
       "  Creation Timestamp:  2024-01-02T03:04:05Z\n"
       "  Generation:          1\n"
       "  Resource Version:    10199\n"
       "  UID:                 00000000-0000-0000-0000-000000000008\n"
       "Spec:\n"
       "  Instance Name:  i\n"
       "Events:           <none>\n"},
      {"the same names below metadata stay",
       R"json({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"nested",)json"
       R"json("namespace":"default","uid":"00000000-0000-0000-0000-000000000006","resourceVersion":"10205",)json"
       R"json("generation":1,"creationTimestamp":"2024-01-02T03:04:05Z"},"spec":{"metadata":{"name":"n",)json"
       R"json("annotations":{"kubectl.kubernetes.io/last-applied-configuration":"{}","b":"c"},)json"
       R"json("managedFields":[{"manager":"m"}]},"template":{"metadata":{"managedFields":"y"}}}})json",
       "Name:         nested\n"
       "Namespace:    default\n"
       "Labels:       <none>\n"
       "Annotations:  <none>\n"
       "API Version:  cloud.corvane.io/v1alpha1\n"
       "Kind:         PulsarCluster\n"
       "Metadata:\n"
       "  Creation Timestamp:  2024-01-02T03:04:05Z\n"
       "  Generation:          1\n"
       "  Resource Version:    10205\n"
       "  UID:                 00000000-0000-0000-0000-000000000006\n"
       "Spec:\n"
       "  Metadata:\n"
       "    Annotations:\n"
       "      B:                                                 c\n"
       "      kubectl.kubernetes.io/last-applied-configuration:  {}\n"
       "    Managed Fields:\n"
       "      Manager:  m\n"
       "    Name:       n\n"
       "  Template:\n"
       "    Metadata:\n"
       "      Managed Fields:  y\n"
       "Events:                <none>\n"},
      {"labels and annotations that are not all strings: none",
       R"json({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"notstrings",)json"
       R"json("namespace":"default","uid":"00000000-0000-0000-0000-000000000000","resourceVersion":"10206",)json"
       R"json("generation":1,"creationTimestamp":"2024-01-02T03:04:05Z","labels":{"a":"b","n":1},)json"
       R"json("annotations":{"x":null,"kubectl.kubernetes.io/last-applied-configuration":"{}"}},"spec":{"a":1}})json",
       "Name:         notstrings\n"
       "Namespace:    default\n"
       "Labels:       <none>\n"
       "Annotations:  <none>\n"
       "API Version:  cloud.corvane.io/v1alpha1\n"
       "Kind:         PulsarCluster\n"
       "Metadata:\n"
       "  Creation Timestamp:  2024-01-02T03:04:05Z\n"
       "  Generation:          1\n"
       "  Resource Version:    10206\n"
       "  UID:                 00000000-0000-0000-0000-000000000000\n"
       "Spec:\n"
       "  A:     1\n"
       "Events:  <none>\n"},
  };
  // Shared by the calls below, which all describe an object without events.
  std::vector<nlohmann::json> none;
  for (const auto& c : cases) {
    // A new stream for each case, as the comparison takes everything written so far.
    std::ostringstream out;
    DescribeObject(out, nlohmann::json::parse(c.obj), &none, SystemClock());
    EXPECT_EQ(out.str(), c.want) << c.name;
  }
  // Managed fields of every shape print as none at all did.
  for (const char* shape : {R"("x")", R"({"manager":"m"})", R"([{"manager":5,"time":"not a time"},"x",42,null,[1],{}])",
                            "null", "[]", ""}) {
    // The empty shape leaves the key out altogether and so serves as the baseline, while "null"
    // writes the key with a JSON null. The fragment brings its own leading comma because it is
    // pasted in after the last metadata field, just before the closing brace.
    std::string mf = *shape != '\0' ? std::string(R"(,"managedFields":)") + shape : "";
    // The object is put together as text rather than by setting a field, so each shape passes
    // through the parser as a server's answer would.
    auto obj = nlohmann::json::parse(
        R"({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"mf-junk",)"
        R"("namespace":"default","uid":"00000000-0000-0000-0000-000000000007","resourceVersion":"10202",)"
        R"("generation":1,"creationTimestamp":"2024-01-02T03:04:05Z")" + mf + R"(},"spec":{"a":1}})");
    std::ostringstream out;
    DescribeObject(out, obj, &none, SystemClock());
    // One expected text for all shapes: if any of them leaked a line or widened a column of the
    // metadata, it would differ from the baseline. The shape is printed on failure, and is blank
    // for the case without the key.
    EXPECT_EQ(out.str(),
              "Name:         mf-junk\n"
              "Namespace:    default\n"
              "Labels:       <none>\n"
              "Annotations:  <none>\n"
              "API Version:  cloud.corvane.io/v1alpha1\n"
              "Kind:         PulsarCluster\n"
              "Metadata:\n"
              "  Creation Timestamp:  2024-01-02T03:04:05Z\n"
              "  Generation:          1\n"
              "  Resource Version:    10202\n"
              "  UID:                 00000000-0000-0000-0000-000000000007\n"
              "Spec:\n"
              "  A:     1\n"
              "Events:  <none>\n")
        << shape;
  }
}

// Text the server chose, escaped as kubectl's describe escapes it: ESC as
// "^[" and CR as "\\r" in every key and value it prints (events too), before
// the columns are measured and long annotations cut; other controls stay,
// and vertical tabs and form feeds reach the column writer as kubectl's.
TEST(DescribeObjectTest, TerminalEscapesAsKubectl) {
  using namespace std::string_literals;
  std::vector<nlohmann::json> events = {nlohmann::json::parse(
      R"json({"reason":"Bad\u001b[2J","message":" \u001b]0;t\u0007\rdone \n","type":"Warn\ring","source":{"component":"ctl\u001b"},"firstTimestamp":"2024-01-02T03:04:05Z","lastTimestamp":"2024-01-02T03:04:05Z","count":1})json")};
  // Fixes the age. The event happened at second 1704164645, which is 93303061 seconds earlier, or
  // 1079 whole days; less two years of 365 days that leaves 349, printed as "2y349d".
  FakeClock clock(TimePoint(std::chrono::seconds(1797467706)));
  std::ostringstream out;
  // Control characters are placed in label keys and values, annotations, field names, nested
  // values and list elements, since each is printed at a different point. The long annotation
  // starts with an escape character and ends with more controls that lie past the cut, so they
  // must not show up in the output.
  DescribeObject(out,
                 nlohmann::json::parse(
                     R"json({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"esc","namespace":"default","uid":"00000000-0000-0000-0000-0000000000e5","generation":1,"creationTimestamp":"2024-01-02T03:04:05Z","labels":{"k\u001b[1m":"v\u001b]0;title\u0007"},"annotations":{"a\r":"x\ry\u001b[2J","multi":"l1\u001b[A\r\nl2\r","long":"\u001b[31mxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\u001b[0m"},"resourceVersion":"10196"},"spec":{"title":"\u001b]0;pwned\u0007","clear":"\u001b[2J\u001b[H","cr":"safe\rEVIL","bell":"\u0007\b\u007f\u009b31m\u0000","k\u001bey":{"n\r":"\u001b"},"list":["\u001b[31mred","\r"],"vt":"a\u000bb\fc\td"}})json"),
                 &events, clock);
  // The `s` suffix makes this a std::string of full length; as a plain literal it would be read
  // only up to the NUL byte in the Bell line. The octal escapes take at most three digits, so the
  // "31m" after \233 stays text; \302\233 is the UTF-8 form of U+009B. In the Vt line the vertical
  // tab ends a cell like a tab, and the form feed ends the line, which is why "c  d" starts at the
  // margin. "Warn\\ring" is 9 characters once escaped, and the Type column is 9 plus 2 wide.
  EXPECT_EQ(out.str(),
            "Name:         esc\n"
            "Namespace:    default\n"
            "Labels:       k^[[1m=v^[]0;title\007\n"
            "Annotations:  a\\r: x\\ry^[[2J\n"
            "              long:\n"
            "                ^[[31mxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
            "xxxxxxxxxxxxxxxxxxxxxxxxxxx...\n"
            "              multi:\n"
            "                l1^[[A\\r\n"
            "                l2\\r\n"
            "API Version:  cloud.corvane.io/v1alpha1\n"
            "Kind:         PulsarCluster\n"
            "Metadata:\n"
            "  Creation Timestamp:  2024-01-02T03:04:05Z\n"
            "  Generation:          1\n"
            "  Resource Version:    10196\n"
            "  UID:                 00000000-0000-0000-0000-0000000000e5\n"
            "Spec:\n"
            "  Bell:   \007\010\177\302\23331m\000\n"
            "  Clear:  ^[[2J^[[H\n"
            "  Cr:     safe\\rEVIL\n"
            "  k^[ey:\n"
            "    n\\r:  ^[\n"
            "  List:\n"
            "    ^[[31mred\n"
            "    \\r\n"
            "  Title:  ^[]0;pwned\007\n"
            "  Vt:     a  b\n"
            "c  d\n"
            "Events:\n"
            "  Type       Reason    Age     From   Message\n"
            "  ----       ------    ----    ----   -------\n"
            "  Warn\\ring  Bad^[[2J  2y349d  ctl^[  ^[]0;t\007\\rdone\n"s);
}

// Events as kubectl described them: aged from their event time, else their
// first timestamp; a series and a count as repeats; the message trimmed of
// Unicode white space; sorted by last timestamp, ties as Go's sort leaves
// them (which no stable sort does for more than 12 events).
TEST(DescribeObjectTest, EventsAsKubectl) {
  // The first six events each test one rule, the Tie events the sorting. EventTime carries an
  // older first timestamp that must be ignored. Series takes its count and latest sighting from
  // the series. Count names two components, and the one under source wins. NoTimes has no time at
  // all, and CountNoLast has a start but no end. Spaces mixes Unicode blanks around the text with
  // a double space inside it, which has to survive. A missing comma between two entries would join
  // them into one literal that no longer parses.
  const char* events[] = {
      R"json({"type":"Normal","reason":"EventTime","message":"m","eventTime":"2024-03-01T00:00:00.000000Z",)json"
      R"json("firstTimestamp":"2023-01-01T00:00:00Z","lastTimestamp":"2024-03-02T00:00:00Z","count":1})json",
      R"json({"type":"Warning","reason":"Series","message":"m","eventTime":"2024-03-01T00:00:00.000000Z",)json"
      R"json("series":{"count":3,"lastObservedTime":"2024-04-01T00:00:00.000000Z"},"reportingComponent":"rc",)json"
      R"json("lastTimestamp":"2024-03-03T00:00:00Z"})json",
      R"json({"type":"Normal","reason":"Count","message":"m","firstTimestamp":"2024-01-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-03-04T00:00:00Z","count":2,"source":{"component":"sc"},)json"
      R"json("reportingComponent":"rc"})json",
      R"json({"type":"Normal","reason":"NoTimes","message":"m"})json",
      R"json({"type":"Normal","reason":"CountNoLast","message":"m","eventTime":"2024-02-01T00:00:00.000000Z",)json"
      R"json("count":5})json",
      R"json({"type":"Normal","reason":"Spaces","message":"\u00a0\u3000 two  words \u2028\u0085\n",)json"
      R"json("firstTimestamp":"2024-01-01T00:00:00Z","lastTimestamp":"2024-01-01T00:00:00Z"})json",
      R"json({"type":"Normal","reason":"Tie00","message":"m","firstTimestamp":"2024-02-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-01T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie01","message":"m","firstTimestamp":"2024-02-02T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-02T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie02","message":"m","firstTimestamp":"2024-02-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-01T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie03","message":"m","firstTimestamp":"2024-02-02T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-02T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie04","message":"m","firstTimestamp":"2024-02-02T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-02T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie05","message":"m","firstTimestamp":"2024-02-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-01T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie06","message":"m","firstTimestamp":"2024-02-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-01T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie07","message":"m","firstTimestamp":"2024-02-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-01T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie08","message":"m","firstTimestamp":"2024-02-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-01T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie09","message":"m","firstTimestamp":"2024-02-02T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-02T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie10","message":"m","firstTimestamp":"2024-02-02T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-02T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie11","message":"m","firstTimestamp":"2024-02-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-01T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie12","message":"m","firstTimestamp":"2024-02-01T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-01T00:00:00Z","count":1})json",
      R"json({"type":"Normal","reason":"Tie13","message":"m","firstTimestamp":"2024-02-02T00:00:00Z",)json"
      R"json("lastTimestamp":"2024-02-02T00:00:00Z","count":1})json"
  };
  // Filled in the order above, which is part of the test: the order among ties depends on where
  // each event starts out and on how many there are. Adding, removing or moving an event, even one
  // with a time of its own, can reorder the Tie rows expected below.
  std::vector<nlohmann::json> list;
  for (const char* e : events) list.push_back(nlohmann::json::parse(e));
  // The ages follow from this instant. The event time of EventTime is second 1709251200, so
  // 88216522 seconds or 1021 whole days have passed, and 1021 less 730 gives "2y291d".
  FakeClock clock(TimePoint(std::chrono::seconds(1797467722)));
  std::ostringstream out;
  DescribeObject(out,
                 nlohmann::json::parse(
                     R"json({"kind":"PulsarCluster","apiVersion":"cloud.corvane.io/v1alpha1","metadata":{"name":"evtu","namespace":"default","uid":"00000000-0000-0000-0000-0000000000a1","generation":1,"creationTimestamp":"2024-01-02T03:04:05Z","resourceVersion":"10207"},"spec":{"a":1}})json"),
                 &list, clock);
  // Events without a last timestamp come first. Series stands between EventTime and Count by its
  // last timestamp, although it was last observed later than either; that observation only sets
  // its age, 2y260d, while "over 2y291d" runs from its event time. The eight ties of the earlier
  // day precede the six of the later one, and neither group is in input order. The value of "A:"
  // needs no extra padding here, since the "Events:" line has no value in its column. A blank From
  // cell still takes up its width.
  EXPECT_EQ(out.str(),
            "Name:         evtu\n"
            "Namespace:    default\n"
            "Labels:       <none>\n"
            "Annotations:  <none>\n"
            "API Version:  cloud.corvane.io/v1alpha1\n"
            "Kind:         PulsarCluster\n"
            "Metadata:\n"
            "  Creation Timestamp:  2024-01-02T03:04:05Z\n"
            "  Generation:          1\n"
            "  Resource Version:    10207\n"
            "  UID:                 00000000-0000-0000-0000-0000000000a1\n"
            "Spec:\n"
            "  A:  1\n"
            "Events:\n"
            "  Type     Reason       Age                         From  Message\n"
            "  ----     ------       ----                        ----  -------\n"
            "  Normal   NoTimes      <unknown>                         m\n"
            "  Normal   CountNoLast  <unknown> (x5 over 2y320d)        m\n"
            "  Normal   Spaces       2y351d                            two  words\n"
            "  Normal   Tie05        2y320d                            m\n"
            "  Normal   Tie12        2y320d                            m\n"
            "  Normal   Tie11        2y320d                            m\n"
            "  Normal   Tie00        2y320d                            m\n"
            "  Normal   Tie08        2y320d                            m\n"
            "  Normal   Tie02        2y320d                            m\n"
            "  Normal   Tie07        2y320d                            m\n"
            "  Normal   Tie06        2y320d                            m\n"
            "  Normal   Tie04        2y319d                            m\n"
            "  Normal   Tie03        2y319d                            m\n"
            "  Normal   Tie01        2y319d                            m\n"
            "  Normal   Tie09        2y319d                            m\n"
            "  Normal   Tie10        2y319d                            m\n"
            "  Normal   Tie13        2y319d                            m\n"
            "  Normal   EventTime    2y291d                            m\n"
            "  Warning  Series       2y260d (x3 over 2y291d)     rc    m\n"
            "  Normal   Count        2y288d (x2 over 2y351d)     sc    m\n");
}

}  // namespace
}  // namespace cv::kubectl
