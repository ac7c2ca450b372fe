#pragma once
// The error reporter of the generic verbs: one message on standard error, then
// exit status 1 through cv::Exit.
//
//   API status                 "Error from server (Reason): message"
//                              ("Error from server: message" without a reason)
//   reason Unauthorized        "error: You must be logged in to the server (message)"
//   reason Invalid             "The Kind \"name\" is invalid: field: message" or, with
//                              several causes, one "* field: message" line each
//   connection refused         "The connection to the server host:port was refused -
//                              did you specify the right host or port?"
//   other transport failures   "Unable to connect to the server: reason" (not a
//                              request's failure that names an earlier try's)
//   unknown resource type      "the server doesn't have a resource type \"x\""
//   aggregate                  each error's message on its own line
//   anything else              "error: " + message (unless it already starts so)

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::cli {
class Command;
}

namespace cv::kubectl {

// Ends the process with status 1 and no message (kubectl's ErrExit).
extern const ErrorId kErrExit;

// Several errors as one (an aggregate). Its message is "[a, b]", each
// distinct message once (without brackets when they are all the same).
class AggregateError final : public ErrorDetail {
 public:
  explicit AggregateError(std::vector<Error> errs) : errs_(std::move(errs)) {}
  const std::vector<Error>& errors() const { return errs_; }

 private:
  std::vector<Error> errs_;
};
// Nothing for no errors, else an aggregate (even of one error, which reads
// as that error and keeps it reachable as its cause).
std::optional<Error> NewAggregate(std::vector<Error> errs);
// Nothing for no errors, the error itself for one, an aggregate for several.
std::optional<Error> Reduce(std::vector<Error> errs);
// The errors of `errs` and of the aggregates among them, nested ones too:
// nothing for none, the error itself for one, an aggregate for several.
std::optional<Error> FlattenAndReduce(std::vector<Error> errs);

// A misuse of `cmd`: `msg`, a line end and "See '<command path> -h' for help
// and examples" (kubectl's UsageErrorf), identified by kErrUsage.
Error UsageError(const cli::Command& cmd, std::string_view msg);

// "error when <verb> "<source>": <message>" of a failure of an object read
// from `source` (the error itself when there is none), keeping the status of
// API errors.
Error AddSourceToErr(std::string_view verb, const std::string& source, const Error& err);

// The message of a status, transport or resource-type error, or none for
// other errors.
std::optional<std::string> StandardErrorMessage(const Error& err);
// The text CheckErr writes for `err` (ending in a newline, empty for kErrExit).
std::string ErrorReport(const Error& err);

// Writes the report of `err` to `err_out` and exits with status 1.
[[noreturn]] void CheckErr(const Error& err, std::ostream& err_out);
// Does nothing when `r` holds no error.
void CheckErr(const Result<void>& r, std::ostream& err_out);

}  // namespace cv::kubectl
