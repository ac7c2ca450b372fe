// cvctl apply view-last-applied, set-last-applied and edit-last-applied beside
// kubectl's against the sandbox. Commands that change objects run on twins:
// kubectl on "<name>-k", cvctl on "<name>-c", and the answers are compared
// with the names swapped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "test/e2e/conformance.h"

namespace cv::e2e {
namespace {

namespace fs = std::filesystem;

// `extra` is pasted between the labels and `spec`, so it has to be whole lines indented by two
// spaces, as in "  annotations:\n    note: kept\n". The edit cases' first `sed` counts on
// `replicas: 5`.
std::string Cluster(const std::string& name, const std::string& extra = "") {
  return "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: " + name +
         "\n  labels:\n    app: view\n" + extra + "spec:\n  replicas: 5\n  ratio: 1.50\n";
}

// "@" in `s` becomes `side` ("k" or "c").
std::string Side(const std::string& s, const std::string& side) { return ReplaceAll(s, "@", side); }

// The temporary files' names differ by program and random part.
std::string WithoutTempNames(const std::string& s) {
  // The slash in front is part of the match but the directory before it is not, so
  // "/d/kubectl-edit-12ab.yaml" and "/d/cvctl-edit-9z.yaml" both become "/d/EDITFILE" while a
  // different directory still shows.
  static const std::regex kTemp("/(kubectl|cvctl)-edit-[0-9A-Za-z]+\\.(yaml|json)");
  return std::regex_replace(s, kTemp, "/EDITFILE");
}

// Commands that only read run against the same objects for both programs; those that write go
// through ExpectSameOnTwins, so neither program sees the other's changes. Each test uses object
// names of its own.
class LastAppliedConformance : public ConformanceTest<LastAppliedConformance> {
 public:
  static void SeedSandbox(SandboxAPIServer&) {}

 protected:
  void SetUp() override {
    ConformanceTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be asked for again
    // here.
    if (IsSkipped()) return;
    // ExpectSameOnTwins hands this directory to both programs as TMPDIR.
    fs::create_directories(dir_.Path("tmp"));
  }

  // kubectl apply (with the annotation) or create (without it) of a manifest.
  void Make(const std::string& verb, const std::string& manifest) {
    // "-f -" reads the manifest from standard input, which is the last argument of the Kubectl
    // call below.
    std::vector<std::string> args = {verb, "-f", "-"};
    if (verb == "create") args.push_back("--validate=false");
    auto r = Kubectl(args, std::chrono::seconds(60), manifest);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // kubectl makes both twins, so they start alike whatever cvctl does. The manifest's name needs
  // an "@"; without it both calls would name the same object.
  void MakeTwins(const std::string& verb, const std::string& manifest) {
    Make(verb, Side(manifest, "k"));
    Make(verb, Side(manifest, "c"));
  }

  // An editor script: appends what it is given to $EDLOG, then runs `action`
  // on the file ($f); $n counts its runs in this command.
  std::string Editor(const std::string& name, const std::string& action) {
    std::string path = dir_.Path(name);
    // The empty loop leaves $f at the last argument, the file to edit. The count is kept in a file
    // because each run is a new shell. A fourth run exits with 9, so a command that keeps
    // reopening the editor comes to an end.
    WriteFile(path,
              "#!/bin/sh\n"
              "for f; do :; done\n"
              "n=$(cat \"$EDLOG.n\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$EDLOG.n\"\n"
              "echo \"run $n, $# arguments\" >> \"$EDLOG\"\n"
              "cat \"$f\" >> \"$EDLOG\"\n"
              "[ $n -gt 3 ] && exit 9\n" +
                  action + "\n",
              0755);
    return path;
  }

  // `args` with "@" run as kubectl on the "-k" twins and as cvctl on the "-c"
  // ones; output, errors, status and what the editor saw must agree.
  void ExpectSameOnTwins(const std::vector<std::string>& args, const std::string& editor = "") {
    SCOPED_TRACE(JoinArgs(args));
    // The twins are apart: both sides run at once.
    std::map<std::string, ProcessResult> got{{"k", {}}, {"c", {}}};
    // Both keys exist before the two runs start, and the runs reach them with at(), which inserts
    // nothing. Each run therefore writes only its own value, and no lock is needed.
    std::map<std::string, std::string> seen{{"k", ""}, {"c", ""}};
    auto run = [&](const std::string& side) {
      std::vector<std::string> a;
      for (const auto& x : args) a.push_back(Side(x, side));
      std::string log = dir_.Path("editor-" + side + ".log");
      // The log and the count of an earlier call must go: with one editor run per command, the
      // fourth command would otherwise begin at $n = 4 and the script would exit with 9.
      fs::remove(log);
      fs::remove(log + ".n");
      std::map<std::string, std::string> env = {{"TMPDIR", dir_.Path("tmp")}, {"EDLOG", log}};
      if (!editor.empty()) env["EDITOR"] = editor;
      got.at(side) = side == "k" ? Kubectl(a, std::chrono::seconds(60), "", env) : Cvctl(a, std::chrono::seconds(60), "", env);
      // An editor that was never started leaves no log; that reads as empty, and then the other
      // side's must be empty too.
      seen.at(side) = Exists(log) ? ReadFile(log) : "";
    };
    BothAtOnce([&] { run("k"); }, [&] { run("c"); });
    // The twins' names change sides; the test's directory (whose random name
    // may hold "-k" too) stays.
    auto swap = [this](const std::string& s) {
      const std::string& home = dir_.path();
      // The directory is hidden behind a \x01 byte while the names change: "/tmp/a-kq/set-k.yaml"
      // becomes "\x01/set-k.yaml", then "\x01/set-c.yaml", then "/tmp/a-kq/set-c.yaml". Temporary
      // names come last; a random part changed by the swap still matches their pattern.
      return WithoutTempNames(ReplaceAll(ReplaceAll(ReplaceAll(s, home, "\x01"), "-k", "-c"), "\x01", home));
    };
    ProcessResult want = got["k"];
    want.out = swap(want.out);
    want.err = swap(want.err);
    // cvctl's twins already carry "-c", so only the temporary file names need evening out here.
    got["c"].err = WithoutTempNames(got["c"].err);
    ExpectSame(want, got["c"]);
    // The logs hold the run numbers, the argument counts and the file as it was before each
    // action, so the number of editor runs and the text offered must agree as well.
    EXPECT_EQ(seen["c"], swap(seen["k"]));
  }

  // kubectl reads the annotations of both twins, so cvctl's own output plays no part in the
  // comparison.
  std::string Annotations(const std::string& name) {
    auto r = Kubectl({"get", "pulsarcluster", name, "-o", "jsonpath={.metadata.annotations}"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // Takes the name without its suffix. Only the full twin name is replaced, so any other
  // difference in the stored text shows, even where both programs printed the same.
  void ExpectSameAnnotations(const std::string& name) {
    EXPECT_EQ(ReplaceAll(Annotations(name + "-k"), name + "-k", name + "-c"), Annotations(name + "-c"));
  }
};

TEST_F(LastAppliedConformance, ViewSameAsKubectl) {
  Make("apply", Cluster("va"));
  Make("apply", Cluster("vb"));
  Make("create", Cluster("vnone"));
  WriteFile(dir_.Path("va.yaml"), Cluster("va"));
  WriteFile(dir_.Path("vnone.yaml"), Cluster("vnone"));
  fs::create_directories(dir_.Path("kz"));
  // The prefix "v" and the name "b" give "vb", the object applied above.
  WriteFile(dir_.Path("kz/kustomization.yaml"), "namePrefix: v\nresources:\n- b.yaml\n");
  WriteFile(dir_.Path("kz/b.yaml"), Cluster("b"));
  // In the list of three, the object without the annotation stands between two that have it, which
  // shows what each program prints around the failure.
  ExpectSameAnswers({
      {"apply", "view-last-applied", "pulsarcluster/va"},
      {"apply", "view-last-applied", "pulsarcluster/va", "-o", "json"},
      {"apply", "view-last-applied", "pulsarclusters", "va", "vb", "-o", "yaml"},
      {"apply", "view-last-applied", "pulsarcluster/vb", "pulsarcluster/vnone", "pulsarcluster/va", "-o", "json"},
      {"apply", "view-last-applied", "pulsarclusters", "-l", "app=view"},
      {"apply", "view-last-applied", "pulsarclusters", "--all", "-o", "json"},
      {"apply", "view-last-applied", "-f", dir_.Path("va.yaml")},
      {"apply", "view-last-applied", "-k", dir_.Path("kz"), "-o", "json"},
      {"apply", "view-last-applied", "-f", dir_.Path("vnone.yaml")},
      {"apply", "view-last-applied", "pulsarcluster/vnone"},
      {"apply", "view-last-applied", "pulsarcluster/va", "-o", "name"},
      {"apply", "view-last-applied", "pulsarcluster/nope"},
      {"apply", "view-last-applied", "pulsarclusters"},
      {"apply", "view-last-applied"},
  });
}

TEST_F(LastAppliedConformance, SetLastAppliedSameAsKubectl) {
  MakeTwins("create", Cluster("set-@"));
  // The live objects lack this `note`, so comparing annotations shows whether both programs treat
  // it alike: stored in the last-applied text only, or set on the object too.
  WriteFile(dir_.Path("set-k.yaml"), Cluster("set-k", "  annotations:\n    note: kept\n"));
  WriteFile(dir_.Path("set-c.yaml"), Cluster("set-c", "  annotations:\n    note: kept\n"));
  // Names the same object without labels and spec, so setting it later changes the stored text.
  WriteFile(dir_.Path("set2-k.yaml"), "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: set-k\n");
  WriteFile(dir_.Path("set2-c.yaml"), "apiVersion: cloud.corvane.io/v1alpha1\nkind: PulsarCluster\nmetadata:\n  name: set-c\n");
  // The "@" stays in the paths until ExpectSameOnTwins fills it in, which is why each file is
  // written once per side.
  const std::string file = dir_.Path("set-@.yaml"), other = dir_.Path("set2-@.yaml");
  // Without the annotation: refused unless created; dry runs change nothing.
  ExpectSameOnTwins({"apply", "set-last-applied", "-f", file});
  ExpectSameOnTwins({"apply", "set-last-applied", "-f", file, "--create-annotation", "--dry-run=client"});
  ExpectSameOnTwins({"apply", "set-last-applied", "-f", file, "--create-annotation", "--dry-run=server"});
  ExpectSameAnnotations("set");
  ExpectSameOnTwins({"apply", "set-last-applied", "-f", file, "--create-annotation"});
  ExpectSameAnnotations("set");
  // The annotation exists by now, so the flag that creates it is no longer needed; the same file
  // again is the case with nothing to change.
  ExpectSameOnTwins({"apply", "set-last-applied", "-f", file});
  ExpectSameOnTwins({"apply", "set-last-applied", "-f", other, "-o", "name"});
  ExpectSameAnnotations("set");
  ExpectSameOnTwins({"apply", "view-last-applied", "pulsarcluster/set-@"});
  ExpectSameOnTwins({"apply", "set-last-applied", "-f", dir_.Path("missing-@.yaml")});
  ExpectSameOnTwins({"apply", "set-last-applied"});
}

TEST_F(LastAppliedConformance, EditLastAppliedSameAsKubectl) {
  MakeTwins("apply", Cluster("ed-@"));
  MakeTwins("create", Cluster("ednone-@"));
  const std::string obj = "pulsarcluster/ed-@";
  struct Case {
    std::string action;
    std::vector<std::string> flags;
  };
  // The cases share one pair of objects and build on each other: replicas goes 5, 6, 7, 8, 9, 10.
  // A `sed` whose pattern is not found changes nothing, so a case moved or put in between can turn
  // later ones into edits without a change.
  const std::vector<Case> cases = {
      {"true", {}},                                                       // no changes
      {"true", {"-o", "json"}},                                           // no changes, JSON
      {"sed -i 's/replicas: 5/replicas: 6/' \"$f\"", {}},                 // edited
      {"sed -i 's/\"replicas\": 6/\"replicas\": 7/' \"$f\"", {"-o", "json"}},
      {"sed -i 's/replicas: 7/replicas: 8/' \"$f\"", {"-o", "yaml"}},
      {"echo '# only a comment' >> \"$f\"; sed -i 's/replicas: 8/replicas:   8/' \"$f\"", {}},
      // Invalid, then fixed: the second run shows the reason in the header.
      {"if [ $n = 1 ]; then sed -i '/^kind/d' \"$f\"; else sed -i 's/replicas: 8/replicas: 9/; "
       "s/^apiVersion.*/&\\nkind: PulsarCluster/' \"$f\"; fi",
       {}},
      // Invalid twice: cancelled, a copy kept.
      {"sed -i '/^kind/d;/^apiVersion/d' \"$f\"", {}},
      {": > \"$f\"", {"--validate=false"}},
      {"exit 3", {}},
      {"rm \"$f\"", {}},
      {"sed -i 's/namespace: default/namespace: other/' \"$f\"", {}},
      {"sed -i 's/replicas: 9/replicas: 10/' \"$f\"", {"--windows-line-endings"}},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"apply", "edit-last-applied", obj};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ExpectSameOnTwins(args, Editor("ed" + std::to_string(i++) + ".sh", c.action));
    // Compared after every case, so a difference is reported where it arose and not covered by the
    // next edit.
    ExpectSameAnnotations("ed");
  }
  ExpectSameOnTwins({"apply", "edit-last-applied", "pulsarcluster/ednone-@"}, Editor("none.sh", "true"));
  ExpectSameOnTwins({"apply", "edit-last-applied", "pulsarcluster/nope-@"}, Editor("none.sh", "true"));
  ExpectSameOnTwins({"apply", "edit-last-applied", obj, "-o", "name"}, Editor("none.sh", "true"));
}

// The editor setting is split into words and the file is one more argument:
// neither is read by a shell, and the file is private and removed.
TEST_F(LastAppliedConformance, EditorSettingIsNotShellInterpolated) {
  Make("apply", Cluster("quoted"));
  fs::create_directories(dir_.Path("my tools"));
  // A shell reading this path would run the `touch` commands and leave the INJECTED files looked
  // for below.
  std::string tmp = dir_.Path("t $(touch INJECTED1); `touch INJECTED2`");
  fs::create_directories(tmp);
  std::string log = dir_.Path("args.log");
  // Logs the argument count, each argument on its own line, then the file's mode, taken before
  // `sed -i` rewrites the file.
  WriteFile(dir_.Path("my tools/ed it.sh"),
            "#!/bin/sh\n"
            "for f; do :; done\n"
            "echo \"$#\" > '" + log + "'\n"
            "for a; do echo \"$a\" >> '" + log + "'; done\n"
            "stat -c %a \"$f\" >> '" + log + "'\n"
            "sed -i 's/replicas: 5/replicas: 6/' \"$f\"\n",
            0755);
  // The quotes must group words without anything being expanded: the program's path with its
  // space, "--mark", and one argument of several words. With the file added, the script counts 3.
  std::string setting = "'" + dir_.Path("my tools/ed it.sh") + "' --mark \"two words; $(touch INJECTED3)\"";
  // /bin/false would fail as an editor, so success also shows that KUBE_EDITOR goes before EDITOR.
  auto r = Cvctl({"apply", "edit-last-applied", "pulsarcluster/quoted"}, std::chrono::seconds(60), "",
                 {{"TMPDIR", tmp}, {"KUBE_EDITOR", setting}, {"EDITOR", "/bin/false"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "pulsarcluster.cloud.corvane.io/quoted edited\n");
  std::string seen = ReadFile(log);
  std::vector<std::string> lines;
  for (size_t p = 0, nl; (nl = seen.find('\n', p)) != std::string::npos; p = nl + 1) lines.push_back(seen.substr(p, nl - p));
  // Count, three arguments and mode make five lines; the checks below index them, so a different
  // number has to stop the test.
  ASSERT_EQ(lines.size(), 5u) << seen;
  EXPECT_EQ(lines[0], "3");
  EXPECT_EQ(lines[1], "--mark");
  EXPECT_EQ(lines[2], "two words; $(touch INJECTED3)");
  EXPECT_TRUE(lines[3].starts_with(tmp + "/cvctl-edit-")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with(".yaml")) << lines[3];
  EXPECT_EQ(lines[4], "600");
  EXPECT_TRUE(fs::is_empty(tmp));
  // A relative `touch` writes to the working directory of whichever process runs it, so the test's
  // directory, TMPDIR and the current directory are all searched.
  for (const char* name : {"INJECTED1", "INJECTED2", "INJECTED3"}) {
    EXPECT_FALSE(Exists(dir_.Path(name))) << name;
    EXPECT_FALSE(Exists(tmp + "/" + name)) << name;
    EXPECT_FALSE(Exists(name)) << name;
  }
  // The script's change from 5 to 6 must have reached the stored annotation, not just the
  // temporary file.
  auto view = Cvctl({"apply", "view-last-applied", "pulsarcluster/quoted", "-o", "json"});
  EXPECT_NE(view.out.find("\"replicas\": 6"), std::string::npos) << view.out;
}

}  // namespace
}  // namespace cv::e2e
