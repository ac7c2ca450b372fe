/*
 * Turns an error into the text kubectl would print for it and ends the process with status 1.
 * CheckErr asks ErrorReport for the text; ErrorReport picks the wording from the detail attached
 * to the error (API status, unknown resource type, aggregate) or from a transport failure further
 * down its chain of causes, and falls back to the plain message. The other half builds errors:
 * aggregates of several, and errors that name the source they came from. The details are found by
 * dynamic_cast, so wrapping an error in a new one can change how it reads.
 */
#include "platform/kubectl/reporter.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "platform/base/exit.h"
#include "platform/base/text.h"
#include "platform/cli/command.h"
#include "platform/http/http.h"
#include "platform/kubectl/builder.h"
#include "platform/kubectl/printers/template.h"
#include "platform/meta/status.h"
#include "platform/rest/client.h"
#include "platform/rest/restmapper.h"

namespace cv::kubectl {

// Recognized by its address, so there must be one object for the whole program.
const ErrorId kErrExit{"exit"};

Error UsageError(const cli::Command& cmd, std::string_view msg) {
  return Error(fmt::format("{}\nSee '{} -h' for help and examples", msg, cmd.CommandPath()), &kErrUsage);
}

namespace {

// The messages of `errs`, those of nested aggregates read through, each
// told once and in order.
void AddMessages(const std::vector<Error>& errs, std::set<std::string>& seen, std::string& msg) {
  for (const auto& e : errs) {
    if (auto* agg = dynamic_cast<const AggregateError*>(e.detail())) {
      AddMessages(agg->errors(), seen, msg);
      continue;
    }
    // One set serves the whole tree, so a message already told at another depth is skipped here
    // too. Its size also tells whether a separator is due: it is 1 right after the first message.
    if (!seen.insert(e.message()).second) continue;
    if (seen.size() > 1) msg += ", ";
    msg += e.message();
  }
}

}  // namespace

// The aggregate of one carries that error as its cause, which lets a search along the chain still
// find its status. An aggregate of several has no cause; its errors are reached through the detail
// alone.
std::optional<Error> NewAggregate(std::vector<Error> errs) {
  if (errs.empty()) return std::nullopt;
  if (errs.size() == 1) {
    std::string msg = errs[0].message();
    // Message and error are copied out first, because the vector is moved into the detail below.
    Error only = errs[0];
    return Error(std::move(msg), std::make_shared<AggregateError>(std::move(errs)), std::move(only));
  }
  // One flat list; brackets only around several messages.
  std::set<std::string> seen;
  std::string msg;
  AddMessages(errs, seen, msg);
  if (seen.size() > 1) msg = "[" + msg + "]";
  return Error(std::move(msg), std::make_shared<AggregateError>(std::move(errs)));
}

namespace {

void FlattenInto(const Error& e, std::vector<Error>& out) {
  if (auto* agg = dynamic_cast<const AggregateError*>(e.detail())) {
    for (const auto& inner : agg->errors()) FlattenInto(inner, out);
  } else {
    out.push_back(e);
  }
}

}  // namespace

// An API error is rebuilt from a copy of its status with only the message replaced, so reason,
// code and details still steer the report. Other errors come back as plain text, without their
// detail or cause.
Error AddSourceToErr(std::string_view verb, const std::string& source, const Error& err) {
  if (source.empty()) return err;
  std::string message = fmt::format("error when {} {}: {}", verb, GoQuote(source), err.message());
  if (const meta::Status* st = meta::StatusOf(err)) {
    meta::Status copy = *st;
    copy.Message = std::move(message);
    return meta::NewStatusError(std::move(copy));
  }
  return Error(std::move(message));
}

std::optional<Error> Reduce(std::vector<Error> errs) {
  if (errs.size() == 1) return std::move(errs[0]);
  return NewAggregate(std::move(errs));
}

std::optional<Error> FlattenAndReduce(std::vector<Error> errs) {
  std::vector<Error> flat;
  for (const auto& e : errs) FlattenInto(e, flat);
  return Reduce(std::move(flat));
}

namespace {

const meta::Status* TopStatus(const Error& err) {
  auto* se = dynamic_cast<const meta::StatusError*>(err.detail());
  return se != nullptr ? &se->status() : nullptr;
}

// A bare 422 counts as invalid only when the server gave no reason; another reason with that code
// reads as an ordinary server error.
bool IsInvalidStatus(const meta::Status& s) {
  return s.Reason == meta::reason::kInvalid || (s.Reason.empty() && s.Code == 422);
}

// The error of the chain that carries a transport failure; none behind the
// failure of a request tried again, which kubectl reports as it reads.
const Error* TransportCause(const Error& err) {
  // The walk goes from the outside in, so a RetriedError stops it before the transport failure
  // that it has as a cause.
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    if (dynamic_cast<const http::TransportError*>(e->detail()) != nullptr) return e;
    if (dynamic_cast<const rest::RetriedError*>(e->detail()) != nullptr) return nullptr;
  }
  return nullptr;
}


// `Method "url": reason` -> url, reason.
std::pair<std::string, std::string> SplitTransportMessage(std::string_view msg) {
  auto q1 = msg.find('"');
  if (q1 != std::string_view::npos) {
    auto q2 = msg.find("\": ", q1 + 1);
    if (q2 != std::string_view::npos) {
      return {std::string(msg.substr(q1 + 1, q2 - q1 - 1)), std::string(msg.substr(q2 + 3))};
    }
  }
  return {"", std::string(msg)};
}

// host[:port] of a URL.
std::string HostOf(std::string_view url) {
  auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  auto end = rest.find_first_of("/?#");
  rest = rest.substr(0, end);
  auto at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

std::string MessageForError(const Error& err) {
  auto msg = StandardErrorMessage(err);
  return msg ? *msg : err.message();
}

// One error stays on the prefix's line; several go below it, each with a star.
std::string MultilineError(std::string_view prefix, const std::vector<std::string>& errs) {
  if (errs.size() == 1) return fmt::format("{}{}\n", prefix, errs[0]);
  std::string out = std::string(prefix) + "\n";
  for (const auto& e : errs) out += "* " + e + "\n";
  return out;
}

std::string InvalidMessage(const meta::Status& status) {
  std::string s = "The request is invalid";
  // Without details the server's message is all there is to tell.
  if (!status.Details.has_value()) return status.Message.empty() ? s : s + ": " + status.Message;
  const meta::StatusDetails& d = *status.Details;
  std::vector<meta::StatusCause> causes;
  causes.assign(d.Causes.begin(), d.Causes.end());
  if (!d.Kind.empty() || !d.Name.empty()) s = fmt::format("The {} {} is invalid", d.Kind, GoQuote(d.Name));
  if (causes.empty()) return s;
  std::vector<std::string> msgs;
  std::set<std::string> seen;
  for (const auto& c : causes) {
    std::string m = fmt::format("{}: {}", c.Field, c.Message);
    // The set drops repeated causes and the vector keeps the server's order. Two equal causes thus
    // end up as one message, in the single-line form.
    if (seen.insert(m).second) msgs.push_back(std::move(m));
  }
  return MultilineError(s + ": ", msgs);
}

}  // namespace

// The status must be the error's own detail, while a transport failure is looked for along the
// causes as well.
std::optional<std::string> StandardErrorMessage(const Error& err) {
  if (const meta::Status* s = TopStatus(err)) {
    if (s->Reason == meta::reason::kUnauthorized) {
      return fmt::format("error: You must be logged in to the server ({})", s->Message);
    }
    if (!s->Reason.empty()) return fmt::format("Error from server ({}): {}", s->Reason, err.message());
    return fmt::format("Error from server: {}", err.message());
  }
  if (const Error* t = TransportCause(err)) {
    // The message comes from the error that holds the failure, not from `err`, so words put around
    // it on the way up are left out.
    auto [url, reason] = SplitTransportMessage(t->message());
    auto* d = dynamic_cast<const http::TransportError*>(t->detail());
    std::string lower = AsciiLower(reason);
    // The kind alone is not enough: a host name that can't be resolved is also a kConnect failure,
    // and must keep its reason in the report.
    if (d->kind == http::TransportError::Kind::kConnect &&
        (lower.find("connection refused") != std::string::npos ||
         lower.find("couldn't connect to server") != std::string::npos)) {
      return fmt::format("The connection to the server {} was refused - did you specify the right host or port?",
                         url.empty() ? url : HostOf(url));
    }
    return fmt::format("Unable to connect to the server: {}", reason);
  }
  return std::nullopt;
}

// The order of the branches matters. An invalid status has to be caught before
// StandardErrorMessage, which would word it as "Error from server (Invalid)".
std::string ErrorReport(const Error& in) {
  const Error* err = &in;
  auto* agg = dynamic_cast<const AggregateError*>(in.detail());
  // Just one layer is taken off. `agg` is then set anew, so it is null for a plain inner error and
  // set when the inner error is an aggregate itself.
  if (agg != nullptr && agg->errors().size() == 1) {
    err = &agg->errors()[0];
    agg = dynamic_cast<const AggregateError*>(err->detail());
  }
  if (err->Is(kErrExit) && err->id() == &kErrExit) return "";
  std::string msg;
  if (const meta::Status* s = TopStatus(*err); s != nullptr && IsInvalidStatus(*s)) {
    msg = InvalidMessage(*s);
  } else if (auto* nr = dynamic_cast<const rest::NoResourceMatch*>(err->detail())) {
    const auto& p = nr->partial;
    if (!p.Group.empty() && !p.Version.empty()) {
      msg = fmt::format("the server doesn't have a resource type {} in group {} and version {}",
                        GoQuote(p.Resource), GoQuote(p.Group), GoQuote(p.Version));
    } else if (!p.Group.empty()) {
      msg = fmt::format("the server doesn't have a resource type {} in group {}", GoQuote(p.Resource),
                        GoQuote(p.Group));
    } else if (!p.Version.empty()) {
      msg = fmt::format("the server doesn't have a resource type {} in version {}", GoQuote(p.Resource),
                        GoQuote(p.Version));
    } else {
      msg = fmt::format("the server doesn't have a resource type {}", GoQuote(p.Resource));
    }
  } else if (agg != nullptr) {
    // The errors of an aggregate go through MessageForError, without the special wording for
    // invalid objects and without the "error: " prefix.
    for (const auto& e : agg->errors()) msg += MessageForError(e) + "\n";
  } else if (auto std_msg = StandardErrorMessage(*err)) {
    msg = *std_msg;
  } else {
    msg = err->message();
    if (!msg.starts_with("error: ")) msg = "error: " + msg;
  }
  // Aggregates and multi-line texts already end in a line end, and must not get a second one.
  if (!msg.empty() && msg.back() != '\n') msg += '\n';
  return msg;
}

void CheckErr(const Error& err, std::ostream& err_out) {
  std::string msg = ErrorReport(err);
  err_out << msg;
  // Flushed before the exit, so that the text is out whatever Exit does to end the run.
  err_out.flush();
  Exit(1);
}

void CheckErr(const Result<void>& r, std::ostream& err_out) {
  if (!r) CheckErr(r.error(), err_out);
}

}  // namespace cv::kubectl
