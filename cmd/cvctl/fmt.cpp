// The compiled part of {fmt}, built into the program from the installed
// headers instead of loaded from libfmt.so: with the C++ runtime linked in as
// well, start-up maps no C++ shared object. These are the templates that the
// program's code refers to; the rest of the implementation comes with the
// header itself.
#include <fmt/format-inl.h>

namespace fmt::detail {

template auto dragonbox::to_decimal(float x) noexcept -> decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> decimal_fp<double>;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl(locale_ref) -> char;

}  // namespace fmt::detail
