// The looks the render checks set, and the source image they fill: shared
// by the pixel checks and the checks of edge cases.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "params/param_layout.h"
#include "tests/ofx/ofx_host.h"

namespace trellisant::ofx_test {

// A plain aggregate that kLooks fills by position, so inserting or reordering a field shifts the
// meaning of the numbers after it.
struct Look {
    int geometry;     // option, 0-based
    double center_x;  // canonical; both 0.5: the default as handed back unconverted
    double center_y;
    int anchor;
    double rotation, cell, scale_u, scale_v, line_width;
    double red, green, blue;
    double line_opacity;
    int blend;  // option, 0-based, of the 21 modes
    double opacity;
    int antialiasing, seed;
};

// Counts the selectable entries ahead of the match; dividers take no number. With entries A,
// divider, B, asking for B gives 1. A label that matches nothing gives -1, for which PopupOfOption
// returns Normal.
inline int BlendOption(const char* label) {
    int option = 0;
    for (const BlendModeEntry& e : kBlendModes) {
        if (e.divider) continue;
        if (e.label == label) return option;
        ++option;
    }
    return -1;
}

inline int32_t PopupOfOption(int option) {
    for (const BlendModeEntry& e : kBlendModes) {
        // The divider test comes first so that a divider does not lower the counter: option 1 over
        // A, divider, B passes A, skips the divider and returns B.
        if (!e.divider && option-- == 0) return e.value;
    }
    return blend_mode::kNormal;
}

inline const Look kLooks[] = {
    {3, 30.5, 20.25, 0, 15, 12, 100, 100, 3, 1, 0.5, 0.25, 100, BlendOption("Soft Light"), 100, 1,
     7},
    {2, 0.5, 0.5, 1, -30, 9, 150, 80, 2.5, 0.2, 1, 0.4, 80, BlendOption("Normal"), 90, 1, 1000},
    {0, 48, 12, 1, 7.5, 7, 100, 120, 1.5, 0, 0, 1, 100, BlendOption("Hue"), 100, 0, 3},
    // Many turns within the module's range: exact, not reduced.
    {1, 40, 33, 0, 3045, 10, 100, 100, 2, 1, 1, 1, 60, BlendOption("Dither"), 100, 1, 4242},
};

// Each name must already exist in e.params, since the pointer from Find is used directly.
// Whole-number fields are cast because a braced list of doubles does not accept an int variable.
inline void SetLook(Effect& e, const Look& l) {
    auto set = [&](const char* name, std::vector<double> v) { e.params.Find(name)->value = v; };
    set("grid_geometry", {static_cast<double>(l.geometry)});
    set("grid_center", {l.center_x, l.center_y});
    set("grid_anchor", {static_cast<double>(l.anchor)});
    set("grid_rotation", {l.rotation});
    set("cell_size", {l.cell});
    set("cell_scale_u", {l.scale_u});
    set("cell_scale_v", {l.scale_v});
    set("line_width", {l.line_width});
    set("line_color", {l.red, l.green, l.blue});
    set("line_opacity", {l.line_opacity});
    set("blend_mode", {static_cast<double>(l.blend)});
    set("opacity", {l.opacity});
    set("antialiasing", {static_cast<double>(l.antialiasing)});
    set("dither_seed", {static_cast<double>(l.seed)});
}

// The source's channel c at pixel (x, y): every level appears, and float
// reaches past 0..1.
inline double SourceValue(int x, int y, int c) {
    // Unsigned products wrap modulo 2^32, so negative coordinates are well defined too.
    const uint32_t h = (static_cast<uint32_t>(x) * 73856093u) ^
                       (static_cast<uint32_t>(y) * 19349663u) ^
                       (static_cast<uint32_t>(c) * 83492791u);
    // The remainder 0 to 999 over 999 can reach both 0 and 1; pixel (1, 0), channel 0 gives 93 /
    // 999.
    return static_cast<double>(h % 1000u) / 999.0;
}

// Bounds are half-open: column x2 and row y2 are not filled. A depth that is neither byte nor
// short is written as float.
inline void FillSource(Image& image, const std::string& depth) {
    for (int y = image.bounds.y1; y < image.bounds.y2; ++y) {
        for (int x = image.bounds.x1; x < image.bounds.x2; ++x) {
            unsigned char* p = image.PixelAt(x, y);
            for (int c = 0; c < 4; ++c) {
                const double v = SourceValue(x, y, c);
                if (depth == kOfxBitDepthByte) {
                    p[c] = static_cast<unsigned char>(std::lround(v * 255));
                } else if (depth == kOfxBitDepthShort) {
                    const auto s = static_cast<uint16_t>(std::lround(v * 65535));
                    std::memcpy(p + 2 * c, &s, 2);
                } else {
                    // Maps 0 to -0.25 and 1 to 1.25, so both sides of the range are met.
                    const float f = static_cast<float>(v * 1.5 - 0.25);
                    std::memcpy(p + 4 * c, &f, 4);
                }
            }
        }
    }
}

}  // namespace trellisant::ofx_test
