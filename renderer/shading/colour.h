// The colour the blend operators work on, and what a rule's text says
// when an operator reaches it without a case.
#pragma once

#include <cstdint>

namespace trellisant {

// A colour of one pixel (V = double), or of several pixels lane by lane.
template <typename V>
struct Rgb {
    V red;
    V green;
    V blue;
};
using RgbColor = Rgb<double>;

namespace blend_detail {

// false for every operator: a static_assert on it in the last branch of a
// rule's `if constexpr` chain stops the build for an operator without its
// case.
template <uint32_t Op>
inline constexpr bool kNoRuleFor = false;

}  // namespace blend_detail
}  // namespace trellisant
