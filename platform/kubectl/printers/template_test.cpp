/*
 * Compares a Go template engine, its printer and its float and string formatting with the text
 * kubectl gives, down to the wording and position of errors. The tables pair a template with its
 * expected text: GoTemplate::Parse builds the template, Execute writes into a string stream, and
 * the test compares the stream or the error's message. GoTemplatePrinter goes the same way through
 * New and PrintObj, but puts the template's text in front of the error and writes a debugging
 * report to the stream. Parse, New, Execute and PrintObj return results that convert to bool, and
 * the tests read error() only behind a failed result. The deep-nesting tests share one list of
 * generated templates and run it on the test's own thread and again on a new one.
 */
#include "platform/kubectl/printers/template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fmt/format.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/testing/locale.h"
#include "platform/kubectl/printers/test_fixtures.h"

namespace cv::kubectl {
namespace {

// A row of the tables below. With error left at its default the row expects success and want is
// the rendered text; with true, want is the whole error message.
struct Case {
  const char* tmpl;
  const char* want;  // output, or the error
  bool error = false;
};

// Outputs and errors as kubectl printed them for the deployment fixture.
TEST(GoTemplateTest, MatchesKubectl) {
  // Integers from the data are int64 and constants in the template are int, hence "int64=" in one
  // bad-verb text and "int=" in another. A missing key renders as <no value> when it is the
  // action's result, but as <nil> once it is an argument of print or printf. print puts a space
  // between two operands only if neither is a string, so 1 2 "a" "b" 3 gives "1 2ab3". and returns
  // its first false operand and or its first true one, so and 1 0 2 gives 0.
  const Case cases[] = {
      {"{{.metadata.name}}", "web"},
      {"{{.spec.replicas}}", "3"},
      {R"({{printf "%d" .spec.replicas}})", "3"},
      {R"({{printf "%v|%s|%q|%x|%5.1f|%-6s|%03d" .spec.replicas .kind .kind .kind .spec.replicas .kind 7}})",
       R"(3|Deployment|"Deployment"|4465706c6f796d656e74|%!f(int64=    3)|Deployment|007)"},
      {"{{.metadata.labels}}", "map[app:web]"},
      {"{{.spec.template.spec.containers}}",
       "[map[image:nginx name:nginx ports:[map[containerPort:80]] resources:map[]] map[image:busybox "
       "name:busybox resources:map[]]]"},
      {"{{.nope}}", "<no value>"},
      {"{{.nope.deeper}}", "<no value>"},
      {"{{.Kind}}", "<no value>"},
      {"{{.metadata.creationTimestamp}}", "<no value>"},
      {R"({{range .spec.template.spec.containers}}{{.name}}:{{.image}}{{"\n"}}{{end}})",
       "nginx:nginx\nbusybox:busybox\n"},
      {"{{range $i, $c := .spec.template.spec.containers}}{{$i}}={{$c.name}} {{end}}", "0=nginx 1=busybox "},
      {"{{range $k, $v := .metadata.labels}}{{$k}}->{{$v}}{{end}}", "app->web"},
      {"{{range .metadata.labels}}{{.}}{{end}}", "web"},
      {"{{range $i, $e := .spec.template.spec.containers}}{{if $i}},{{end}}{{$e.name}}{{end}}", "nginx,busybox"},
      {R"({{range .spec.template.spec.containers}}{{if eq .name "nginx"}}{{continue}}{{end}}{{.name}}{{break}}{{end}})",
       "busybox"},
      {"{{range .nope}}x{{else}}empty{{end}}", "empty"},
      {R"({{if eq .kind "Deployment"}}yes{{else}}no{{end}})", "yes"},
      {"{{if gt .spec.replicas 2}}big{{end}}", "big"},
      {"{{if .nope}}a{{else if .kind}}b{{end}}", "b"},
      {"{{if .metadata.creationTimestamp}}t{{else}}f{{end}}", "f"},
      {R"({{len .spec.template.spec.containers}} {{index .spec.template.spec.containers 1 "name"}} {{index .metadata.labels "app"}})",
       "2 busybox web"},
      {R"({{index .metadata.labels "nope"}})", "<no value>"},
      {"{{with .spec.strategy}}s={{.}}{{else}}none{{end}}", "none"},
      {"{{with $x := .kind}}{{$x}}{{end}}", "Deployment"},
      {"{{with .metadata}}{{.x.y}}{{end}}", "<no value>"},
      {R"({{- .kind -}}   {{- " x " -}})", "Deployment x "},
      {R"({{$n := .metadata.name}}{{$n}}{{$n = "b"}}{{$n}})", "webb"},
      {R"({{.metadata.name | printf "%s!"}})", "web!"},
      {R"({{.spec.replicas | printf "%v %v" 1}})", "1 3"},
      {R"({{print 1 2 "a" "b" 3}}|{{println "x" 1}}|)", "1 2ab3|x 1\n|"},
      {R"({{and 1 0 2}} {{or 0 "" "z"}} {{not true}})", "0 z false"},
      {R"({{ .spec.replicas | printf "%T" }})", "int64"},
      {"{{/* c */}}ok", "ok"},
      {"{{range .spec.template.spec.containers}}{{$c := .}}{{range .ports}}{{$c.name}}={{.containerPort}} "
       "{{end}}{{end}}{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}",
       "nginx=80 2"},
      {"{{eq .spec.replicas 3}}", "true"},
      {R"({{eq .nope "x"}})", "false"},
      {R"({{eq .kind "a" "Deployment"}})", "true"},
      {R"({{ne 1 2}} {{lt "a" "b"}} {{le 2 2}} {{ge 1.5 2.5}})", "true true true false"},
      {R"({{html "<a&b>"}} {{js "a'b"}} {{urlquery "a b&c"}})", R"(&lt;a&amp;b&gt; a\'b a+b%26c)"},
      {R"({{js "<x>\"\n"}} {{html "\"'"}} {{urlquery "é/?"}})", R"(\u003Cx\u003E\"\u000A &#34;&#39; %C3%A9%2F%3F)"},
      {R"({{exists . "metadata" "name"}} {{exists . "nope"}})", "true false"},
      {R"({{printf "%v %v" .metadata .status}})", "map[creationTimestamp:<nil> labels:map[app:web] name:web] map[]"},
      {R"({{printf "%v|%s|%d" .nope .nope .nope}})", "<nil>|%!s(<nil>)|%!d(<nil>)"},
      {R"({{printf "%6.2f|%e|%g" 3.14159 1234.5 0.000001}})", "  3.14|1.234500e+03|1e-06"},
      {R"({{printf "%s" 3}})", "%!s(int=3)"},
      {R"({{printf "%d"}})", "%!d(MISSING)"},
      {R"({{printf "%d %d" 1}})", "1 %!d(MISSING)"},
      {R"({{printf "%!"}})", "%!!(MISSING)"},
      {R"({{printf "%d" 1 2}})", "1%!(EXTRA int=2)"},
      {R"({{printf "%5s|%-5d|%+d|%x|%X|%o|%b|%c|%U|%08.3f|%t|%q" "ab" 42 5 255 255 8 5 65 65 3.14159 true 7}})",
       R"(   ab|42   |+5|ff|FF|10|101|A|U+0041|0003.142|true|'\a')"},
      {R"({{printf "%#v" .metadata.labels}})", R"(map[string]interface {}{"app":"web"})"},
      {R"({{printf "%T %T %T %T %T" .metadata .spec.template.spec.containers 1.5 "a" true}})",
       "map[string]interface {} []interface {} float64 string bool"},
      {R"({{printf "%6.2v|%.3s|%x|% x" 3.14159 "abcdef" "hi" "hi"}})", "   3.1|abc|6869|68 69"},
      {R"({{printf "%v %v" 1e6 123456789.0}} {{1e6}} {{0.000012}})", "1e+06 1.23456789e+08 1e+06 1.2e-05"},
      {"{{print .nope}} {{print nil}}", "<nil> <nil>"},
      {R"({{slice .kind 1 3}})", "ep"},
      {"{{$x := 0}}{{range slice .spec.template.spec.containers 1}}{{$x = .}}{{end}}{{$x.name}} "
       "{{(index (slice .spec.template.spec.containers 0 1) 0).image}}",
       "busybox nginx"},
      {R"({{ "a" | len }})", "1"},
      {R"({{template "x" .}}{{define "x"}}X{{.kind}}{{end}})", "XDeployment"},
      {R"({{base64decode "aGVsbG8="}})", "hello"},
      // execution errors
      {"{{.metadata.creationTimestamp.x}}",
       "template: output:1:11: executing \"output\" at <.metadata.creationTimestamp.x>: nil pointer evaluating "
       "interface {}.x",
       true},
      {"{{.kind.x}}",
       "template: output:1:7: executing \"output\" at <.kind.x>: can't evaluate field x in type interface {}", true},
      {"{{range .spec.template.spec.containers}}{{.name.x}}{{end}}",
       "template: output:1:47: executing \"output\" at <.name.x>: can't evaluate field x in type interface {}", true},
      {"{{with .kind}}{{.x}}{{end}}",
       "template: output:1:16: executing \"output\" at <.x>: can't evaluate field x in type string", true},
      {"{{$x := .kind}}{{$x.y}}",
       "template: output:1:19: executing \"output\" at <$x.y>: can't evaluate field y in type string", true},
      {"{{if gt .spec.replicas 2.0}}big{{end}}",
       "template: output:1:5: executing \"output\" at <gt .spec.replicas 2.0>: error calling gt: incompatible "
       "types for comparison",
       true},
      {"{{index .spec.template.spec.containers 5}}",
       "template: output:1:2: executing \"output\" at <index .spec.template.spec.containers 5>: error calling "
       "index: index out of range: 5",
       true},
      // An index equal to the length gets past Go's check to reflect's.
      {"{{index .spec.template.spec.containers 2}}",
       "template: output:1:2: executing \"output\" at <index .spec.template.spec.containers 2>: error calling "
       "index: reflect: slice index out of range",
       true},
      {"{{index .kind 9}} {{index .kind 10}}",
       "template: output:1:20: executing \"output\" at <index .kind 10>: error calling index: reflect: string index "
       "out of range",
       true},
      {"{{index .kind -1}}",
       "template: output:1:2: executing \"output\" at <index .kind -1>: error calling index: index out of range: -1",
       true},
      {R"({{index .nope "a"}})",
       "template: output:1:2: executing \"output\" at <index .nope \"a\">: error calling index: index of untyped nil",
       true},
      {"{{range 3}}{{.}}{{end}}", "template: output:1:8: executing \"output\" at <3>: range can't iterate over 3",
       true},
      {"{{range .kind}}{{.}}{{end}}",
       "template: output:1:8: executing \"output\" at <.kind>: range can't iterate over Deployment", true},
      {"{{len .kind}} {{len 3}}",
       "template: output:1:16: executing \"output\" at <len 3>: error calling len: len of type int", true},
      {R"({{base64decode "aGVsbG8="}} {{base64decode "%%"}})",
       "template: output:1:30: executing \"output\" at <base64decode \"%%\">: error calling base64decode: base64 "
       "decode failed: illegal base64 data at input byte 0",
       true},
      {"{{call .kind}}",
       "template: output:1:2: executing \"output\" at <call .kind>: error calling call: non-function .kind of type "
       "string",
       true},
      {"{{.kind 1}}", "template: output:1:2: executing \"output\" at <.kind>: kind is not a method but has arguments",
       true},
      {"{{nil}}", "template: output:1:2: executing \"output\" at <nil>: nil is not a command", true},
  };
  auto data = testing::Deployment();
  for (const auto& c : cases) {
    auto t = GoTemplate::Parse("output", c.tmpl);
    // ASSERT leaves the test here, because t is dereferenced below. The streamed message is
    // evaluated only when the check fails, so error() isn't called on a good parse.
    ASSERT_TRUE(t) << c.tmpl << ": " << t.error().message();
    std::ostringstream out;
    // The name passed to Parse comes back in error texts as "template: output:".
    auto r = t->Execute(out, data);
    // Compares failure with expected failure, so it catches both an unexpected error and a missing
    // one. Whatever was rendered goes into the report, and the error text only if there is one.
    EXPECT_EQ(!r, c.error) << c.tmpl << " -> " << out.str() << (r ? "" : r.error().message());
    if (c.error) {
      // A row that should have failed but didn't is already reported above and has no error to
      // read.
      if (!r) {
        // The position is part of the text: a line counted from 1 and a byte column counted from
        // 0. For a chain of fields it is the second field's dot, so {{.kind.x}} reports 1:7; a
        // lone field reports its own dot, as .x does at 1:16 after {{with .kind}}. Output written
        // before the error isn't compared here.
        EXPECT_EQ(r.error().message(), c.want) << c.tmpl;
      }
    } else {
      EXPECT_EQ(out.str(), c.want) << c.tmpl;
    }
  }
}

// Through the printer, as `get -o go-template` runs it, for an object with
// floats, a null and a non-ASCII key: kubectl's outputs, and its error lines
// without the leading "error: ".
TEST(GoTemplatePrinterTest, MatchesKubectlOnFloatsAndVerbs) {
  // nlohmann keeps 2.0 as a floating-point value, so the row that finds int64 for .spec.float
  // shows a conversion made after this parse. 0.5 and 1.5e-7 have no integer form and stay
  // float64.
  auto obj = nlohmann::json::parse(
      R"({"spec":{"float":2.0,"ratio":0.5,"sci":1.5e-7,"ünï":"x","none":null,"list":[1,2.5,"a"],"m":{"a":1,"b":"x"}}})");
  // Expected errors begin with the template's text in quotes, its own quotes escaped. Hex floats
  // round half to even: %.0x of 1.5 (0x1.8p+00) becomes 2, written 0x1p+01, and %.1x of the
  // largest double carries into 0x1.0p+1024. An explicit index moves the argument position for
  // what follows: with 5 and 7, %[1]*d takes width 5 from the first argument and then prints the
  // second, "    7"; %3.[1]*[2]d prints 7 with precision 5, "00007"; the %v after it looks for a
  // third argument and reports MISSING.
  const Case cases[] = {
      // A float that JSON writes as an integer reaches the template as int64.
      {R"({{printf "%T %T %T|%d|%x" .spec.float .spec.ratio .spec.sci .spec.float .spec.float}})",
       "int64 float64 float64|2|2"},
      {"{{eq .spec.float 2}} {{lt .spec.float 3}} {{le .spec.float 2}} {{ne .spec.float 2}}", "true true true false"},
      // %x and %X on floats.
      {R"({{printf "%x|%X|%x|%.3x|%8.2x|%-10x|%#x|%#X|%+x|%.0x" .spec.ratio .spec.ratio .spec.sci 1.5 1.5 .spec.ratio 1.5 1.5 .spec.ratio 1.5}})",
       "0x1p-01|0X1P-01|0x1.421f5f40d8376p-23|0x1.800p+00|0x1.80p+00|0x1p-01   |0x1.8000p+00|0X1.8P+00|+0x1p-01|"
       "0x1p+01"},
      {R"({{printf "%x|%x|%.1x|%x" 0.0 5e-324 1.7976931348623157e308 1e300}})",
       "0x0p+00|0x1p-1074|0x1.0p+1024|0x1.7e43c8800759cp+996"},
      // %+q quotes in ASCII; %#q back-quotes what it can.
      {R"({{printf "%+q|%+q|%+q|%q" "héllo" "日本\U0001F600" 233 .spec.ünï}})",
       R"("h\u00e9llo"|"\u65e5\u672c\U0001f600"|'\u00e9'|"x")"},
      {R"({{printf "%#q|%#q|%#q|%#+q|%#-6q|%#q" "héllo" "a`b" "a\tb" "é" "a" 97}})",
       "`héllo`|\"a`b\"|`a\tb`|`é`|`a`   |'a'"},
      // Explicit argument indexes.
      {R"({{printf "%[2]v %[1]v|%[1]d" 1 2}})", "2 1|1"},
      {R"({{printf "%[3]v|%[0]v %v|%[x]d|%[1]2d|%[1]" 1 2}})",
       "%!v(BADINDEX)|%!v(BADINDEX) 1|%!d(BADINDEX)|%!d(BADINDEX)|%!(NOVERB)"},
      {R"({{printf "%[1]*d|%[2]*[1]d|%3.[1]*[2]d|%v" 5 7}})", "    7|      5|00007|%!v(MISSING)"},
      {R"({{printf "%[1]v" 1 2}} {{printf "%[2]*d" 1 2}})", "1 %!d(MISSING)"},
      // Error texts.
      {"{{base64decode 5}}",
       R"(error executing template "{{base64decode 5}}": template: output:1:15: executing "output" at <5>: )"
       "expected string; found 5",
       true},
      {"{{printf 3 .x.y.z}}",
       R"(error executing template "{{printf 3 .x.y.z}}": template: output:1:9: executing "output" at <3>: )"
       "expected string; found 3",
       true},
      {R"({{template "x"}})",
       R"(error executing template "{{template \"x\"}}": template: output:1:11: executing "output" at )"
       R"(<{{template "x"}}>: template "x" not defined)",
       true},
      {"{{eq .spec.m .spec.m}}",
       R"(error executing template "{{eq .spec.m .spec.m}}": template: output:1:2: executing "output" at )"
       "<eq .spec.m .spec.m>: error calling eq: non-comparable type map[a:%!s(int64=1) b:x]: "
       "map[string]interface {}",
       true},
      // Other forms of Go's fmt and of the checks of printf's format.
      {R"({{printf "%+v %+v %+d|%T %v" 5 1.5 5 'a' 'a'}})", "5 1.5 +5|int 97"},
      {R"({{printf "%.0d|%5.0d|%#08x|% #x|%.2x|%#.3g|%#g|% f|%b|%.6U|%#U|%#U" 0 0 255 "ab" "abcdef" 1.5 100000.0 1.5 1.0 65 233 7}})",
       "|     |0x000000ff|0x61 0x62|6162|1.50|100000.| 1.500000|4503599627370496p-52|U+000041|U+00E9 'é'|U+0007"},
      {R"({{printf "%5d|%-5v|%x" .spec.list .spec.list .spec.m}})",
       "[    1 %!d(float64=  2.5) %!d(string=    a)]|[1     2.5   a    ]|map[61:1 62:78]"},
      {R"({{printf "%5w|%#w|%.3q|%.2T" 3 .spec.m "abcdef" 5}})",
       R"(%!w(int=    3)|%!w(map[string]interface {}=map[string]interface {}{"a":1, "b":"x"})|"abc"|in)"},
      {"{{eq .spec.list .spec.m}}",
       R"(error executing template "{{eq .spec.list .spec.m}}": template: output:1:2: executing "output" at )"
       "<eq .spec.list .spec.m>: error calling eq: non-comparable types [%!s(int64=1) %!s(float64=2.5) a]: "
       "[]interface {}, map[string]interface {}: map[a:1 b:x]",
       true},
      {"{{base64decode 5 6}}",
       R"(error executing template "{{base64decode 5 6}}": template: output:1:2: executing "output" at )"
       "<base64decode>: wrong number of args for base64decode: want 1 got 2",
       true},
      // A function named as a chain's operand is called with no arguments.
      {"{{index.x}}",
       R"(error executing template "{{index.x}}": template: output:1:2: executing "output" at <index>: )"
       "wrong number of args for index: want at least 1 got 0",
       true},
      {"{{(index.x 0)}}",
       R"(error executing template "{{(index.x 0)}}": template: output:1:3: executing "output" at <index>: )"
       "wrong number of args for index: want at least 1 got 0",
       true},
      {"{{and.x}}",
       R"(error executing template "{{and.x}}": template: output:1:2: executing "output" at <and>: )"
       "wrong number of args for and: want at least 1 got 0",
       true},
      {"{{len.x}}",
       R"(error executing template "{{len.x}}": template: output:1:2: executing "output" at <len>: )"
       "wrong number of args for len: want 1 got 0",
       true},
      {"{{print.x}}",
       R"(error executing template "{{print.x}}": template: output:1:2: executing "output" at <print>: )"
       "can't evaluate field x in type string",
       true},
      {"{{printf nil}}",
       R"(error executing template "{{printf nil}}": template: output:1:9: executing "output" at <nil>: )"
       "cannot assign nil to string",
       true},
      {"{{printf .nope}}",
       R"(error executing template "{{printf .nope}}": template: output:1:9: executing "output" at <.nope>: )"
       "invalid value; expected string",
       true},
      {"{{printf .spec.none}}",
       R"(error executing template "{{printf .spec.none}}": template: output:1:14: executing "output" at )"
       "<.spec.none>: wrong type for value; expected string; got interface {}",
       true},
      {"{{.spec.none | printf}}",
       R"(error executing template "{{.spec.none | printf}}": template: output:1:15: executing "output" at )"
       "<printf>: invalid value; expected string",
       true},
  };
  for (const auto& c : cases) {
    // New reports parse errors, so the rows that expect an error still have to get past it: their
    // errors belong to PrintObj.
    auto p = GoTemplatePrinter::New(c.tmpl);
    ASSERT_TRUE(p) << c.tmpl << ": " << p.error().message();
    std::ostringstream out;
    auto r = (*p)->PrintObj(obj, out);
    if (c.error) {
      EXPECT_FALSE(r) << c.tmpl << " -> " << out.str();
      // Only the returned message is compared. After a failure the stream also holds the debugging
      // report, which PrinterWritesDebugTextOnError checks.
      if (!r) {
        EXPECT_EQ(r.error().message(), c.want) << c.tmpl;
      }
    } else {
      EXPECT_TRUE(r) << c.tmpl << ": " << r.error().message();
      EXPECT_EQ(out.str(), c.want) << c.tmpl;
    }
  }
}

TEST(GoTemplateTest, ParseErrorsMatchKubectl) {
  const Case cases[] = {
      {"{{foo}}", R"(template: output:1: function "foo" not defined)"},
      {"{{.metadata.name", "template: output:1: unclosed action"},
      {"{{if}}x{{end}}", "template: output:1: missing value for if"},
      {"{{if .kind}}x", "template: output:1: unexpected EOF"},
      {"{{end}}", "template: output:1: unexpected {{end}}"},
      {"{{$x}}", R"(template: output:1: undefined variable "$x")"},
      {"a\n{{break}}", "template: output:2: {{break}} outside {{range}}"},
      {"{{.a | 3}}", "template: output:1: non executable command in pipeline stage 2"},
      {"{{\"x}}", "template: output:1: unterminated quoted string"},
  };
  for (const auto& c : cases) {
    auto t = GoTemplate::Parse("output", c.tmpl);
    // Stops the test if a broken template parses, since the next line reads the error.
    ASSERT_FALSE(t) << c.tmpl;
    EXPECT_EQ(t.error().message(), c.want) << c.tmpl;
  }
}

// Runes at the edges of Unicode, as kubectl prints them: %c and %q write
// U+FFFD for a number that is no rune; a character constant that is no rune
// does not parse.
TEST(GoTemplateTest, RunesOutsideUnicode) {
  const std::pair<const char*, const char*> printed[] = {
      {R"({{printf "%c|%c|%c|%c" -1 55296 1114112 1114111}})",
       "\xef\xbf\xbd|\xef\xbf\xbd|\xef\xbf\xbd|\xf4\x8f\xbf\xbf"},
      {R"({{printf "%q" 55296}})", "'\xef\xbf\xbd'"},
      {R"({{'\U0010FFFF'}} {{'\ud7ff'}})", "1114111 55295"},
  };
  for (const auto& [tmpl, want] : printed) {
    auto t = GoTemplate::Parse("output", tmpl);
    ASSERT_TRUE(t) << tmpl << ": " << t.error().message();
    std::ostringstream out;
    // The templates hold only constants, so an empty object is enough data.
    ASSERT_TRUE(t->Execute(out, nlohmann::json::object())) << tmpl;
    EXPECT_EQ(out.str(), want) << tmpl;
  }
  // Both ends of the surrogate range, d800 and dfff, and the first value past Unicode are refused
  // while parsing, unlike the same numbers given to %c. An empty constant gets the same message as
  // a bad escape; one with two characters gets its own, which quotes the source.
  const std::pair<const char*, const char*> refused[] = {
      {R"({{'\U00110000'}})", "invalid syntax"},
      {R"({{'\ud800'}})", "invalid syntax"},
      {R"({{'\udfff'}})", "invalid syntax"},
      {R"({{''}})", "invalid syntax"},
      {R"({{'ab'}})", "malformed character constant: 'ab'"},
  };
  for (const auto& [tmpl, want] : refused) {
    auto t = GoTemplate::Parse("output", tmpl);
    ASSERT_FALSE(t) << tmpl;
    EXPECT_EQ(t.error().message(), std::string("template: output:1: ") + want) << tmpl;
  }
}

// --allow-missing-template-keys=false, as kubectl reports it.
TEST(GoTemplateTest, MissingKeyErrorOption) {
  // Without the option a missing key such as .nope.deeper renders as <no value>. With it, the
  // first missing key stops execution and is named in the message. In {{.nope.x}} that key is
  // nope, at offset 2, yet the column is 7, the second field's dot, as in the other field errors.
  const std::pair<const char*, const char*> cases[] = {
      {"{{.metadata.nope}}",
       "template: output:1:11: executing \"output\" at <.metadata.nope>: map has no entry for key \"nope\""},
      {"{{.nope.x}}", "template: output:1:7: executing \"output\" at <.nope.x>: map has no entry for key \"nope\""},
  };
  for (const auto& [tmpl, want] : cases) {
    auto t = GoTemplate::Parse("output", tmpl);
    ASSERT_TRUE(t);
    // The option belongs to the parsed template and is set between Parse and Execute.
    t->SetMissingKeyError(true);
    std::ostringstream out;
    auto r = t->Execute(out, testing::Deployment());
    ASSERT_FALSE(r) << tmpl;
    EXPECT_EQ(r.error().message(), want);
  }
}

// A failed PrintObj reports twice. The returned error has the prefix with the quoted template; the
// stream has the message without that prefix, followed by the debugging report.
TEST(GoTemplateTest, PrinterWritesDebugTextOnError) {
  auto p = GoTemplatePrinter::New("a{{.kind.x}}");
  ASSERT_TRUE(p);
  std::ostringstream out;
  auto r = (*p)->PrintObj(nlohmann::json::parse(R"({"kind":"K","n":null})"), out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "error executing template \"a{{.kind.x}}\": template: output:1:8: executing \"output\" at <.kind.x>: "
            "can't evaluate field x in type interface {}");
  // Output rendered before the failure stays in the stream, and the report follows it with no line
  // break, hence "aError". The object appears twice: as compact JSON, where null is null, and in
  // Go's map form, where it is <nil>. The report ends with an empty line.
  EXPECT_EQ(out.str(),
            "aError executing template: template: output:1:8: executing \"output\" at <.kind.x>: can't evaluate "
            "field x in type interface {}. Printing more information for debugging the template:\n"
            "\ttemplate was:\n\t\ta{{.kind.x}}\n"
            "\traw data was:\n\t\t{\"kind\":\"K\",\"n\":null}\n"
            "\tobject given to template engine was:\n\t\tmap[kind:K n:<nil>]\n\n");
}

// Digits are the fewest that read back as the same double, which is why 0.1 + 0.2 takes seventeen.
// The rows stand on both sides of the change to exponent form: 100000 is written out and 1e6 is
// 1e+06; 0.0001 is written out and 0.00001 is 1e-05. The exponent has at least two digits.
TEST(GoFormatTest, FloatsPrintAsGoDoes) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"}, {1.5, "1.5"}, {100000, "100000"}, {1e6, "1e+06"}, {1234567, "1.234567e+06"},
      {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"}, {1e21, "1e+21"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(GoFormatFloat(v), want) << v;
}

TEST(GoFormatTest, QuoteEscapes) {
  // The expected text is a raw string, so its backslashes are characters GoQuote has to write.
  // Newline and tab get short escapes, byte 1 a hex escape, and the printable é is left alone. In
  // the input, \x01 ends before é only because é is no hex digit; a letter from a to f there would
  // become part of the escape.
  EXPECT_EQ(GoQuote("a\"b\\c\n\t\x01é"), R"("a\"b\\c\n\t\x01é")");
  // A byte that isn't valid UTF-8 is written as a hex escape of that byte, not replaced by U+FFFD
  // as %c does with a bad number.
  EXPECT_EQ(GoQuote("\xff"), R"("\xff")");
}

}  // namespace
}  // namespace cv::kubectl

namespace cv::kubectl {
namespace {

// Broken templates fail to parse instead of misbehaving.
TEST(GoTemplateTest, MalformedTemplatesFail) {
  // Only the refusal is checked, not the message. The list covers openings cut off at the end of
  // input, empty parentheses and actions, keywords without their operand, a third range variable,
  // a second else in one if, and an unknown escape in a string.
  for (const char* t : {"{{", "{{(", "{{)}}", "{{range}}", "{{-", "{{- }}", "{{.a.}}", "{{'a}}",
                        "{{`x}}", "{{1x}}", "{{/* x", "{{/* x */ y}}", "{{define}}", "{{template 3}}",
                        "{{with}}{{end}}", "{{range $a, $b, $c := .}}{{end}}", "{{else}}", "{{if 1}}{{else}}{{else}}{{end}}",
                        "{{.a :=}}", "{{#}}", "{{\"\\z\"}}"}) {
    auto p = GoTemplate::Parse("output", t);
    EXPECT_FALSE(p) << t;
  }
  // The counterpart of the list above: forms close to the broken ones that must parse and run,
  // such as a lone $ or dot, trim markers set off by spaces, and templates that hold only a
  // comment or a definition.
  for (const char* t : {"{{ $ }}", "{{$}}", "{{.}}", "{{- . -}}", "{{(.)}}", "{{/* only */}}", "{{define \"a\"}}x{{end}}"}) {
    auto p = GoTemplate::Parse("output", t);
    ASSERT_TRUE(p) << t << ": " << p.error().message();
    std::ostringstream out;
    // Success is all that is asked; the rendered text isn't compared.
    EXPECT_TRUE(p->Execute(out, nlohmann::json::object())) << t;
  }
}

}  // namespace
}  // namespace cv::kubectl

namespace cv::kubectl {
namespace {

// %q, %+q, %#U and %c of a rune, and %q, %+q and %#q of a string holding it,
// as kubectl printed them: Go's strconv.IsPrint decides what is escaped on
// every plane (no-break and other spaces, format and tag characters, private
// use, noncharacters and unassigned runes are; marks, emoji and ideographs
// are not), and the back quotes take all but the byte order mark.
TEST(GoTemplatePrintfTest, RunesQuoteAsGoDoesOnEveryPlane) {
  const std::pair<int32_t, const char*> cases[] = {
      {0x00A0, "'\\u00a0'|'\\u00a0'|U+00A0|\u00a0|\"a\\u00a0\"|\"a\\u00a0\"|`a\u00a0`"},
      {0x00AD, "'\\u00ad'|'\\u00ad'|U+00AD|\u00ad|\"a\\u00ad\"|\"a\\u00ad\"|`a\u00ad`"},
      {0x0378, "'\\u0378'|'\\u0378'|U+0378|\u0378|\"a\\u0378\"|\"a\\u0378\"|`a\u0378`"},
      {0xE000, "'\\ue000'|'\\ue000'|U+E000|\ue000|\"a\\ue000\"|\"a\\ue000\"|`a\ue000`"},
      {0xFEFF, "'\\ufeff'|'\\ufeff'|U+FEFF|\ufeff|\"a\\ufeff\"|\"a\\ufeff\"|\"a\\ufeff\""},
      {0x1F600, "'\U0001f600'|'\\U0001f600'|U+1F600 '\U0001f600'|\U0001f600|\"a\U0001f600\"|\"a\\U0001f600\"|`a\U0001f600`"},
      {0xE0001, "'\\U000e0001'|'\\U000e0001'|U+E0001|\U000e0001|\"a\\U000e0001\"|\"a\\U000e0001\"|`a\U000e0001`"},
      {0x10FFFD, "'\\U0010fffd'|'\\U0010fffd'|U+10FFFD|\U0010fffd|\"a\\U0010fffd\"|\"a\\U0010fffd\"|`a\U0010fffd`"},
      {0x2028, "'\\u2028'|'\\u2028'|U+2028|\u2028|\"a\\u2028\"|\"a\\u2028\"|`a\u2028`"},
      {0x061C, "'\\u061c'|'\\u061c'|U+061C|\u061c|\"a\\u061c\"|\"a\\u061c\"|`a\u061c`"},
      {0x1680, "'\\u1680'|'\\u1680'|U+1680|\u1680|\"a\\u1680\"|\"a\\u1680\"|`a\u1680`"},
      {0x0301, "'\u0301'|'\\u0301'|U+0301 '\u0301'|\u0301|\"a\u0301\"|\"a\\u0301\"|`a\u0301`"},
      {0x3000, "'\\u3000'|'\\u3000'|U+3000|\u3000|\"a\\u3000\"|\"a\\u3000\"|`a\u3000`"},
      {0x1000C, "'\\U0001000c'|'\\U0001000c'|U+1000C|\U0001000c|\"a\\U0001000c\"|\"a\\U0001000c\"|`a\U0001000c`"},
      {0x2A6E0, "'\\U0002a6e0'|'\\U0002a6e0'|U+2A6E0|\U0002a6e0|\"a\\U0002a6e0\"|\"a\\U0002a6e0\"|`a\U0002a6e0`"},
      {0x3134B, "'\\U0003134b'|'\\U0003134b'|U+3134B|\U0003134b|\"a\\U0003134b\"|\"a\\U0003134b\"|`a\U0003134b`"},
      {0xE0041, "'\\U000e0041'|'\\U000e0041'|U+E0041|\U000e0041|\"a\\U000e0041\"|\"a\\U000e0041\"|`a\U000e0041`"},
      {0xE0100, "'\U000e0100'|'\\U000e0100'|U+E0100 '\U000e0100'|\U000e0100|\"a\U000e0100\"|\"a\\U000e0100\"|`a\U000e0100`"},
      {0x20000, "'\U00020000'|'\\U00020000'|U+20000 '\U00020000'|\U00020000|\"a\U00020000\"|\"a\\U00020000\"|`a\U00020000`"},
      {0x1F3FB, "'\U0001f3fb'|'\\U0001f3fb'|U+1F3FB '\U0001f3fb'|\U0001f3fb|\"a\U0001f3fb\"|\"a\\U0001f3fb\"|`a\U0001f3fb`"},
      {0x0600, "'\\u0600'|'\\u0600'|U+0600|\u0600|\"a\\u0600\"|\"a\\u0600\"|`a\u0600`"},
      {0x2060, "'\\u2060'|'\\u2060'|U+2060|\u2060|\"a\\u2060\"|\"a\\u2060\"|`a\u2060`"},
      {0xFFFC, "'\ufffc'|'\\ufffc'|U+FFFC '\ufffc'|\ufffc|\"a\ufffc\"|\"a\\ufffc\"|`a\ufffc`"},
      {0xFFFE, "'\\ufffe'|'\\ufffe'|U+FFFE|\ufffe|\"a\\ufffe\"|\"a\\ufffe\"|`a\ufffe`"},
      {0xF8FF, "'\\uf8ff'|'\\uf8ff'|U+F8FF|\uf8ff|\"a\\uf8ff\"|\"a\\uf8ff\"|`a\uf8ff`"},
      {0x1D173, "'\\U0001d173'|'\\U0001d173'|U+1D173|\U0001d173|\"a\\U0001d173\"|\"a\\U0001d173\"|`a\U0001d173`"},
      {0x110BD, "'\\U000110bd'|'\\U000110bd'|U+110BD|\U000110bd|\"a\\U000110bd\"|\"a\\U000110bd\"|`a\U000110bd`"},
      {0x0085, "'\\u0085'|'\\u0085'|U+0085|\u0085|\"a\\u0085\"|\"a\\u0085\"|`a\u0085`"},
      {0x00E9, "'\u00e9'|'\\u00e9'|U+00E9 '\u00e9'|\u00e9|\"a\u00e9\"|\"a\\u00e9\"|`a\u00e9`"},
      {0xA7CA, "'\ua7ca'|'\\ua7ca'|U+A7CA '\ua7ca'|\ua7ca|\"a\ua7ca\"|\"a\\ua7ca\"|`a\ua7ca`"},
      {0x1E94B, "'\U0001e94b'|'\\U0001e94b'|U+1E94B '\U0001e94b'|\U0001e94b|\"a\U0001e94b\"|\"a\\U0001e94b\"|`a\U0001e94b`"},
  };
  for (const auto& [r, want] : cases) {
    char esc[16];
    // Backslash, U and eight hex digits make ten characters, eleven with the terminator, so the
    // buffer has room. The template's own string syntax decodes the escape, which keeps the source
    // ASCII even for runes that can't be seen.
    std::snprintf(esc, sizeof esc, "\\U%08x", static_cast<unsigned>(r));
    // The rune is needed in two forms: as a decimal number, since %#U and %c take integers, and as
    // a quoted string constant. For 0xA0 they are 160 and "a\U000000a0".
    std::string n = std::to_string(r), s = std::string("\"a") + esc + "\"";
    // Two actions with a literal | between them produce the seven parts in the order of the table.
    // The number is passed four times and the string three times, one argument for each verb.
    std::string tmpl = "{{printf \"%q|%+q|%#U|%c\" " + n + " " + n + " " + n + " " + n + "}}|{{printf \"%q|%+q|%#q\" " +
                       s + " " + s + " " + s + "}}";
    auto t = GoTemplate::Parse("output", tmpl);
    ASSERT_TRUE(t) << tmpl << ": " << t.error().message();
    std::ostringstream out;
    ASSERT_TRUE(t->Execute(out, nlohmann::json::object())) << tmpl;
    EXPECT_EQ(out.str(), want) << tmpl;
  }
}

// Floats print as Go prints them, as kubectl printed these, even where the
// C locale's decimal point is a comma.
TEST(GoTemplatePrintfTest, FloatsIgnoreTheCLocale) {
  // Kept as a local of the test so that it is still in effect when the template runs below.
  cv::testing::DecimalCommaScope comma;
  if (!comma.active()) GTEST_SKIP() << "no de_DE locale and no localedef";
  char probe[8];
  // Proves that C's own printf writes a comma at this point. Without the check the test could pass
  // under a locale with a decimal point and show nothing.
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");
  // Two raw strings joined into one template, with thirteen verbs and thirteen arguments; the
  // space that ends the first string separates two arguments.
  auto t = GoTemplate::Parse(
      "output",
      R"({{printf "%e|%E|%f|%.2f|%g|%G|%.3g|%v|%#.0f|%08.3f|%x|%.1e|%10.4G" 1.5 1e300 0.1 2.675 1234567.0 1e-7 )"
      R"(3.14159 0.25 2.0 -3.5 1.5 12345.0 0.000123456}})");
  ASSERT_TRUE(t) << t.error().message();
  std::ostringstream out;
  ASSERT_TRUE(t->Execute(out, nlohmann::json::object()));
  // 2.675 gives 2.67 because the nearest double lies slightly below it. %#.0f keeps the point,
  // "2.". In %08.3f the sign counts toward the width and comes before the zeros, "-003.500".
  // %10.4G rounds to four significant digits, 0.0001235, nine characters, so one space goes in
  // front.
  EXPECT_EQ(out.str(),
            "1.500000e+00|1.000000E+300|0.100000|2.67|1.234567e+06|1E-07|3.14|0.25|2.|-003.500|0x1.8p+00|1.2e+04| "
            "0.0001235");
}

// Widths and precisions up to Go's limit of 1e6 and beyond it, as kubectl
// printed them: a number too long to read swallows the rest of the format,
// a too large or negative width or precision argument is refused.
TEST(GoTemplatePrintfTest, WidthsAndPrecisionsAsGoLimitsThem) {
  // ASSERT can't be used in a lambda that returns a value, so a failed parse is recorded with
  // EXPECT and execution is skipped. The empty string returned then fails the caller's comparison
  // too.
  auto run = [](const std::string& tmpl) {
    auto t = GoTemplate::Parse("output", tmpl);
    EXPECT_TRUE(t) << tmpl << ": " << t.error().message();
    std::ostringstream out;
    if (t) {
      EXPECT_TRUE(t->Execute(out, nlohmann::json::object())) << tmpl;
    }
    return out.str();
  };
  // When the width can't be read, the verb and the | after it are lost as well, so the argument is
  // left over and reported as EXTRA. A refused width or precision argument is still consumed, and
  // the value prints as if none had been given: %*d with 2147483648 and 5 gives %!(BADWIDTH)5. A
  // negative width within the limit means left-justified, so -4 and 1 give "1   ", and it
  // overrides the zero flag: %0*d with -4 and 3 gives "3   ". A negative precision is refused.
  const std::pair<const char*, const char*> cases[] = {
      {R"({{printf "%2147483648d|" 5}})", "%!(NOVERB)%!(EXTRA int=5)"},
      {R"({{printf "%.99999999999f|" 1.5}})", "%!(NOVERB)%!(EXTRA float64=1.5)"},
      {R"({{printf "%*d|%.*f|" 2147483648 5 2147483648 1.5}})", "%!(BADWIDTH)5|%!(BADPREC)1.500000|"},
      {R"({{printf "%*d|%.*f|" -1000001 5 -1000001 1.5}})", "%!(BADWIDTH)5|%!(BADPREC)1.500000|"},
      {R"({{printf "%-*d|%.*d|%*d|%-*d|%0*d|%.*s|%.*s" -3 5 -2 7 -4 1 -4 2 -4 3 0 "abc" 2 "abc"}})",
       "5  |%!(BADPREC)7|1   |2   |3   ||ab"},
  };
  for (const auto& [tmpl, want] : cases) EXPECT_EQ(run(tmpl), want) << tmpl;
  // Describes a result of about a million characters by its length, its beginning and its end,
  // instead of holding all of it.
  struct Long {
    const char* tmpl;
    size_t size;
    const char *head, *tail;
  };
  // The sizes follow from the format: a width of 1,000,000 plus the | makes 1,000,001, and
  // 1,000,000 decimals after "0." make 1,000,002. In the zero-padded row the minus sign comes
  // first and counts toward the width. The double nearest 0.1 has a finite decimal expansion of 55
  // places, so the digits at the head are exact and the rest are zeros.
  const Long longs[] = {
      {R"({{printf "%1000000.3f" 2.5}})", 1000000, "    ", " 2.500"},
      {R"({{printf "%-1000000d|" -5}})", 1000001, "-5  ", "  |"},
      {R"({{printf "%01000000d" -5}})", 1000000, "-00", "005"},
      {R"({{printf "%.1000000f" 0.1}})", 1000002, "0.1000000000000000055511151231257827021181583404541015625000", "000"},
  };
  for (const auto& l : longs) {
    std::string got = run(l.tmpl);
    EXPECT_EQ(got.size(), l.size) << l.tmpl;
    EXPECT_TRUE(got.starts_with(l.head)) << l.tmpl;
    EXPECT_TRUE(got.ends_with(l.tail)) << l.tmpl;
  }
}

// Joins n copies of s, reserving the full size first so that large counts don't reallocate; n of 0
// gives an empty string.
std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// define "t0" calls "t1" ... calls "t<n>", which prints x.
std::string TemplateChain(size_t n) {
  std::string out;
  // fmt reads doubled braces as one, so four stand for the two the template needs. For i = 0 this
  // adds {{define "t0"}}{{template "t1"}}{{end}}.
  for (size_t i = 0; i < n; ++i) out += fmt::format(R"({{{{define "t{}"}}}}{{{{template "t{}"}}}}{{{{end}}}})", i, i + 1);
  // The last definition prints x, and the call that starts the chain follows all definitions.
  // Running it makes n + 1 nested calls, t0 to t<n>, so n = 99999 is exactly the limit of 100,000
  // and n = 100000 is one call too many.
  return out + fmt::format(R"({{{{define "t{}"}}}}x{{{{end}}}}{{{{template "t0"}}}})", n);
}

// Like Case, but it owns its strings, because these templates are put together at run time. There
// is no error flag: ParseAndRun returns output and errors alike as text.
struct DeepCase {
  std::string tmpl;
  std::string want;  // output, or the parse or execution error
};

// Nesting as kubectl runs it (12,000 parentheses, 8,000 ifs, 100,000 calls
// of templates...), with its outputs and errors for {"spec":{"a":[1]}}.
std::vector<DeepCase> DeepCases() {
  // Calls itself without any condition, so only the limit on template depth ends it. Column 25 in
  // its error is the name in the inner call, not the one that started the recursion.
  const std::string recur = R"({{define "x"}}{{template "x" .}}{{end}}{{template "x" .}})";
  // The ranges use $ because inside the first one the dot is already the element 1, while $ stays
  // the root; a has one element, so each range runs once and x is printed once. Two limits are
  // tested. With one if per round, the recursion reaches 100,000 template calls first; with ten
  // ifs per round, the total nesting runs out first, and the error points at the condition of an
  // if instead of at a call. The 300,001 parentheses are one more than the limit named in their
  // message.
  return {
      {"{{" + Repeat("(", 12000) + "1" + Repeat(")", 12000) + "}}", "1"},
      {"{{" + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "}}", "1"},
      {Repeat("{{if 1}}", 8000) + "x" + Repeat("{{end}}", 8000), "x"},
      {Repeat("{{with 1}}", 20000) + "x" + Repeat("{{end}}", 20000), "x"},
      {Repeat("{{with $x := 1}}", 10000) + "{{$x}}" + Repeat("{{end}}", 10000), "1"},
      {Repeat("{{range $.spec.a}}", 10000) + "x" + Repeat("{{end}}", 10000), "x"},
      {Repeat("{{range $.spec.a}}", 10000) + "{{break}}" + Repeat("{{end}}", 10000) + "y", "y"},
      {"{{if 0}}" + Repeat("{{else if 0}}", 100000) + "{{else}}x{{end}}", "x"},
      {"{{" + Repeat(R"(printf "%v" ()", 6000) + "1" + Repeat(")", 6000) + "}}", "1"},
      {"{{" + Repeat("(print ", 6000) + "1" + Repeat(")", 6000) + "}}", "1"},
      {"{{1" + Repeat(" | print", 100000) + "}}", "1"},
      {"{{.metadata" + Repeat(".a", 100000) + "}}", "<no value>"},
      {R"({{define "u"}}{{)" + Repeat("(", 12000) + "1" + Repeat(")", 12000) + "}}{{end}}ok", "ok"},
      {TemplateChain(99999), "x"},
      {TemplateChain(100000),
       "template: output:1:4677767: executing \"t99999\" at <{{template \"t100000\"}}>: exceeded maximum template "
       "depth (100000)"},
      {recur, R"(template: output:1:25: executing "x" at <{{template "x" .}}>: exceeded maximum template depth (100000))"},
      {R"({{define "x"}}{{if 1}}{{template "x" .}}{{end}}{{end}}{{template "x" .}})",
       R"(template: output:1:33: executing "x" at <{{template "x" .}}>: exceeded maximum template depth (100000))"},
      {R"({{block "b0" .}}{{block "b0" .}}x{{end}}{{end}})",
       R"(template: output:1: template: multiple definition of template "b0")"},
      {"{{" + Repeat("(", 100000) + "1}}", "template: output:1: unclosed left paren"},
      {Repeat("{{if 1}}", 100000) + "x", "template: output:1: unexpected EOF"},
      // kubectl crashes on these (its stack grows past 1 GB).
      {"{{" + Repeat("(", 300001) + "1" + Repeat(")", 300001) + "}}",
       "template: output:1: exceeded maximum nesting depth (300000)"},
      {R"({{define "x"}})" + Repeat("{{if 1}}", 10) + R"({{template "x" .}})" + Repeat("{{end}}", 10) +
           R"({{end}}{{template "x" .}})",
       R"(template: output:1:27: executing "x" at <1>: exceeded maximum nesting depth)"},
  };
}

// Turns the three possible endings into one string: the parse error, the execution error or the
// output. Output written before an execution error is dropped. It contains no test assertions, so
// the threaded test can call it and compare afterwards.
std::string ParseAndRun(const std::string& tmpl, const nlohmann::json& data) {
  auto t = GoTemplate::Parse("output", tmpl);
  if (!t) return t.error().message();
  std::ostringstream out;
  auto r = t->Execute(out, data);
  return r ? out.str() : r.error().message();
}

TEST(GoTemplateTest, DeepNestingMatchesKubectl) {
  auto data = nlohmann::json::parse(R"({"spec":{"a":[1]}})");
  for (const auto& c : DeepCases()) {
    // The label is cut to 80 characters because some of these templates run to millions.
    EXPECT_EQ(ParseAndRun(c.tmpl, data), c.want) << c.tmpl.substr(0, 80);
  }
}

// The engine finds itself the stack it needs on a thread that has 8 MiB
// (parsing, walking and freeing the trees, and errors thrown from deep down).
TEST(GoTemplateTest, DeepNestingOnASmallStack) {
  auto data = nlohmann::json::parse(R"({"spec":{"a":[1]}})");
  auto cases = DeepCases();
  // Sized before the thread starts, so each result is assigned to its own slot and the vector
  // never grows while the thread uses it.
  std::vector<std::string> got(cases.size());
  // The thread only collects results; the comparisons wait until it is done. Joining at once keeps
  // the locals captured by reference alive for as long as the thread uses them, and makes got
  // complete before it is read. An exception that left the lambda would end the whole process, so
  // errors from deep nesting have to come back as messages from ParseAndRun.
  std::thread([&] {
    for (size_t i = 0; i < cases.size(); ++i) got[i] = ParseAndRun(cases[i].tmpl, data);
  }).join();
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << cases[i].tmpl.substr(0, 80);
}

// A 10,000-deep object through the printer: as data, in fmt's forms, in
// the debugging text of an error.
TEST(GoTemplatePrinterTest, DeepObject) {
  // The root, the value of spec and these 9,990 levels make 9,992 nested objects, a little under
  // 10,000.
  const size_t n = 9990;
  // With n = 1 this would be {"spec":{"d":{"a":1}}}, and the text expected for it below
  // map[spec:map[d:map[a:1]]].
  auto obj = nlohmann::json::parse(R"({"spec":{"d":)" + Repeat(R"({"a":)", n) + "1" + Repeat("}", n) + "}}");
  const std::string map = "map[spec:map[d:" + Repeat("map[a:", n) + "1" + Repeat("]", n) + "]]";
  // The same object goes through an action's own printing and through printf's %v, and both must
  // give the same text.
  for (const char* tmpl : {"{{.}}", R"({{printf "%v" .}})"}) {
    auto p = GoTemplatePrinter::New(tmpl);
    ASSERT_TRUE(p);
    std::ostringstream out;
    ASSERT_TRUE((*p)->PrintObj(obj, out)) << tmpl;
    EXPECT_EQ(out.str(), map) << tmpl;
  }
  // A call of an undefined template still parses, because the name is looked up only when the call
  // runs. So New succeeds and PrintObj fails, which makes it write the debugging report for the
  // deep object.
  auto p = GoTemplatePrinter::New(R"({{template "nope"}})");
  ASSERT_TRUE(p);
  std::ostringstream out;
  auto r = (*p)->PrintObj(obj, out);
  ASSERT_FALSE(r);
  // Looks only for the part of the report that shows the object in Go's map form, complete to its
  // line break; the report's full layout is compared in PrinterWritesDebugTextOnError.
  EXPECT_NE(out.str().find("\tobject given to template engine was:\n\t\t" + map + "\n"), std::string::npos);
}

}  // namespace
}  // namespace cv::kubectl
