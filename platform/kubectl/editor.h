#pragma once
// The user's editor: chosen from KUBE_EDITOR, then EDITOR, then "vi"; the
// setting is split into words as a shell splits them (quotes and backslashes,
// no expansions) and the file to edit is passed as one more argument, never
// through a shell. Buffers are edited in a temporary file created 0600 and
// removed afterwards.
//
//   CV_ASSIGN_OR_RETURN(auto ed, Editor::FromEnv());
//   CV_ASSIGN_OR_RETURN(auto edited, ed.LaunchTempFile("cvctl-edit-", ".yaml", original));

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::kubectl {

// Splits `s` into words as a POSIX shell does: blanks separate words, single
// quotes keep everything, double quotes keep everything but \" \\ \$ \` and
// a backslash-newline, a backslash outside quotes keeps the next character.
// Nothing is expanded. Fails on an unterminated quote.
Result<std::vector<std::string>> SplitShellWords(std::string_view s);

// Looks up an environment variable; nullptr when unset.
using EnvLookup = std::function<const char*(const char*)>;

class Editor {
 public:
  explicit Editor(std::vector<std::string> args) : args_(std::move(args)) {}

  // KUBE_EDITOR, then EDITOR (the first that is set and not blank), then "vi".
  static Result<Editor> FromEnv(const EnvLookup& env = {});

  const std::vector<std::string>& Args() const { return args_; }

  // Runs the editor on `path` with the terminal's streams and waits for it.
  Result<void> Launch(const std::string& path) const;

  // Writes `content` to a new temporary file (0600, named prefix + random +
  // suffix in $TMPDIR or /tmp), runs the editor on it and returns what the
  // file holds afterwards. The file is removed in every case.
  Result<std::string> LaunchTempFile(std::string_view prefix, std::string_view suffix,
                                     std::string_view content) const;

 private:
  std::vector<std::string> args_;
};

// Writes `content` to a new file (0600, named prefix + random + suffix in
// $TMPDIR or /tmp) that is kept; returns its absolute path.
Result<std::string> WriteKeptTempFile(std::string_view prefix, std::string_view suffix,
                                      std::string_view content);

// The lines of `text` that are not comments (a '#' first after blanks, but
// not "#!"), joined by newlines as they were.
std::string ManualStrip(std::string_view text);

// Whether two edit buffers hold the same documents once comments are gone:
// compared as parsed YAML when both parse, otherwise as stripped text.
bool SameWithoutComments(std::string_view a, std::string_view b);

// Whether `text` holds a line with something other than blanks and comments.
bool HasContentLines(std::string_view text);

// The comment header of an edit buffer: its introduction, then each reason
// ("# head:" and "# * detail" lines) followed by "#".
struct EditReason {
  std::string head;
  std::vector<std::string> details;
};
std::string EditHeader(const std::vector<std::string>& intro, const std::vector<EditReason>& reasons);

// The problems of an edited buffer that cannot be sent (no document, a
// document that is not an object, apiVersion or kind missing, and with
// `unique_keys` a key repeated in a mapping); "" when none.
std::string CheckEdited(std::string_view text, bool unique_keys = false);

// A document as an edit buffer shows it: indented JSON, or YAML.
std::string RenderEditBuffer(const nlohmann::json& doc, bool json);

// One editing of a buffer: the header, the buffer reopened with the reasons
// after an invalid edit, the cancellations, and a copy of the edit kept when
// applying it fails. After each edit, in order: an unchanged retry cancels,
// an empty buffer aborts, then validation, an unchanged buffer cancels, and
// the buffer is decoded and applied.
struct EditSession {
  std::string program;             // temporary files are named "<program>-edit-*"
  std::vector<std::string> intro;  // the header's introduction (YAML buffers only)
  bool json = false;
  bool windows_line_endings = false;
  bool validate = true;  // CheckEdited before decoding
  bool unique_keys = false;  // validation refuses a repeated key
  std::string what;      // the edited object in messages: pulsarclusters.cloud.corvane.io "a"
  // Applies the objects of the edited buffer.
  std::function<Result<void>(std::vector<nlohmann::json>& objs)> apply;

  // Edits `rendered` with `editor`; the cancellations are written to `err`.
  Result<void> Run(const Editor& editor, const std::string& rendered, std::ostream& err) const;
};

}  // namespace cv::kubectl
