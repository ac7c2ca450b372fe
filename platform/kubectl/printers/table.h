#pragma once
// The human-readable output of get: an elastic-tabstop writer, ages, and the
// table printer of server-side tables (meta.k8s.io Table) with its fallback of
// NAME and AGE for other answers.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/clock.h"
#include "platform/kubectl/printers/printers.h"

namespace cv::kubectl {

// Elastic tabstops over an ostream: '\t' ends a cell, '\n' a line; the cells of
// a column in consecutive lines are padded to the widest (plus padding, at
// least min_width). The last cell of a line is never padded. With
// remember_widths, columns never get narrower than seen before (across
// flushes) until SetRememberedWidths({}).
class TabWriter : public std::ostream {
 public:
  TabWriter(std::ostream& out, int min_width, int padding, bool remember_widths);
  ~TabWriter() override;
  // Formats and writes everything buffered.
  void Flush();
  void SetRememberedWidths(std::vector<int> widths);
  std::ostream& Underlying() { return out_; }

 private:
  class Buf;
  std::ostream& out_;
  std::unique_ptr<Buf> buf_;
};

// The tab writer of tables: min width 6, padding 3, remembered widths.
std::unique_ptr<TabWriter> NewTabWriter(std::ostream& out);

// The human-readable output of one get over several resource types: one tab
// writer whose columns start afresh with each type, and a blank line between
// the tables of two types (only when headers are printed and the earlier
// tables wrote something).
class GetOutput {
 public:
  explicit GetOutput(std::ostream& out);
  ~GetOutput();
  // Before printing the objects of another type.
  void NextType(bool no_headers);
  // Where the printers write.
  TabWriter& Writer() { return *writer_; }
  void Flush() { writer_->Flush(); }
  // Whether anything reached `out` (for "No resources found").
  bool Written() const;

 private:
  class Separator;
  std::unique_ptr<Separator> separator_;
  std::unique_ptr<std::ostream> separated_;
  std::unique_ptr<TabWriter> writer_;
  bool first_ = true;
};

// "5s", "3m20s", "15m", "4h30m", "2d3h", "300d", "3y20d", ... ; "<invalid>"
// below -1s, "0s" for a small negative skew.
std::string HumanDuration(std::chrono::nanoseconds d);
// The age of an RFC 3339 timestamp of any year, as far as int64 nanoseconds
// reach; "<unknown>" when empty, unreadable or Go's zero time.
std::string TranslateTimestampSince(std::string_view rfc3339, const Clock& clock);

struct PrintOptions {
  bool no_headers = false;
  bool wide = false;
  bool with_namespace = false;
  bool with_kind = false;
  std::string kind;   // kind and group named in NAME cells with with_kind
  std::string group;
  bool show_labels = false;
  std::vector<std::string> column_labels;
  const Clock* clock = nullptr;
};

// Prints tables and, for other answers, NAME and AGE of each object. Writes
// through a TabWriter: `out` itself when it is one (the caller flushes), else
// a writer of its own flushed at the end of each print.
class TablePrinter final : public ResourcePrinter {
 public:
  explicit TablePrinter(PrintOptions options);
  Result<void> PrintObj(const nlohmann::json& obj, std::ostream& out) override;
  Result<void> PrintEvent(std::string_view type, const nlohmann::json& obj,
                          std::ostream& out) override;

 private:
  Result<void> Print(std::string_view event, const nlohmann::json& obj, std::ostream& out);
  // A server-side Table answer.
  void PrintTable(std::string_view event, const nlohmann::json& table, std::ostream& w, const Clock& clock);
  // Any other answer.
  void PrintObjects(std::string_view event, const nlohmann::json& obj, std::ostream& w, const Clock& clock);
  PrintOptions options_;
  std::string last_columns_;  // JSON text of the last column definitions
  int last_type_ = 0;  // of the last answer that was not a table: 1 objects, 2 status
};

}  // namespace cv::kubectl
