/*
 * These tests pin down the command-line parser and its texts: which argument forms are accepted,
 * what lands in the bound variables, and the exact wording of errors, notices and usage lines. The
 * parsing tests build a Fixture, whose FlagSet writes through pointers into the Fixture's own
 * fields, then call Parse and compare the fields or the returned error. Parsing changes both the
 * fields and the set, so table-driven tests make a fresh Fixture for each case. The last test
 * covers the duration and quoting helpers without a FlagSet.
 */
#include "platform/cli/flags.h"

#include <gtest/gtest.h>

namespace cv::cli {
namespace {

using ::std::chrono::nanoseconds;

// A small set of every kind, as commands declare them.
struct Fixture {
  // The set below keeps the addresses of these fields, so a copied Fixture would still parse into
  // the original's fields.
  std::string name, out;
  bool verbose = false, all = false;
  int count = 0;
  std::int64_t big = 0;
  std::vector<std::string> tags, files;
  nanoseconds timeout{0};
  FlagSet fs{"test"};

  Fixture() {
    fs.StringVarP(&name, "name", "n", "", "the name");
    fs.StringVarP(&out, "output", "o", "text", "output format");
    fs.BoolVarP(&verbose, "verbose", "v", false, "talk more");
    fs.BoolVarP(&all, "all", "A", false, "all of them");
    fs.IntVarP(&count, "count", "c", 0, "how many");
    fs.Int64Var(&big, "big", 0, "a large number");
    fs.StringSliceVarP(&tags, "tag", "t", {}, "tags");
    fs.StringArrayVarP(&files, "filename", "f", {}, "files");
    fs.DurationVar(&timeout, "timeout", nanoseconds(0), "how long");
  }
};

// Each row gives the arguments and the complete state expected afterwards, so a value that leaks
// into the wrong flag or into the positionals also fails.
TEST(FlagParse, FormsOfValues) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    bool verbose;
    bool all;
    int count;
    std::vector<std::string> positional;
  };
  // In a shorthand group, flags without a value are read letter by letter until one takes a value
  // and swallows the rest: -vAna sets v and A, then n to "a". A bool takes a value only after '=',
  // so in {"--verbose", "false"} the second word is positional. Integers follow their prefix: 0x10
  // is 16, -0b101 is -5, and both 0o17 (15) and 010 (8) are octal. A lone "-" is positional, while
  // "--" is dropped and everything behind it is kept as it stands.
  const Case cases[] = {
      {{"--name=a"}, "a", false, false, 0, {}},
      {{"--name", "a"}, "a", false, false, 0, {}},
      {{"-n", "a"}, "a", false, false, 0, {}},
      {{"-na"}, "a", false, false, 0, {}},
      {{"-n=a"}, "a", false, false, 0, {}},
      {{"--name="}, "", false, false, 0, {}},
      {{"-vA"}, "", true, true, 0, {}},
      {{"-vAna"}, "a", true, true, 0, {}},
      {{"-vc3"}, "", true, false, 3, {}},
      {{"--verbose=false", "-A=true"}, "", false, true, 0, {}},
      {{"x", "--name", "a", "y"}, "a", false, false, 0, {"x", "y"}},
      {{"--verbose", "false"}, "", true, false, 0, {"false"}},
      {{"-", "--count=0x10"}, "", false, false, 16, {"-"}},
      {{"--count=-0b101"}, "", false, false, -5, {}},
      {{"--count", "0o17"}, "", false, false, 15, {}},
      {{"--count", "010"}, "", false, false, 8, {}},
      {{"a", "--", "--name", "-v"}, "", false, false, 0, {"a", "--name", "-v"}},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto r = f.fs.Parse(c.args);
    // A failed parse stops the test here, since the comparisons below would only report leftovers.
    ASSERT_TRUE(r) << c.args[0] << ": " << r.error().message();
    EXPECT_EQ(f.name, c.name) << c.args[0];
    EXPECT_EQ(f.verbose, c.verbose) << c.args[0];
    EXPECT_EQ(f.all, c.all) << c.args[0];
    EXPECT_EQ(f.count, c.count) << c.args[0];
    EXPECT_EQ(f.fs.Args(), c.positional) << c.args[0];
  }
}

TEST(FlagParse, ArgsLenAtDash) {
  Fixture f;
  // The result counts positionals, not arguments: "a" and "b" precede the dash and -v does not
  // count, which gives 2. Without a "--" it is -1, so 0 can still mean a dash with nothing before
  // it.
  ASSERT_TRUE(f.fs.Parse({"a", "-v", "b", "--", "c"}));
  EXPECT_EQ(f.fs.ArgsLenAtDash(), 2);
  Fixture g;
  ASSERT_TRUE(g.fs.Parse({"a"}));
  EXPECT_EQ(g.fs.ArgsLenAtDash(), -1);
}

TEST(FlagParse, SlicesRepeatAndSplitArraysDoNot) {
  Fixture f;
  // Slice values are read as a CSV record, so the quotes keep "d,e" together while the comma after
  // them still splits. The array flag keeps "x,y" whole.
  ASSERT_TRUE(f.fs.Parse({"-t", "a,b", "--tag=c", "--tag", "\"d,e\",f", "-f", "x,y", "-f=z"}));
  EXPECT_EQ(f.tags, (std::vector<std::string>{"a", "b", "c", "d,e", "f"}));
  EXPECT_EQ(f.files, (std::vector<std::string>{"x,y", "z"}));

  // The first value given replaces a default; an empty value gives none.
  std::vector<std::string> v;
  FlagSet fs;
  fs.StringSliceVar(&v, "s", {"def"}, "");
  ASSERT_TRUE(fs.Parse({"--s="}));
  EXPECT_TRUE(v.empty());
  // The second Parse on the same set starts from the emptied list, and "def" does not come back.
  ASSERT_TRUE(fs.Parse({"--s=a"}));
  EXPECT_EQ(v, (std::vector<std::string>{"a"}));
}

// Messages are compared whole, so a change in punctuation or quoting fails here.
TEST(FlagParse, ErrorTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // In a group the error shows only what was left to read: -vxz has consumed v, so it reports 'x'
  // in -xz. A flag with a shorthand is named by both forms, one without by its long form alone.
  // 99999999999 would fit in 64 bits but not in the int behind --count, while the --big value is
  // one above the largest int64. The column in the CSV error counts from 1, so the quote in a"b
  // stands at 2.
  const Case cases[] = {
      {{"--nosuch"}, "unknown flag: --nosuch"},
      {{"--nosuch=1"}, "unknown flag: --nosuch"},
      {{"-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"-vxz"}, "unknown shorthand flag: 'x' in -xz"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-vn"}, "flag needs an argument: 'n' in -n"},
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"--count=x"}, "invalid argument \"x\" for \"-c, --count\" flag: strconv.ParseInt: parsing \"x\": invalid syntax"},
      {{"--count=1_000"},
       "invalid argument \"1_000\" for \"-c, --count\" flag: strconv.ParseInt: parsing \"1_000\": invalid syntax"},
      {{"--count=99999999999"},
       "invalid argument \"99999999999\" for \"-c, --count\" flag: strconv.ParseInt: parsing \"99999999999\": value "
       "out of range"},
      {{"--big=9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"--big\" flag: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range"},
      {{"--verbose=yes"},
       "invalid argument \"yes\" for \"-v, --verbose\" flag: strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {{"--timeout=5"}, "invalid argument \"5\" for \"--timeout\" flag: time: missing unit in duration \"5\""},
      {{"--timeout=5y"},
       "invalid argument \"5y\" for \"--timeout\" flag: time: unknown unit \"y\" in duration \"5y\""},
      {{"--tag", "a\"b"},
       "invalid argument \"a\\\"b\" for \"-t, --tag\" flag: parse error on line 1, column 2: bare \" in "
       "non-quoted-field"},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto r = f.fs.Parse(c.args);
    ASSERT_FALSE(r) << c.args[0];
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(FlagParse, HelpWithoutAHelpFlag) {
  // The fixture declares neither "help" nor "h", so Parse answers with the kErrHelp error instead
  // of an unknown-flag message; callers tell the two apart with Is.
  Fixture f;
  auto r = f.fs.Parse({"--help"});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kErrHelp));
  Fixture g;
  EXPECT_TRUE(g.fs.Parse({"-h"}).error().Is(kErrHelp));
}

TEST(FlagSet, VisitSeesOnlySetFlagsInNameOrder) {
  Fixture f;
  // The arguments are neither sorted nor unique: -v comes first and again last, yet it is visited
  // once, after "count" and "name". Giving --name an empty value equal to its default still marks
  // it as changed.
  ASSERT_TRUE(f.fs.Parse({"-v", "--name=", "-c", "2", "-v"}));
  std::vector<std::string> seen;
  f.fs.Visit([&](Flag& fl) { seen.push_back(fl.Name); });
  EXPECT_EQ(seen, (std::vector<std::string>{"count", "name", "verbose"}));
  EXPECT_TRUE(f.fs.Lookup("name")->Changed);
  EXPECT_FALSE(f.fs.Lookup("output")->Changed);
  EXPECT_EQ(f.out, "text");
}

TEST(FlagSet, DeprecationNotices) {
  Fixture f;
  ASSERT_TRUE(f.fs.MarkDeprecated("all", "use --verbose instead"));
  ASSERT_TRUE(f.fs.MarkShorthandDeprecated("name", "use --name"));
  // A deprecation needs a message to show, so an empty one is refused.
  EXPECT_FALSE(f.fs.MarkDeprecated("count", ""));
  EXPECT_EQ(f.fs.MarkHidden("nosuch").error().message(), "flag \"nosuch\" does not exist");
  std::string warnings;
  // Each notice depends on the spelling used: --all is deprecated as a flag, while for "name" it
  // is the -n form that triggers the shorthand notice.
  ASSERT_TRUE(f.fs.Parse({"--all", "-n", "x"}, &warnings));
  EXPECT_EQ(warnings,
            "Flag --all has been deprecated, use --verbose instead\n"
            "Flag shorthand -n has been deprecated, use --name\n");
}

TEST(FlagSet, UsageLines) {
  std::string s, def, l;
  bool b = false, t = true;
  int i = 0, j = 3;
  std::vector<std::string> sl, sd, arr;
  // The durations are passed below as their own defaults; 90 seconds must print as 1m30s.
  nanoseconds d{0}, d2 = std::chrono::seconds(90);
  FlagSet fs;
  fs.StringVarP(&s, "namespace", "n", "", "If present, the namespace scope");
  fs.StringVar(&def, "site", "global", "Site");
  // The backquoted word becomes the value's placeholder in the left column and loses its quotes in
  // the text. The line break tests the indentation of continuation lines.
  fs.StringVar(&l, "label", "", "A `key` to match\nsecond line");
  fs.BoolVar(&b, "client", false, "Client only.");
  fs.BoolVar(&t, "insecure", true, "Skip TLS.");
  fs.IntVar(&i, "size", 0, "Size");
  fs.IntVarP(&j, "replicas", "r", 3, "Replicas");
  fs.StringSliceVar(&sl, "tags", {}, "Tags");
  fs.StringSliceVar(&sd, "cols", {"a", "b c"}, "Columns");
  fs.StringArrayVar(&arr, "filename", {}, "Files");
  fs.DurationVar(&d, "timeout", d, "Timeout");
  fs.DurationVar(&d2, "wait", d2, "Wait");
  std::string hidden;
  fs.StringVar(&hidden, "secret", "", "not shown");
  ASSERT_TRUE(fs.MarkHidden("secret"));
  // Lines are sorted by name whatever the order of declaration. Descriptions start three blanks
  // after the widest left part, here "--filename stringArray". Defaults that are empty, zero or
  // false are left out, and string defaults are quoted.
  EXPECT_EQ(fs.FlagUsages(),
            "      --client                 Client only.\n"
            "      --cols strings           Columns (default [a,b c])\n"
            "      --filename stringArray   Files\n"
            "      --insecure               Skip TLS. (default true)\n"
            "      --label key              A key to match\n"
            "                               second line\n"
            "  -n, --namespace string       If present, the namespace scope\n"
            "  -r, --replicas int           Replicas (default 3)\n"
            "      --site string            Site (default \"global\")\n"
            "      --size int               Size\n"
            "      --tags strings           Tags\n"
            "      --timeout duration       Timeout\n"
            "      --wait duration          Wait (default 1m30s)\n");
}

TEST(GoTexts, DurationsAndQuoting) {
  // Each pair is checked both ways, so the texts are the canonical form: minutes keep their "0s",
  // and 3723500 ms is 3600 + 120 + 3.5 seconds. The bytes c2 b5 are the UTF-8 micro sign.
  const std::pair<std::string, nanoseconds> durations[] = {
      {"0s", nanoseconds(0)},
      {"1ns", nanoseconds(1)},
      {"1.5\xc2\xb5s", nanoseconds(1500)},
      {"300ms", std::chrono::milliseconds(300)},
      {"2m0s", std::chrono::minutes(2)},
      {"1h2m3.5s", std::chrono::milliseconds(3723500)},
      {"-10s", std::chrono::seconds(-10)},
  };
  for (const auto& [text, d] : durations) {
    EXPECT_EQ(FormatGoDuration(d), text);
    auto parsed = ParseGoDuration(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, d) << text;
  }
  // Parsing also takes a fraction of an hour, 1.5 × 60 = 90 minutes, though formatting puts
  // fractions on the seconds.
  EXPECT_EQ(*ParseGoDuration("1.5h"), std::chrono::minutes(90));
  EXPECT_EQ(ParseGoDuration("").error().message(), "time: invalid duration \"\"");

  EXPECT_EQ(GoQuote("a\"b\\c\n\t\x01\x7f"), "\"a\\\"b\\\\c\\n\\t\\x01\\x7f\"");
  // Valid UTF-8 passes through unchanged, while a byte that is not part of a valid sequence is
  // written as \x and two hex digits.
  EXPECT_EQ(GoQuote("caf\xc3\xa9 \xff"), "\"caf\xc3\xa9 \\xff\"");
}

}  // namespace
}  // namespace cv::cli
