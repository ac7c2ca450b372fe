#pragma once
// The form tag of the served version GROUP.corvane.io/VERSION, in namespace
// cv::apis::GROUP::VERSION: its group, version and API version, and Form, the
// key under which the version's field tables (and its scheme entries) are
// found, with its package names.

#include <string_view>

#define CV_SERVED_FORM(GROUP, VERSION)                                                   \
  namespace cv::apis::GROUP::VERSION {                                                   \
  inline constexpr std::string_view kGroupName = #GROUP ".corvane.io";                   \
  inline constexpr std::string_view kVersion = #VERSION;                                 \
  inline constexpr std::string_view kAPIVersion = #GROUP ".corvane.io/" #VERSION;        \
  struct Form {                                                                          \
    static constexpr std::string_view kPackage = #VERSION;                               \
    static constexpr std::string_view kProtoPackage = "corvane." #GROUP "." #VERSION;    \
  };                                                                                     \
  }                                                                                      \
  static_assert(true)
