/*
 * Prints objects as aligned text tables, and holds the column writer and age format this needs.
 * TablePrinter turns a table, or plain objects and statuses, into lines of tab-separated cells;
 * TabWriter's Engine holds these back until a flush, when it knows how wide each column must be.
 * Headers depend on what was printed before, through last_columns_ and last_type_, and remembered
 * widths carry over from flush to flush until they are replaced. GetOutput puts a blank line
 * between types, which needs its writer flushed at each change.
 */
#include "platform/kubectl/printers/table.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/base/date.h"
#include "platform/base/stack.h"
#include "platform/base/text.h"
#include "platform/kubectl/printers/template.h"
#include "platform/kubectl/printers/terminal.h"
#include "platform/kubectl/unstructured/unstructured.h"

namespace cv::kubectl {

using nlohmann::json;

// ---- TabWriter ---------------------------------------------------------

namespace {

// A run of bytes in buf_. It has no offset: WriteLines finds the text by adding up the sizes, so
// cells must be written in the order they came in.
struct Cell {
  int size = 0;   // bytes
  int width = 0;  // runes
  bool htab = false;
};

// Aligns columns as Go's text/tabwriter does: a column is a run of consecutive lines in which the
// cell at that place is followed by another, and it is as wide as its widest cell plus padding, or
// min_width if that is more. Between calls lines_ has at least one line, and the last one is still
// open.
class Engine {
 public:
  Engine(std::ostream& out, int min_width, int padding, bool remember)
      : out_(out), min_width_(min_width), padding_(padding), remember_(remember) {
    Reset();
  }

  void Write(const char* p, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      char ch = p[i];
      if (ch == '\t' || ch == '\v' || ch == '\n' || ch == '\f') {
        Append(p + start, i - start);
        start = i + 1;
        size_t ncells = TerminateCell(ch == '\t');
        if (ch == '\n' || ch == '\f') {
          lines_.emplace_back();
          // A line of one cell ends every open column, so nothing above it depends on later lines
          // and all of it can be written. The new line was added first so that the finished one
          // gets its line break.
          if (ch == '\f' || ncells == 1) FlushNow();
        }
      }
    }
    Append(p + start, n - start);
  }

  void FlushNow() {
    // Without this, text after the last tab would not count as a cell, and the cell before it
    // would not be aligned.
    if (cell_.size > 0) TerminateCell(false);
    Format(0, 0, lines_.size());
    Reset();
  }

  // Reset leaves these alone, which is how widths last from one flush to the next.
  std::vector<int> maxwidths;

 private:
  void Reset() {
    buf_.clear();
    cell_ = Cell{};
    lines_.clear();
    lines_.emplace_back();
    widths_.clear();
  }

  void Append(const char* p, size_t n) {
    if (n == 0) return;
    buf_.append(p, n);
    cell_.size += static_cast<int>(n);
    for (size_t i = 0; i < n; ++i) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and add no width: "é" has size 2 and
      // width 1.
      if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) ++cell_.width;
    }
  }

  size_t TerminateCell(bool htab) {
    cell_.htab = htab;
    auto& line = lines_.back();
    line.push_back(cell_);
    cell_ = Cell{};
    return line.size();
  }

  void WritePadding(int textw, int cellw) {
    if (cellw > textw) pad_.assign(cellw - textw, ' '), out_.write(pad_.data(), pad_.size());
  }

  size_t WriteLines(size_t pos, size_t line0, size_t line1) {
    for (size_t i = line0; i < line1; ++i) {
      const auto& line = lines_[i];
      for (size_t j = 0; j < line.size(); ++j) {
        const Cell& c = line[j];
        if (c.size > 0) {
          out_.write(buf_.data() + pos, c.size);
          pos += c.size;
        }
        // widths_ covers only the columns Format has open around these lines. A line's last cell
        // is never among them, so it gets no padding.
        if (j < widths_.size()) WritePadding(c.width, widths_[j]);
      }
      if (i + 1 == lines_.size()) {
        out_.write(buf_.data() + pos, cell_.size);
        pos += cell_.size;
      } else {
        out_.put('\n');
      }
    }
    return pos;
  }

  // Writes the lines from line0 up to line1 and returns the position reached in buf_. Each level
  // settles one column: it finds a block of lines that have it, pushes the width, and calls itself
  // on the block for the next column. Lines outside a block are written with the widths already
  // open.
  size_t Format(size_t pos, size_t line0, size_t line1) {
    size_t column = widths_.size();
    for (size_t th = line0; th < line1; ++th) {
      if (column + 1 >= lines_[th].size()) continue;
      pos = WriteLines(pos, line0, th);
      line0 = th;
      int width = min_width_;
      for (; th < line1; ++th) {
        const auto& line = lines_[th];
        if (column + 1 >= line.size()) break;
        width = std::max(width, line[column].width + padding_);
      }
      if (remember_) {
        size_t k = widths_.size();
        if (maxwidths.size() <= k) {
          maxwidths.resize(k + 1, 0);
          maxwidths[k] = width;
        } else if (maxwidths[k] > width) {
          // A narrower block takes the remembered width: after a block of 12, one that needs 8 is
          // still printed with 12, in line with the rows above.
          width = maxwidths[k];
        } else {
          maxwidths[k] = width;
        }
      }
      widths_.push_back(width);
      // One level per column: a line of many cells goes this deep.
      pos = EnsureStack([&] { return Format(pos, line0, th); });
      widths_.pop_back();
      // Line th ended the block and lacks the column, so ++th may step over it; line0 keeps it for
      // the next write.
      line0 = th;
    }
    return WriteLines(pos, line0, line1);
  }

  std::ostream& out_;
  int min_width_;
  int padding_;
  bool remember_;
  std::string buf_;
  Cell cell_;
  std::vector<std::vector<Cell>> lines_;
  std::vector<int> widths_;
  std::string pad_;
};

}  // namespace

// No put area is set up, so every character reaches xsputn or overflow at once. sync isn't
// overridden, so std::flush doesn't write out held lines; that takes Flush, the destructor, or
// input that makes the engine flush.
class TabWriter::Buf : public std::streambuf {
 public:
  Buf(std::ostream& out, int min_width, int padding, bool remember)
      : engine(out, min_width, padding, remember) {}
  Engine engine;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    engine.Write(s, static_cast<size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      char ch = traits_type::to_char_type(c);
      engine.Write(&ch, 1);
    }
    return traits_type::not_eof(c);
  }
};

// The base class is built before buf_ exists, so it starts with no buffer, which sets badbit;
// rdbuf then installs the buffer and clears that state.
TabWriter::TabWriter(std::ostream& out, int min_width, int padding, bool remember_widths)
    : std::ostream(nullptr), out_(out),
      buf_(std::make_unique<Buf>(out, min_width, padding, remember_widths)) {
  rdbuf(buf_.get());
}

// out must outlive the writer, since the last lines are written here.
TabWriter::~TabWriter() { Flush(); }

void TabWriter::Flush() { buf_->engine.FlushNow(); }

void TabWriter::SetRememberedWidths(std::vector<int> widths) {
  buf_->engine.maxwidths = std::move(widths);
}

std::unique_ptr<TabWriter> NewTabWriter(std::ostream& out) {
  // Columns are at least 6 wide with a gap of 3: "NAME" above "web-1" makes a column of max(6, 4 +
  // 3, 5 + 3) = 8.
  return std::make_unique<TabWriter>(out, 6, 3, true);
}

// Counts what is written and puts a blank line before the first write after
// it was armed.
class GetOutput::Separator : public std::streambuf {
 public:
  explicit Separator(std::ostream& out) : out_(out) {}
  size_t written = 0;
  bool ready = false;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Flushing an empty TabWriter can lead to a write of no bytes, which must not use up the blank
    // line.
    if (n <= 0) return n;
    Before();
    out_.write(s, n);
    written += static_cast<size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      Before();
      out_.put(traits_type::to_char_type(c));
      ++written;
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    out_.flush();
    return 0;
  }

 private:
  void Before() {
    if (ready) {
      ready = false;
      out_.put('\n');
      ++written;
    }
  }
  std::ostream& out_;
};

// Text goes from writer_ through separated_ to separator_ and on to out. Each is built on the one
// before, so the class must declare them in this order.
GetOutput::GetOutput(std::ostream& out)
    : separator_(std::make_unique<Separator>(out)),
      separated_(std::make_unique<std::ostream>(separator_.get())),
      writer_(NewTabWriter(*separated_)) {}

GetOutput::~GetOutput() { writer_->Flush(); }

void GetOutput::NextType(bool no_headers) {
  // The flush comes first: held rows still need their old widths, and written doesn't count them
  // until they are out. The blank line is only armed below, so a type that prints nothing leaves
  // none behind.
  writer_->Flush();
  writer_->SetRememberedWidths({});
  if (!first_ && !no_headers && separator_->written > 0) separator_->ready = true;
  first_ = false;
}

bool GetOutput::Written() const { return separator_->written > 0; }

// ---- ages ----------------------------------------------------------------

std::string HumanDuration(std::chrono::nanoseconds d) {
  using std::to_string;
  int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // The cast drops fractions, so a time up to just under 2 seconds ahead still shows as 0s.
  if (seconds < -1) return "<invalid>";
  if (seconds < 0) return "0s";
  // From here on units grow coarser, and a second unit shows only while the first count is small:
  // 119 seconds is 119s, 150 is 2m30s, 630 is 10m.
  if (seconds < 60 * 2) return to_string(seconds) + "s";
  int64_t minutes = seconds / 60;
  if (minutes < 10) {
    int64_t s = seconds % 60;
    if (s == 0) return to_string(minutes) + "m";
    return to_string(minutes) + "m" + to_string(s) + "s";
  }
  if (minutes < 60 * 3) return to_string(minutes) + "m";
  int64_t hours = seconds / 3600;
  if (hours < 8) {
    int64_t m = minutes % 60;
    if (m == 0) return to_string(hours) + "h";
    return to_string(hours) + "h" + to_string(m) + "m";
  }
  if (hours < 48) return to_string(hours) + "h";
  if (hours < 24 * 8) {
    int64_t h = hours % 24;
    if (h == 0) return to_string(hours / 24) + "d";
    return to_string(hours / 24) + "d" + to_string(h) + "h";
  }
  if (hours < 24 * 365 * 2) return to_string(hours / 24) + "d";
  // A year is 365 days: 800 days give 800 / 365 = 2 and 800 % 365 = 70, so 2y70d.
  if (hours < 24 * 365 * 8) {
    int64_t dy = (hours / 24) % 365;
    if (dy == 0) return to_string(hours / 24 / 365) + "y";
    return to_string(hours / 24 / 365) + "y" + to_string(dy) + "d";
  }
  return to_string(hours / 24 / 365) + "y";
}

namespace {

// Go's zero time, 0001-01-01T00:00:00Z.
bool IsZeroTime(const Rfc3339Time& t) { return t.UnixSeconds() == DaysFromCivil(1, 1, 1) * 86400 && t.nanos == 0; }

const Clock& ClockOr(const Clock* c) { return c != nullptr ? *c : SystemClock(); }

}  // namespace

std::string TranslateTimestampSince(std::string_view rfc3339, const Clock& clock) {
  auto t = ParseRFC3339(rfc3339);
  if (!t || IsZeroTime(*t)) return "<unknown>";
  return HumanDuration(SinceSaturated(clock.Now(), t->UnixSeconds(), t->nanos));
}

// ---- table printer --------------------------------------------------------

namespace {


std::vector<std::string> LabelHeaders(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (const auto& l : labels) {
    // Only the part after the last slash is shown: app.kubernetes.io/name becomes NAME.
    auto slash = l.rfind('/');
    out.push_back(AsciiUpper(slash == std::string::npos ? l : l.substr(slash + 1)));
  }
  return out;
}

// Pads to the 8 characters of MODIFIED, so the event column keeps its width from one event to the
// next. An unknown type comes back as the caller's own view.
std::string_view FormatEventType(std::string_view t) {
  if (t == "ADDED") return "ADDED   ";
  if (t == "MODIFIED") return "MODIFIED";
  if (t == "DELETED") return "DELETED ";
  if (t == "ERROR") return "ERROR   ";
  return t;
}

struct ColumnDef {
  std::string name, type, format;
  int64_t priority = 0;
};

std::string KindPrefix(const PrintOptions& o) {
  GroupKind gk{o.group, o.kind};
  return AsciiLower(gk.String());
}

// A row's cell: absent (nil), or a value.
using CellValue = std::optional<json>;

struct Row {
  std::vector<CellValue> cells;
  // Points into the table given to ReadRows, which must outlive the row; null when the row has no
  // object.
  const json* object = nullptr;
};

std::vector<ColumnDef> ParseColumns(const std::string& defs_text) {
  std::vector<ColumnDef> cols;
  if (defs_text.empty()) return cols;
  json parsed = json::parse(defs_text);
  for (const json& d : parsed) {
    ColumnDef c;
    c.name = std::string(NestedString(d, {"name"}));
    c.type = std::string(NestedString(d, {"type"}));
    c.format = std::string(NestedString(d, {"format"}));
    if (const json* p = NestedField(d, {"priority"}); p != nullptr && p->is_number()) {
      c.priority = p->get<int64_t>();
    }
    cols.push_back(std::move(c));
  }
  return cols;
}

std::vector<Row> ReadRows(const json& table) {
  std::vector<Row> rows;
  const json* rs = NestedField(table, {"rows"});
  if (rs == nullptr || !rs->is_array()) return rows;
  rows.reserve(rs->size());
  for (const json& r : *rs) {
    Row row;
    if (const json* cells = NestedField(r, {"cells"}); cells != nullptr && cells->is_array()) {
      for (const json& c : *cells) {
        if (c.is_null()) {
          // An absent cell still takes its place, so the cells after it stay under their columns.
          row.cells.emplace_back();
        } else {
          row.cells.emplace_back(c);
        }
      }
    }
    if (const json* o = NestedField(r, {"object"}); o != nullptr && o->is_object()) row.object = o;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Dates from the server show as ages.
void ShowDatesAsAges(const std::vector<ColumnDef>& cols, std::vector<Row>& rows, const Clock& clock) {
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].type != "date") continue;
    for (auto& row : rows) {
      if (i < row.cells.size() && row.cells[i] && row.cells[i]->is_string()) {
        const auto& s = row.cells[i]->get_ref<const std::string&>();
        // s lives in the cell being replaced, but the age is built in full before the assignment.
        // A date that doesn't parse stays as it is.
        if (ParseRFC3339(s)) row.cells[i] = json(TranslateTimestampSince(s, clock));
      }
    }
  }
}

// The index counts cells before Namespace is put in front, so the prefix must be added before that
// cell is; -1 means no prefix.
int NameColumn(const PrintOptions& o, const std::vector<ColumnDef>& cols) {
  if (!o.with_kind || (o.kind.empty() && o.group.empty())) return -1;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i].format == "name" && cols[i].type == "string") return static_cast<int>(i);
  }
  return -1;
}

void DecorateRow(const PrintOptions& o, int name_column, size_t width, const std::string& prefix, Row& row) {
  if (name_column != -1 && static_cast<size_t>(name_column) < row.cells.size()) {
    std::string cell = row.cells[name_column]
                           ? (row.cells[name_column]->is_string()
                                  ? row.cells[name_column]->get<std::string>()
                                  : GoSprint(*row.cells[name_column]))
                           : "%!s(<nil>)";
    row.cells[name_column] = json(prefix + "/" + cell);
  }
  // Without an object there is no namespace to read, but an empty cell still goes in front to keep
  // the others under their headers.
  if (row.object == nullptr) {
    if (o.with_namespace) row.cells.insert(row.cells.begin(), CellValue{});
    for (size_t j = 0; j + row.cells.size() < width; ++j) row.cells.emplace_back();
    return;
  }
  if (o.with_namespace) {
    row.cells.insert(row.cells.begin(), CellValue{json(std::string(GetNamespace(*row.object)))});
  }
  if (!o.column_labels.empty() || o.show_labels) {
    auto labels = GetLabels(*row.object);
    for (const auto& key : o.column_labels) {
      auto it = labels.find(key);
      row.cells.emplace_back(json(it == labels.end() ? std::string() : it->second));
    }
    if (o.show_labels) row.cells.emplace_back(json(FormatLabels(labels)));
  }
}

// Decoration: namespace, label columns, kind in the name column.
void Decorate(const PrintOptions& o, std::vector<ColumnDef>& cols, std::vector<Row>& rows) {
  size_t width = cols.size() + o.column_labels.size() + (o.with_namespace ? 1 : 0) + (o.show_labels ? 1 : 0);
  int name_column = NameColumn(o, cols);
  if (width != cols.size()) {
    std::vector<ColumnDef> c2;
    // The headers must follow the order in which DecorateRow adds cells: namespace, the row's own,
    // one per label column, then all labels.
    if (o.with_namespace) c2.push_back({"Namespace", "string", "", 0});
    c2.insert(c2.end(), cols.begin(), cols.end());
    for (auto& h : LabelHeaders(o.column_labels)) c2.push_back({h, "string", "", 0});
    if (o.show_labels) c2.push_back({"Labels", "string", "", 0});
    cols = std::move(c2);
  }
  bool include_labels = !o.column_labels.empty() || o.show_labels;
  if (!include_labels && !o.with_namespace && name_column == -1) return;
  std::string prefix = KindPrefix(o);
  for (auto& row : rows) DecorateRow(o, name_column, width, prefix, row);
}

void WriteCell(std::ostream& w, const CellValue& c) {
  if (!c) return;
  if (c->is_string()) {
    std::string_view s = c->get_ref<const std::string&>();
    // A line break or form feed would end the row in the TabWriter, so the cell is cut there:
    // "one\ntwo" prints as one...
    auto brk = s.find_first_of("\f\n\r");
    WriteEscaped(w, s.substr(0, brk));
    if (brk != std::string_view::npos) w << "...";
  } else {
    WriteEscaped(w, GoSprint(*c));
  }
}

void WriteTable(std::ostream& w, const PrintOptions& o, const std::vector<ColumnDef>& cols,
                const std::vector<Row>& rows) {
  auto shown = [&](size_t i) { return o.wide || cols[i].priority == 0; };
  if (!o.no_headers) {
    if (rows.empty()) return;
    bool first = true;
    for (size_t i = 0; i < cols.size(); ++i) {
      if (!shown(i)) continue;
      // first decides on the tab, not i, since column 0 may be hidden.
      if (!first) w << '\t';
      first = false;
      w << AsciiUpper(cols[i].name);
    }
    w << '\n';
  }
  for (const auto& row : rows) {
    bool first = true;
    for (size_t i = 0; i < row.cells.size(); ++i) {
      // This must come before shown, which indexes cols; cells beyond the last column are dropped.
      if (i >= cols.size()) break;
      if (!shown(i)) continue;
      if (!first) w << '\t';
      first = false;
      WriteCell(w, row.cells[i]);
    }
    w << '\n';
  }
}

// PrintObjects writes its cells in this same order, so the two must change together.
std::vector<std::string> ObjectHeaders(std::string_view event, const PrintOptions& o, bool is_status) {
  std::vector<std::string> headers;
  if (!event.empty()) headers.push_back("EVENT");
  if (o.with_namespace) headers.push_back("NAMESPACE");
  if (is_status) {
    headers.insert(headers.end(), {"STATUS", "REASON", "MESSAGE"});
  } else {
    headers.insert(headers.end(), {"NAME", "AGE"});
  }
  for (auto& h : LabelHeaders(o.column_labels)) headers.push_back(h);
  if (o.show_labels) headers.push_back("LABELS");
  return headers;
}

}  // namespace

TablePrinter::TablePrinter(PrintOptions options) : options_(std::move(options)) {}

Result<void> TablePrinter::PrintObj(const json& obj, std::ostream& out) {
  return Print("", obj, out);
}

Result<void> TablePrinter::PrintEvent(std::string_view type, const json& obj, std::ostream& out) {
  return Print(type, obj, out);
}

Result<void> TablePrinter::Print(std::string_view event, const json& obj, std::ostream& out) {
  std::unique_ptr<TabWriter> own;
  // A TabWriter from the caller is used as it is and not flushed here, so several prints can share
  // columns; any other stream gets a writer of its own, flushed before returning.
  std::ostream* w = dynamic_cast<TabWriter*>(&out);
  if (w == nullptr) {
    own = NewTabWriter(out);
    w = own.get();
  }
  const Clock& clock = ClockOr(options_.clock);
  if (IsTable(obj)) {
    PrintTable(event, obj, *w, clock);
  } else {
    PrintObjects(event, obj, *w, clock);
  }
  if (own) own->Flush();
  return {};
}

void TablePrinter::PrintTable(std::string_view event, const json& table, std::ostream& w, const Clock& clock) {
  PrintOptions local = options_;
  const json* defs = NestedField(table, {"columnDefinitions"});
  // The text serves to compare definitions with the last table's. Invalid UTF-8 is replaced, since
  // dump throws on it by default.
  std::string defs_text = (defs != nullptr && defs->is_array() && !defs->empty()) ? defs->dump(-1, ' ', false, json::error_handler_t::replace) : "";
  // Headers are left out when the table brings no definitions or the same ones as before. The
  // comparison must precede the update of last_columns_.
  if (defs_text.empty() || defs_text == last_columns_) local.no_headers = true;
  if (defs_text.empty()) {
    defs_text = last_columns_;
  } else {
    last_columns_ = defs_text;
  }
  std::vector<ColumnDef> cols = ParseColumns(defs_text);
  std::vector<Row> rows = ReadRows(table);
  ShowDatesAsAges(cols, rows, clock);
  Decorate(local, cols, rows);
  if (!event.empty()) {
    cols.insert(cols.begin(), ColumnDef{"Event", "string", "", 0});
    for (auto& row : rows) row.cells.insert(row.cells.begin(), CellValue{json(std::string(FormatEventType(event)))});
  }
  WriteTable(w, local, cols, rows);
}

// Other answers: NAME and AGE (or a status's STATUS, REASON and MESSAGE).
void TablePrinter::PrintObjects(std::string_view event, const json& obj, std::ostream& w, const Clock& clock) {
  bool is_status = GetKind(obj) == "Status" && !IsList(obj);
  int handler = is_status ? 2 : 1;
  // last_type_ is 0 before the first print, 1 after objects and 2 after a status, so headers come
  // again only when the sort of answer changes. It must be read before it is updated.
  bool include_headers = last_type_ != handler && !options_.no_headers;
  // A blank line has one cell, so it also makes the TabWriter write out the old columns before the
  // new headers.
  if (last_type_ != 0 && last_type_ != handler && !options_.no_headers) w << '\n';
  last_type_ = handler;

  if (include_headers) {
    auto headers = ObjectHeaders(event, options_, is_status);
    for (size_t i = 0; i < headers.size(); ++i) {
      if (i > 0) w << '\t';
      w << headers[i];
    }
    w << '\n';
  }
  std::vector<const json*> objs;
  std::vector<json> items;
  if (IsList(obj)) {
    items = ExtractList(obj);
    // Pointers are taken only once items is complete, as growing it could move the objects.
    for (const auto& i : items) objs.push_back(&i);
  } else {
    objs.push_back(&obj);
  }
  std::string prefix = KindPrefix(options_);
  bool with_kind = options_.with_kind && !(options_.kind.empty() && options_.group.empty());
  for (const json* o : objs) {
    if (!event.empty()) w << FormatEventType(event) << '\t';
    if (options_.with_namespace) w << GetNamespace(*o) << '\t';
    if (is_status) {
      w << NestedString(*o, {"status"}) << '\t' << NestedString(*o, {"reason"}) << '\t'
        << NestedString(*o, {"message"});
    } else {
      if (with_kind) w << prefix << '/';
      w << GetName(*o) << '\t' << TranslateTimestampSince(GetCreationTimestamp(*o), clock);
    }
    if (!options_.column_labels.empty() || options_.show_labels) {
      auto labels = GetLabels(*o);
      for (const auto& key : options_.column_labels) {
        auto it = labels.find(key);
        w << '\t' << (it == labels.end() ? std::string() : it->second);
      }
      if (options_.show_labels) w << '\t' << FormatLabels(labels);
    }
    w << '\n';
  }
}

}  // namespace cv::kubectl
