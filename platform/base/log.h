#pragma once
#include <string_view>

namespace cv::log {

// Levelled diagnostics. Nothing in the program raises the verbosity (0), so
// messages above it are dropped; tests may raise it.
void SetVerbosity(int v);
int Verbosity();
bool Enabled(int level);
void V(int level, std::string_view message);

}  // namespace cv::log
