/*
 * Gives the typed create sub-commands their common steps: flags, completion, printing and the run
 * sequence. The flags write into a ResourceOptions record, Complete then derives the name,
 * namespace, printer and client set from it, and the run step uses these. Completion must follow
 * parsing, because the printer is built from the flag values of that moment. Objects reach the
 * printer as JSON text, whatever the output format.
 */
#include "pkg/cmd/create/resource.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/base/stack.h"
#include "platform/cli/templates.h"
#include "platform/json/writer.h"
#include "platform/kubectl/reporter.h"

namespace cv::cmd::create {

namespace {

constexpr const char* kOutputUsage =
    "Output format. One of: "
    "json|yaml|name|go-template|go-template-file|template|templatefile|jsonpath|jsonpath-as-json|jsonpath-file.";

// Lowers only the letters of `a`, and only ASCII ones, so `b` must be given in lower case: "JSON"
// matches "json", but not the other way round.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// Recursion depth follows the nesting of the document, so each descent goes through EnsureStack.
void WriteOrdered(json::Writer& w, const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::object:
      w.BeginObject();
      for (const auto& [k, item] : v.items()) {
        w.Key(k);
        EnsureStack([&] { WriteOrdered(w, item); });
      }
      w.EndObject();
      break;
    case nlohmann::ordered_json::value_t::array:
      w.BeginArray();
      for (const auto& item : v) EnsureStack([&] { WriteOrdered(w, item); });
      w.EndArray();
      break;
    case nlohmann::ordered_json::value_t::string: w.String(v.get_ref<const std::string&>()); break;
    case nlohmann::ordered_json::value_t::boolean: w.Bool(v.get<bool>()); break;
    case nlohmann::ordered_json::value_t::number_integer: w.Int(v.get<int64_t>()); break;
    // Kept apart from the signed case because values above the int64_t maximum, such as
    // 18446744073709551615, would not survive the conversion.
    case nlohmann::ordered_json::value_t::number_unsigned: w.Uint(v.get<uint64_t>()); break;
    case nlohmann::ordered_json::value_t::number_float: w.Double(v.get<double>()); break;
    default: w.Null(); break;
  }
}

// Typed objects print as JSON in their members' order, without managed fields.
Result<void> PrintJSON(std::string_view text, std::ostream& out) {
  // The false argument turns parse exceptions off; bad input gives a discarded value instead,
  // tested next.
  auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) return Fail("unable to print an object that is not valid JSON");
  // On a document that is not an object, find returns end(), so such a value is printed unchanged.
  // Erasing an absent key does nothing.
  if (auto m = doc.find("metadata"); m != doc.end() && m->is_object()) m->erase("managedFields");
  std::string s;
  json::Writer w("    ", &s);
  WriteOrdered(w, doc);
  s += '\n';
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  return {};
}

}  // namespace

std::shared_ptr<kubectl::PrintFlags> NewCreatePrintFlags() {
  auto flags = std::make_shared<kubectl::PrintFlags>();
  flags->operation = "created";
  flags->allow_missing_template_keys = true;
  return flags;
}

// The name, namespace, printer and client set stay empty until Complete. The print flags are new
// for each record, as Complete changes them.
ResourceOptions NewCreateResourceOptions(const cmdutil::Factory& f) {
  ResourceOptions o;
  o.PrintFlags = NewCreatePrintFlags();
  o.Options = f.Options;
  o.Streams = f.Streams;
  return o;
}

// The flags are bound to the fields of `flags`, which must therefore outlive the command's
// parsing.
void AddCreatePrintFlags(cli::Command& cmd, kubectl::PrintFlags& flags) {
  cli::FlagSet& fl = cmd.Flags();
  fl.StringVar(&flags.template_argument, "template", "",
               "Template string or path to template file to use when -o=go-template, -o=go-template-file. The template "
               "format is golang templates [http://golang.org/pkg/text/template/#pkg-overview].");
  fl.BoolVar(&flags.allow_missing_template_keys, "allow-missing-template-keys", true,
             "If true, ignore any errors in templates when a field or map key is missing in the template. Only applies "
             "to golang and jsonpath output formats.");
  fl.StringVarP(&flags.output_format, "output", "o", "", kOutputUsage);
}

// PrintFlags must already be set, since it is dereferenced here. The record must not move
// afterwards, because the flags point into it.
void ResourceOptions::AddFlags(cli::Command& cmd) {
  AddCreatePrintFlags(cmd, *PrintFlags);
  cmd.Flags().StringVar(&FieldManager, "field-manager", kFieldManager,
                        "Name of the manager used to track field ownership.");
  cmd.Flags().BoolVar(&DryRun, "dry-run", false,
                      "If true, only print the object that would be sent, without sending it.");
}

// JSON takes its own path to keep the members in their order; the other formats parse into
// nlohmann::json, which sorts keys. The result holds a pointer to `out`, so the stream must
// outlive it.
Result<PrintFunc> NewPrintFunc(std::shared_ptr<const kubectl::PrintFlags> flags, std::ostream& out) {
  std::ostream* os = &out;
  if (EqualFold(flags->output_format, "json")) {
    return PrintFunc([os](std::string_view text) { return PrintJSON(text, *os); });
  }
  CV_ASSIGN_OR_RETURN(kubectl::PrinterPtr p, kubectl::NewPrinter(*flags));
  // Shared ownership makes the lambda copyable, which std::function requires.
  std::shared_ptr<kubectl::ResourcePrinter> printer = std::move(p);
  return PrintFunc([printer, os](std::string_view text) -> Result<void> {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return Fail("unable to print an object that is not valid JSON");
    return printer->PrintObj(doc, *os);
  });
}

// The name is checked first, so a usage error appears before the configuration is consulted. The
// client set is obtained for a dry run too, so its failure stops that as well.
Result<void> ResourceOptions::Complete(const cmdutil::Factory& f, cli::Command& cmd, const cli::ArgList& args) {
  CV_ASSIGN_OR_RETURN(Name, NameFromCommandArgs(cmd, args));
  // For `ci -- a b` the name is "ci" and Command becomes {"a", "b"}.
  if (args.size() > 1) Command.assign(args.begin() + 1, args.end());
  auto ns = Options->Namespace();
  if (!ns) return Fail("ToRawKubeConfigLoader: " + ns.error().message());
  Namespace = ns->first;
  // Must come before the printer is built, so that it sees "created (dry run)". A second call on
  // the same record would add the suffix again.
  if (DryRun) PrintFlags->operation = fmt::format("{} (dry run)", PrintFlags->operation);
  CV_ASSIGN_OR_RETURN(PrintObj, NewPrintFunc(PrintFlags, Streams.Out()));
  // The cause is kept as text only.
  auto clientset = f.Clientset();
  if (!clientset) return Fail(clientset.error().message());
  Clientset = std::move(*clientset);
  return {};
}

Result<std::string> NameFromCommandArgs(cli::Command& cmd, const cli::ArgList& args) {
  // Negative when no "--" was given, in which case all arguments count. `-- ci` gives 0 and is
  // refused although an argument exists.
  int at_dash = cmd.Flags().ArgsLenAtDash();
  size_t n = at_dash >= 0 ? static_cast<size_t>(at_dash) : args.size();
  if (n != 1) return Fail(kubectl::UsageError(cmd, fmt::format("exactly one NAME is required, got {}", n)));
  return args[0];
}

// Later slashes stay in the name. "/x" and "x" give the same pair, so callers cannot tell an empty
// namespace from an absent one.
std::pair<std::string, std::string> splitNamespacedName(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {"", std::string(text)};
  return {std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

std::string CreateLongDesc(std::string_view text) { return cli::LongDesc(text); }

std::string CreateExamples(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    // Empty strings between lines become blank lines, but leading ones vanish because `text` is
    // still empty.
    if (!text.empty()) text += '\n';
    text += line;
  }
  return cli::Examples(text);
}

// CheckErr does not return on an error, so validation sees only completed options and the run step
// only validated ones.
void SetRunHook(cli::Command& cmd, std::function<Result<void>(cli::Command&, const cli::ArgList&)> complete,
                std::function<Result<void>()> validate, std::function<Result<void>()> run) {
  cmd.Run = [complete = std::move(complete), validate = std::move(validate), run = std::move(run)](
                cli::Command& c, const cli::ArgList& args) {
    // Looked up when the command runs, so streams set after construction are used.
    std::ostream& err = c.ErrOrStderr();
    kubectl::CheckErr(complete(c, args), err);
    kubectl::CheckErr(validate(), err);
    kubectl::CheckErr(run(), err);
  };
}

}  // namespace cv::cmd::create
