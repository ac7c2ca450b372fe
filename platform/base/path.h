#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace cv::path {

// Lexically cleaned path, as Go's filepath.Clean: "" → ".", "a//b/../c" → "a/c".
std::string Clean(std::string_view p);

// Joins non-empty elements with '/' and cleans the result; "" when all are empty.
std::string Join(std::string_view a, std::string_view b);
std::string Join(std::string_view a, std::string_view b, std::string_view c);

std::string Base(std::string_view p);
std::string Dir(std::string_view p);
bool IsAbs(std::string_view p);

// The names in the directory `dir` but "." and "..", in byte order; those
// read before a failure, none when it cannot be opened.
std::vector<std::string> DirNames(const std::string& dir);

// The same names, or the failure as Go's os.Open and Readdirnames tell it:
// "open <dir>: <reason>", "readdirent <dir>: <reason>" (a directory removed
// while open fails too, where readdir(3) would take it as empty).
Result<std::vector<std::string>> ReadDirNames(const std::string& dir);

// A malformed pattern: "syntax error in pattern".
extern const ErrorId kErrBadPattern;

// Whether `name` matches the shell pattern, as Go's filepath.Match: '*' any
// run and '?' any one character but '/', '[...]' a class ('^' negates, "a-z"
// a range), '\' takes the next character as it is. A malformed pattern fails
// with kErrBadPattern where the match reads the malformed part: the chunks
// after one that does not match are not read.
Result<bool> Match(std::string_view pattern, std::string_view name);

// The paths that match `pattern`, as Go's filepath.Glob: level by level, each
// directory's names sorted ('*' matches names that start with a dot too); a
// pattern without special characters is itself when something is there.
// Directories that cannot be read are passed over; only a malformed pattern
// fails (kErrBadPattern).
Result<std::vector<std::string>> Glob(std::string_view pattern);

// The user's home directory: $HOME, else the password database; "" if unknown.
std::string HomeDir();

}  // namespace cv::path
