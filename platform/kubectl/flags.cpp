/*
 * Declares flags that verbs have in common, each bound to a field of the verb's own options. The
 * flag set is handed pointers to those fields, so the options must outlive the parsing of the
 * command line. Text values are not checked here; whether one is allowed, and what it means, is
 * left to the code that reads it.
 */
#include "platform/kubectl/flags.h"

namespace cv::kubectl {

// The caller passes the help of -o because the formats differ by verb: get offers custom-columns
// and wide, which kPrinterOutputUsage does not list.
void AddPrintFlags(cli::FlagSet& fl, PrintFlags& print, const char* output_usage) {
  fl.StringVarP(&print.output_format, "output", "o", "", output_usage);
  fl.StringVar(&print.template_argument, "template", "",
               "Template string or path to template file to use when -o=go-template, -o=go-template-file. The template "
               "format is golang templates [http://golang.org/pkg/text/template/#pkg-overview].");
  fl.BoolVar(&print.allow_missing_template_keys, "allow-missing-template-keys", true,
             "If true, ignore any errors in templates when a field or map key is missing in the template. Only applies "
             "to golang and jsonpath output formats.");
  fl.BoolVar(&print.show_managed_fields, "show-managed-fields", false,
             "If true, keep the managedFields when printing objects in JSON or YAML format.");
}

// Declares only -R. A verb declares --filename itself, as get does, on the same FilenameOptions.
void AddRecursiveFlag(cli::FlagSet& fl, FilenameOptions& filenames) {
  fl.BoolVarP(&filenames.Recursive, "recursive", "R", false,
              "Process the directory used in -f, --filename recursively. Useful when you want to manage related "
              "manifests organized within the same directory.");
}

void AddLabelSelectorFlag(cli::FlagSet& fl, std::string& selector) {
  fl.StringVarP(&selector, "selector", "l", "",
                "Selector (label query) to filter on, supports '=', '==', and '!='.(e.g. -l key1=value1,key2=value2). "
                "Matching objects must satisfy all of the specified label constraints.");
}

void AddDryRunFlag(cli::FlagSet& fl, std::string& dry_run) {
  // The bare flag has a value of its own, so a reader can tell the cases apart: no flag gives
  // "none", --dry-run gives "unchanged", --dry-run=client gives "client".
  fl.StringVar(&dry_run, "dry-run", "none",
               "Must be \"none\", \"server\", or \"client\". If client strategy, only print the object that would be "
               "sent, without sending it. If server strategy, submit server-side request without persisting the "
               "resource.")
      ->NoOptDefVal = "unchanged";
}

void AddValidateFlag(cli::FlagSet& fl, std::string& validate) {
  // Here the default and the bare value agree, so --validate alone changes nothing. Synonyms are
  // not merged: --validate=true arrives as "true", and the reader must take it for "strict".
  fl.StringVar(
        &validate, "validate", "strict",
        "Must be one of: strict (or true), warn, ignore (or false). \"true\" or \"strict\" will use a schema to validate "
        "the input and fail the request if invalid. It will perform server side validation if ServerSideFieldValidation "
        "is enabled on the api-server, but will fall back to less reliable client-side validation if not. \"warn\" will "
        "warn about unknown or duplicate fields without blocking the request if server-side field validation is enabled "
        "on the API server, and behave as \"ignore\" otherwise. \"false\" or \"ignore\" will not perform any schema "
        "validation, silently dropping any unknown or duplicate fields.")
      ->NoOptDefVal = "strict";
}

}  // namespace cv::kubectl
