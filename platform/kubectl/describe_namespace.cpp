// The describer of core Namespaces: name, labels, annotations, phase and
// conditions, then the namespace's resource quotas and limit ranges.

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/date.h"
#include "platform/json/reader.h"
#include "platform/json/scanner.h"
#include "platform/json/writer.h"
#include "platform/kubectl/describe_internal.h"
#include "platform/kubectl/envelope.h"
#include "platform/kubectl/factory.h"
#include "platform/kubectl/printers/table.h"
#include "platform/kubectl/printers/terminal.h"
#include "platform/kubectl/unstructured/unstructured.h"
#include "platform/meta/quantity.h"
#include "platform/meta/status.h"
#include "platform/meta/time.h"
#include "platform/rest/client.h"
#include "platform/rest/decode.h"
#include "platform/rest/restmapper.h"

namespace cv::kubectl {

namespace {

using nlohmann::json;

// The elements of a list at `path`; none when it is missing or no list.
std::vector<const json*> Elements(const json& v, std::initializer_list<std::string_view> path) {
  // The pointers lead into `v` itself and own nothing, so the document passed in must outlive the
  // result and stay unchanged while it is in use.
  std::vector<const json*> out;
  const json* l = NestedField(v, path);
  if (l != nullptr && l->is_array()) {
    for (const auto& e : *l) out.push_back(&e);
  }
  return out;
}

// Go's time.RFC1123Z ("Mon, 02 Jan 2006 15:04:05 -0700") in the local zone.
std::string Rfc1123z(const meta::Time& t) {
  // The day table starts at Sunday, which is the numbering the weekday sum below yields; the month
  // table counts from 0, hence the `c.month - 1` at the lookup.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The zero time is Go's 0001-01-01T00:00:00Z.
  const int64_t sec = t.IsZero() ? -62135596800 : t.UnixSeconds();
  // Stays 0 when localtime_r fails, so the time is then printed as UTC with +0000 rather than as
  // an error.
  int64_t offset = 0;
  std::tm tm{};
  const std::time_t tt = static_cast<std::time_t>(sec);
  if (localtime_r(&tt, &tm) != nullptr) offset = tm.tm_gmtoff;
  // Shifting the seconds by the offset lets the zone-free CivilFromUnix yield local wall-clock
  // fields; the weekday must come from the same shifted value, or it could be a day off near
  // midnight.
  const int64_t local = sec + offset;
  CivilTime c = CivilFromUnix(local);
  // Rounds down rather than toward zero, since times before the epoch are negative: -1 second
  // gives (-1 - 86399) / 86400 = -1, the day before, where plain division would give day 0.
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  // The remainder of a negative number is negative in C++, so 7 is added and the remainder taken
  // again. Day -10 gives -6, then 1, which is Monday; day 0 gives 4, Thursday.
  int weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  // Takes the size of the offset and leaves the sign to the format call, so that hours and minutes
  // don't each carry one: -12600 seconds becomes 210 minutes and prints as -0330. Odd seconds of
  // an offset are dropped.
  int64_t off_min = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} {}{:02}{:02}", kDays[weekday], c.day,
                     kMonths[c.month - 1], c.year, c.hour, c.minute, c.second, offset < 0 ? '-' : '+', off_min / 60,
                     off_min % 60);
}

// A resource quantity as the typed decoding reads it: text or a number; a
// null is zero.
Result<meta::Quantity> QuantityOf(const json& v) {
  if (v.is_null()) return meta::Quantity();
  if (v.is_string()) return meta::Quantity::Parse(v.get<std::string>());
  // Whatever is not text is written back as JSON and parsed from that, so the number 2 is read
  // like the text "2". A value of another kind, such as a boolean, is left to Parse to judge.
  return meta::Quantity::Parse(cv::json::Marshal(v));
}

// The quantities of a resource list (name -> quantity) at `path`.
Result<std::map<std::string, meta::Quantity>> ResourceList(const json& v,
                                                           std::initializer_list<std::string_view> path) {
  // The ordered map is what puts the rows of the quota table in order of resource name. A missing
  // list and one that is no object both come back empty, not as an error.
  std::map<std::string, meta::Quantity> out;
  const json* m = NestedField(v, path);
  if (m == nullptr || !m->is_object()) return out;
  for (const auto& [k, q] : m->items()) {
    CV_ASSIGN_OR_RETURN(out[k], QuantityOf(q));
  }
  return out;
}

// A core list kind: its resource and its Go type names.
struct ListKind {
  // Views, not owned strings: the constants below point at literals, which live as long as the
  // program.
  std::string_view resource, list, item;
};
constexpr ListKind kQuotas{"resourcequotas", "ResourceQuotaList", "v1.ResourceQuota"};
constexpr ListKind kLimitRanges{"limitranges", "LimitRangeList", "v1.LimitRange"};

// A page of a list as kubectl's typed client reads it, in its words where
// the list itself does not decode; the items in it.
Result<void> DecodePage(std::string_view body, const ListKind& kind, json& page, std::vector<json>& items) {
  // Items are appended to what earlier pages gave, while `page` is handed back so that the caller
  // can read the continue token from its metadata.
  auto dom = rest::DecodeJSON(body);
  if (!dom) return Fail("couldn't get version/kind; json parse error: " + dom.error().message());
  page = std::move(*dom);
  // A body of null counts as a page without items.
  if (page.is_null()) return {};
  if (!page.is_object()) {
    return Fail("couldn't get version/kind; json parse error: " +
                cv::json::UnmarshalTypeText(cv::json::ValueName(page),
                                            "struct { APIVersion string \"json:\\\"apiVersion,omitempty\\\"\"; "
                                            "Kind string \"json:\\\"kind,omitempty\\\"\" }"));
  }
  auto it = page.find("items");
  if (it == page.end() || it->is_null()) return {};
  if (!it->is_array()) {
    return Fail(
        cv::json::UnmarshalTypeText(cv::json::ValueName(*it), kind.list, "items", fmt::format("[]{}", kind.item)));
  }
  for (auto& e : *it) {
    // A null element passes, as Go decodes null into an empty struct, and becomes an empty object
    // below. Anything else that is no object fails the whole page.
    if (!e.is_object() && !e.is_null()) {
      return Fail(cv::json::UnmarshalTypeText(cv::json::ValueName(e), kind.list, "items", kind.item));
    }
    // Moves the element out, so the "items" of `page` are hollow afterwards; only its metadata is
    // still of use to the caller.
    items.push_back(e.is_null() ? json::object() : std::move(e));
  }
  return {};
}

// The items of every page of a core list in namespace `ns`; none when the
// server does not serve the resource.
Result<std::optional<std::vector<json>>> ListAll(const Factory& f, const ListKind& kind, const std::string& ns,
                                                 int64_t chunk_size) {
  // The mapping is filled in by hand, with the empty group name that stands for the core API, so
  // no lookup of the resource is made here.
  rest::RESTMapping m;
  m.resource = {"", "v1", std::string(kind.resource)};
  m.namespaced = true;
  CV_ASSIGN_OR_RETURN(auto client, f.ClientForMapping(m));
  std::vector<json> items;
  std::string cont;
  while (true) {
    auto req = client->Get();
    req.Namespace(ns).Resource(kind.resource);
    // A chunk size of 0 or less sends no limit.
    if (chunk_size > 0) req.Param("limit", std::to_string(chunk_size));
    if (!cont.empty()) req.Param("continue", cont);
    auto answer = req.Do();
    // Despite its name, `failed` tests false when the request failed.
    if (auto failed = answer.ErrorOrEmpty(); !failed) {
      // An empty optional differs from an empty vector: for the first the caller leaves the
      // section out, for the second it prints that there are none.
      if (meta::IsNotFound(failed.error())) return std::optional<std::vector<json>>();
      return Fail(failed.error());
    }
    json page;
    CV_RETURN_IF_ERROR(DecodePage(answer.Body(), kind, page, items));
    std::string next(NestedString(page, {"metadata", "continue"}));
    if (next.empty()) break;
    // Needs both the token just used and the new one, so it has to run before `cont` is
    // overwritten.
    CV_RETURN_IF_ERROR(rest::CheckContinue(cont, next));
    cont = std::move(next);
  }
  return std::optional<std::vector<json>>(std::move(items));
}

// What each scope of a quota matches, for the scopes that have a text.
std::string_view ScopeHelp(std::string_view scope) {
  static constexpr std::pair<std::string_view, std::string_view> kHelp[] = {
      {"Terminating",
       "Matches all pods that have an active deadline. These pods have a limited lifespan on a node before being "
       "actively terminated by the system."},
      {"NotTerminating",
       "Matches all pods that do not have an active deadline. These pods usually include long running pods whose "
       "container command is not expected to terminate."},
      {"BestEffort",
       "Matches all pods that do not have resource requirements set. These pods have a best effort quality of "
       "service."},
      {"NotBestEffort",
       "Matches all pods that have at least one resource requirement set. These pods have a burstable or guaranteed "
       "quality of service."},
  };
  // A scope without a text yields an empty view, and the caller then prints no help line for it,
  // though the scope is still named in the Scopes line.
  for (const auto& [name, help] : kHelp) {
    if (name == scope) return help;
  }
  return "";
}

// Takes the quotas by value because it sorts them; the caller moves its list in.
Result<void> DescribeQuotas(std::ostream& w, std::vector<json> quotas) {
  if (quotas.empty()) {
    w << "No resource quota.\n";
    return {};
  }
  std::stable_sort(quotas.begin(), quotas.end(), [](const json& a, const json& b) { return GetName(a) < GetName(b); });
  w << "Resource Quotas\n";
  for (const auto& q : quotas) {
    CV_ASSIGN_OR_RETURN(auto hard, ResourceList(q, {"status", "hard"}));
    CV_ASSIGN_OR_RETURN(auto used, ResourceList(q, {"status", "used"}));
    w << "  Name:\t" << GetName(q) << "\n";
    std::vector<std::string> scopes;
    // A scope that is no string becomes empty text and keeps its place in the list, so it shows as
    // an empty entry.
    for (const json* s : Elements(q, {"spec", "scopes"})) scopes.push_back(s->is_string() ? s->get<std::string>() : "");
    if (!scopes.empty()) {
      std::sort(scopes.begin(), scopes.end());
      w << "  Scopes:\t" << fmt::format("{}", fmt::join(scopes, ", ")) << "\n";
      for (const auto& s : scopes) {
        if (auto help = ScopeHelp(s); !help.empty()) w << "  * " << help << "\n";
      }
    }
    w << "  Resource\tUsed\tHard\n";
    w << "  --------\t---\t---\n";
    // The rows follow the hard limits: a resource found only under used is not shown, and one
    // without a used value shows the zero quantity.
    for (const auto& [name, h] : hard) {
      auto u = used.find(name);
      w << "  " << name << "\t" << (u != used.end() ? u->second : meta::Quantity()).String() << "\t" << h.String()
        << "\n";
    }
  }
  return {};
}

// Unlike the quotas, the ranges are not sorted but printed in the order the server gave.
Result<void> DescribeLimitRanges(std::ostream& w, const std::vector<json>& ranges) {
  if (ranges.empty()) {
    w << "No LimitRange resource.\n";
    return {};
  }
  w << "Resource Limits\n";
  w << " Type\tResource\tMin\tMax\tDefault Request\tDefault Limit\tMax Limit/Request Ratio\n";
  w << " ----\t--------\t---\t---\t---------------\t-------------\t-----------------------\n";
  for (const auto& r : ranges) {
    for (const json* item : Elements(r, {"spec", "limits"})) {
      // Min, max, default request, default limit, ratio.
      std::map<std::string, meta::Quantity> columns[5];
      // The order here must match the column headings above, since the index alone ties a key to
      // its column.
      const std::string_view keys[5] = {"min", "max", "defaultRequest", "default", "maxLimitRequestRatio"};
      // Collects the names of all five lists, so a resource set in just one still gets a row. With
      // cpu only in min and memory only in max, cpu prints its min and four dashes, memory a dash,
      // its max and three dashes.
      std::set<std::string> names;
      for (size_t i = 0; i < 5; ++i) {
        CV_ASSIGN_OR_RETURN(columns[i], ResourceList(*item, {keys[i]}));
        for (const auto& [name, q] : columns[i]) names.insert(name);
      }
      // In the order of the names: kubectl's order is that of a Go map.
      for (const auto& name : names) {
        w << " " << NestedString(*item, {"type"}) << "\t" << name;
        for (const auto& col : columns) {
          auto it = col.find(name);
          w << "\t" << (it != col.end() ? it->second.String() : "-");
        }
        w << "\n";
      }
    }
  }
  return {};
}

}  // namespace

// Builds the text with raw tabs in `w` and aligns it only at the end. An error on the way returns
// before that, so the caller never gets half a description.
Result<std::string> DescribeNamespace(const Factory& f, const json& ns, int64_t chunk_size) {
  const std::string name(GetName(ns));
  std::ostringstream w;
  // Makes a failed write throw instead of being silently lost.
  w.exceptions(std::ios::badbit);
  w << "Name:\t" << name << "\n";
  DescribeLabelsAndAnnotations(w, ns);
  w << "Status:\t" << NestedString(ns, {"status", "phase"}) << "\n";
  auto conditions = Elements(ns, {"status", "conditions"});
  if (!conditions.empty()) {
    w << "Conditions:\n";
    w << "  Type\tStatus\tLastTransitionTime\tReason\tMessage\n";
    w << "  ----\t------\t------------------\t------\t-------\n";
    for (const json* c : conditions) {
      // Without a transition time `at` keeps its default value; the zero time prints as Go's year
      // 1.
      meta::Time at;
      if (std::string t(NestedString(*c, {"lastTransitionTime"})); !t.empty()) {
        CV_ASSIGN_OR_RETURN(auto parsed, ParseRFC3339(t));
        at = meta::Time::Unix(parsed.UnixSeconds(), parsed.nanos);
      }
      w << "  " << NestedString(*c, {"type"}) << "\t" << NestedString(*c, {"status"}) << "\t" << Rfc1123z(at) << "\t"
        << NestedString(*c, {"reason"}) << "\t" << NestedString(*c, {"message"}) << "\n";
    }
  }
  // Each list is read in full before the next is asked for.
  CV_ASSIGN_OR_RETURN(auto quotas, ListAll(f, kQuotas, name, chunk_size));
  if (quotas) {
    w << "\n";
    CV_RETURN_IF_ERROR(DescribeQuotas(w, std::move(*quotas)));
  }
  CV_ASSIGN_OR_RETURN(auto limits, ListAll(f, kLimitRanges, name, chunk_size));
  if (limits) {
    w << "\n";
    CV_RETURN_IF_ERROR(DescribeLimitRanges(w, *limits));
  }
  std::ostringstream out;
  out.exceptions(std::ios::badbit);
  TabWriter tw(out, 0, 2, false);
  // The aligner gets escaped text, so column widths are measured on what is really printed.
  WriteEscaped(tw, w.view());
  // Has to come before the text is taken, as an aligner holds back cells until it knows their
  // column's width.
  tw.Flush();
  return std::move(out).str();
}

}  // namespace cv::kubectl
