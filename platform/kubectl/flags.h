#pragma once
// Flags that several verbs declare alike.

#include <string>

#include "platform/cli/flags.h"
#include "platform/kubectl/builder.h"
#include "platform/kubectl/printers/printers.h"

namespace cv::kubectl {

// The help text of -o where all the printers but the table are offered.
inline constexpr const char* kPrinterOutputUsage =
    "Output format. One of: (json, yaml, name, go-template, go-template-file, template, templatefile, jsonpath, "
    "jsonpath-as-json, jsonpath-file).";

// -o (with the verb's own help text), --template, --allow-missing-template-keys
// and --show-managed-fields.
void AddPrintFlags(cli::FlagSet& fl, PrintFlags& print, const char* output_usage);
// -R/--recursive.
void AddRecursiveFlag(cli::FlagSet& fl, FilenameOptions& filenames);
// -l/--selector.
void AddLabelSelectorFlag(cli::FlagSet& fl, std::string& selector);
// --dry-run (none, server or client; "unchanged" when given without a value).
void AddDryRunFlag(cli::FlagSet& fl, std::string& dry_run);
// --validate (strict, warn or ignore; "strict" when given without a value).
void AddValidateFlag(cli::FlagSet& fl, std::string& validate);

}  // namespace cv::kubectl
