#pragma once
#include <string>
#include <string_view>

namespace cv::path {

// Lexically cleaned path, as Go's filepath.Clean: "" → ".", "a//b/../c" → "a/c".
std::string Clean(std::string_view p);

// Joins non-empty elements with '/' and cleans the result; "" when all are empty.
std::string Join(std::string_view a, std::string_view b);
std::string Join(std::string_view a, std::string_view b, std::string_view c);

std::string Base(std::string_view p);
std::string Dir(std::string_view p);
bool IsAbs(std::string_view p);

// The user's home directory: $HOME, else the password database; "" if unknown.
std::string HomeDir();

}  // namespace cv::path
