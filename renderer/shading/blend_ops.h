// The blend operators in one table: each BlendOp, its name and which rule
// computes it. The shader's and the kernels' choices follow it, the tests
// go through it, and the checks below tie it to the BlendOp enumeration
// and to the "Blend Mode" popup. Each path's own choice is a switch over
// the enumeration without a default (or a compile-time chain ending in a
// static_assert), so an operator added without its case does not build.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "params/param_layout.h"

namespace trellisant {

enum class BlendRule {
    kSeparable,    // channel by channel (blend_detail::BlendChannelOp)
    kWholeColour,  // Hue, Saturation, Color, Luminosity (BlendNonSeparable)
    kDither        // no colours mixed: line or layer per pixel (CompositePixel)
};

struct BlendOpEntry {
    BlendOp op;
    std::string_view name;
    BlendRule rule;
};

// In BlendOp order.
inline constexpr BlendOpEntry kBlendOps[] = {
    {BLEND_NORMAL, "Normal", BlendRule::kSeparable},
    {BLEND_ADD, "Add", BlendRule::kSeparable},
    {BLEND_NEGATIVE_ADD, "Negative Add", BlendRule::kSeparable},
    {BLEND_MULTIPLY, "Multiply", BlendRule::kSeparable},
    {BLEND_SCREEN, "Screen", BlendRule::kSeparable},
    {BLEND_OVERLAY, "Overlay", BlendRule::kSeparable},
    {BLEND_HARD_LIGHT, "Hard Light", BlendRule::kSeparable},
    {BLEND_LIGHTEN, "Lighten", BlendRule::kSeparable},
    {BLEND_DARKEN, "Darken", BlendRule::kSeparable},
    {BLEND_DIFFERENCE, "Difference", BlendRule::kSeparable},
    {BLEND_SOFT_LIGHT, "Soft Light", BlendRule::kSeparable},
    {BLEND_LINEAR_LIGHT, "Linear Light", BlendRule::kSeparable},
    {BLEND_HUE, "Hue", BlendRule::kWholeColour},
    {BLEND_SATURATION, "Saturation", BlendRule::kWholeColour},
    {BLEND_COLOR, "Color", BlendRule::kWholeColour},
    {BLEND_LUMINOSITY, "Luminosity", BlendRule::kWholeColour},
    {BLEND_DITHER, "Dither", BlendRule::kDither},
    {BLEND_DITHER_ONLY, "Dither Only", BlendRule::kDither},
};

inline constexpr int kBlendOpCount = static_cast<int>(std::size(kBlendOps));

// The operators that mix colours (separable and whole-colour), 0 ..
// kColourBlendCount - 1: the kernels have a function for each.
inline constexpr int kColourBlendCount = BLEND_LUMINOSITY + 1;

namespace blend_op_checks {

constexpr bool InEnumerationOrder() {
    for (int i = 0; i < kBlendOpCount; ++i) {
        if (static_cast<int>(kBlendOps[i].op) != i) return false;
    }
    return true;
}

// Every operator the popup can choose has its entry, under the popup's own
// label.
constexpr bool CoversThePopup() {
    for (const BlendModeEntry& mode : kBlendModes) {
        if (mode.divider || mode.choice.composite_class != COMPOSITE_BLEND) continue;
        const auto op = static_cast<int>(mode.choice.blend_op);
        if (op >= kBlendOpCount || kBlendOps[op].name != mode.label) return false;
    }
    return true;
}

// The colour blends come first, the dither modes after them.
constexpr bool ColourBlendsFirst() {
    for (int i = 0; i < kBlendOpCount; ++i) {
        if ((kBlendOps[i].rule != BlendRule::kDither) != (i < kColourBlendCount)) return false;
    }
    return true;
}

}  // namespace blend_op_checks

static_assert(blend_op_checks::InEnumerationOrder(), "kBlendOps lists BlendOp in order");
static_assert(kBlendOpCount == BLEND_DITHER_ONLY + 1, "every BlendOp has its entry");
static_assert(blend_op_checks::CoversThePopup(), "every popup operator has its entry");
static_assert(blend_op_checks::ColourBlendsFirst());

constexpr BlendRule RuleOf(uint32_t op) {
    return op < static_cast<uint32_t>(kBlendOpCount) ? kBlendOps[op].rule : BlendRule::kSeparable;
}

}  // namespace trellisant
