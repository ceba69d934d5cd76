/*
 * Turns the words of a command line into checked values. Parameter text is first rewritten where
 * the command line allows more than the host's own parser (choices by loose name, points in
 * percent), then handed to ParseParamValue. The parsers for frames, sizes, fractions and rates
 * trim the text, split it at its separator, read long long integers and check their range before
 * narrowing them. Text they refuse ends in a UsageError that quotes it. No state is kept between
 * calls, but a key's time can be worked out only once the frame rate is known.
 */
#include "offline_host/program/command_line_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

#include "host_api/param_values.h"
#include "offline_host/hosting/image.h"
#include "offline_host/hosting/text_values.h"

namespace trellisant::offline {

// Derives the option's spelling from the declared name: letters and digits are lowered, a run of
// spaces, dashes and underscores becomes one dash, and other characters vanish, so "Line (px)"
// gives "line-px". An empty result means no option: the listed types give it, and so does a name
// without a letter or digit.
std::string OptionNameOf(const PF_ParamDef& def) {
    switch (def.param_type) {
        case PF_Param_LAYER:
        case PF_Param_GROUP_START:
        case PF_Param_GROUP_END:
        case PF_Param_NO_DATA: return {};
        default: break;
    }
    std::string name;
    // The view is bounded by the array's size, so a name that fills the array without a terminator
    // is not read past its end.
    const std::string_view declared(def.name, sizeof def.name);
    for (const char c : declared.substr(0, declared.find('\0'))) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            // The cast to unsigned char is needed because std::tolower is undefined for negative
            // values, which bytes above 127 are where char is signed.
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if ((c == ' ' || c == '-' || c == '_') && !name.empty() && name.back() != '-') {
            name += '-';
        }
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    // Empty when no character of the name was kept.
    return name;
}

namespace {

bool SpacingMark(char c) { return c == ' ' || c == '_' || c == '-'; }

// A choice name without case or spacing: "Soft Light", "soft_light" and
// "SoftLight" all read "softlight".
std::string FoldedName(std::string_view name) {
    std::string folded;
    for (const char c : name) {
        if (!SpacingMark(c))
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

// The choice's number for a name however it is spelt; the text itself when no
// choice has that name (ParseParamValue then explains).
std::string ChoiceText(const HostParam& param, std::string_view text) {
    const std::string wanted = FoldedName(Trim(text));
    for (std::size_t i = 0; i < param.choices.size(); ++i) {
        // Text made of spacing marks alone folds to nothing and must not match a choice that folds
        // to nothing too. Dividers can't be chosen by name, yet they keep their place in the
        // count: in a list of A, divider, B, the name "b" gives "3".
        if (!wanted.empty() && !IsDivider(param.choices[i]) &&
            FoldedName(param.choices[i]) == wanted) {
            // Choices are numbered from 1, the index from 0.
            return std::to_string(i + 1);
        }
    }
    return std::string(text);
}

// One coordinate of a point in pixels; "N%" is N percent of size.
std::string PixelText(std::string_view coordinate, int size) {
    const std::string_view trimmed = Trim(coordinate);
    double percent = 0;
    if (trimmed.empty() || trimmed.back() != '%' ||
        !ParseDouble(trimmed.substr(0, trimmed.size() - 1), percent)) {
        // Plain pixels and malformed percentages go on unchanged, leaving the verdict to
        // ParseParamValue.
        return std::string(coordinate);
    }
    // "25%" of a height of 1080 becomes "270".
    return ShortestText(percent / 100.0 * size);
}

// Each half is converted against its own side of the layer: "50%,25%" on 1920x1080 becomes
// "960,270". Text without a comma is passed on as it is.
std::string PointText(std::string_view text, LayerSize layer) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::string(text);
    return PixelText(text.substr(0, comma), layer.width) + "," +
           PixelText(text.substr(comma + 1), layer.height);
}

// A colour's alpha is not used: a value that sets one would be lost. The
// opacity option named is the colour's own ("--line-opacity" for
// "--line-color").
void RequireOpaque(const HostParam& param, const std::string& option, std::string_view text) {
    const std::string_view trimmed = Trim(text);
    // Only '#' with eight characters after it carries an alpha, in the first pair: "#80FF0000" is
    // refused, while "#FFFF0000" is opaque and passes.
    if (trimmed.size() != 9 || trimmed.front() != '#') return;
    const auto f = [](char c) { return c == 'f' || c == 'F'; };
    if (f(trimmed[1]) && f(trimmed[2])) return;
    std::string opacity = "its opacity parameter";
    if (option.ends_with("color")) {
        // Drops the five letters of "color" and keeps what precedes them; an option named just
        // "color" yields "--opacity".
        opacity = "--" + option.substr(0, option.size() - 5) + "opacity";
    }
    throw ValueError(param.def.name, Quoted(text) + " sets an alpha of " +
                                         std::string(trimmed.substr(1, 2)) +
                                         ", but the colour has no alpha: give #RRGGBB and set the "
                                         "opacity with " +
                                         opacity);
}

}  // namespace

// `option` comes without its leading dashes. Choices and points are parsed from their rewritten
// text, whereas a colour is only checked and then parsed from the original. All of this runs
// inside the try, so a ValueError from the alpha check gets the option's name in its message just
// as one from the parser does.
ParamValue ParseOptionValue(const HostParam& param, const std::string& option,
                            std::string_view text, LayerSize layer) {
    try {
        switch (param.def.param_type) {
            case PF_Param_POPUP: return ParseParamValue(param, ChoiceText(param, text));
            case PF_Param_POINT: return ParseParamValue(param, PointText(text, layer));
            case PF_Param_COLOR: RequireOpaque(param, option, text); break;
            default: break;
        }
        return ParseParamValue(param, text);
    } catch (const ValueError& error) {
        throw UsageError(Quoted(error.param_name) + " (--" + option + "): " + error.reason);
    }
}

namespace {

char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Optimal string alignment distance between a and b, case ignored.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b. The whole
    // table is kept because a swap looks two rows back.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours swapped count as one edit, not two: "szie" is at distance 1 from
            // "size".
            if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
                Folded(a[i - 2]) == Folded(b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

// Returns an empty string when nothing is close enough. On a tie the earlier candidate wins, since
// only a smaller distance replaces the best.
std::string ClosestName(std::string_view word, const std::vector<std::string>& candidates) {
    // Names are short; a word far longer than any is no typo of one.
    if (word.empty() || word.size() > 64) return {};
    std::string best;
    // One more than the largest distance accepted, as the comparison is strict: a word of 6
    // characters allows 2 edits, and one of up to 5 allows 1.
    std::size_t best_distance = std::max<std::size_t>(1, word.size() / 3) + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(word, candidate);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

FrameRange ParseFrameRange(std::string_view text) {
    constexpr long long kMaxFrame = 1000000;
    const std::string_view trimmed = Trim(text);
    // The search starts at the second character so that a leading minus stays with its number:
    // "-5" is then refused as negative, not split as a range.
    const std::size_t dash = trimmed.find('-', 1);
    long long first = 0;
    long long last = 0;
    // A single frame N is the range N-N; the comma expression copies it and yields true.
    const bool valid = dash == std::string_view::npos
                           ? ParseInteger(trimmed, first) && (last = first, true)
                           : ParseInteger(trimmed.substr(0, dash), first) &&
                                 ParseInteger(trimmed.substr(dash + 1), last);
    if (!valid || first < 0 || last < first || last > kMaxFrame) {
        throw UsageError(
            "--frames: " + Quoted(text) +
            " is not a frame N or a range A-B with 0 <= A <= B <= " + std::to_string(kMaxFrame));
    }
    return FrameRange{static_cast<int>(first), static_cast<int>(last)};
}

// Accepts either case of the separator, as in "1920X1080", and returns width before height.
std::array<int, 2> ParseSize(std::string_view text, std::string_view option) {
    const std::string_view trimmed = Trim(text);
    const std::size_t x = trimmed.find_first_of("xX");
    long long width = 0;
    long long height = 0;
    if (x == std::string_view::npos || !ParseInteger(trimmed.substr(0, x), width) ||
        !ParseInteger(trimmed.substr(x + 1), height) || width < 1 || height < 1 ||
        width > kMaxImageSide || height > kMaxImageSide) {
        const std::string largest = std::to_string(kMaxImageSide);
        throw UsageError(std::string(option) + ": " + Quoted(text) +
                         " is not a size WxH from 1x1 to " + largest + "x" + largest);
    }
    return {static_cast<int>(width), static_cast<int>(height)};
}

PF_RationalScale ParseFraction(std::string_view text, std::string_view option) {
    const std::string_view trimmed = Trim(text);
    const std::size_t slash = trimmed.find('/');
    long long num = 0;
    long long den = 1;
    const bool valid = slash == std::string_view::npos
                           ? ParseInteger(trimmed, num)
                           : ParseInteger(trimmed.substr(0, slash), num) &&
                                 ParseInteger(trimmed.substr(slash + 1), den);
    // Without a slash the denominator stays 1, so "1" is the only whole number accepted. The
    // fraction isn't reduced: "2/4" is returned as 2 and 4.
    if (!valid || num < 1 || den < num || den > 1024) {
        throw UsageError(std::string(option) + ": " + Quoted(text) +
                         " is not a downsample factor n/d with 1 <= n <= d <= 1024");
    }
    return PF_RationalScale{static_cast<A_long>(num), static_cast<A_u_long>(den)};
}

// The rate is kept as an exact ratio, never as a rounded decimal: "23.976" is read as 23976/1000
// and reduced to 2997/125, and "24" becomes 24/1.
FrameRate ParseFrameRate(std::string_view text) {
    const std::string_view trimmed = Trim(text);
    long long scale = 0;
    long long step = 1;
    bool valid = false;
    if (const std::size_t slash = trimmed.find('/'); slash != std::string_view::npos) {
        valid = ParseInteger(trimmed.substr(0, slash), scale) &&
                ParseInteger(trimmed.substr(slash + 1), step);
    } else if (const std::size_t point = trimmed.find('.'); point != std::string_view::npos) {
        const std::string_view decimals = trimmed.substr(point + 1);
        // Removing the point leaves the numerator, and each decimal multiplies the denominator by
        // ten: "29.97" gives 2997 over 100.
        std::string digits = std::string(trimmed.substr(0, point)) + std::string(decimals);
        valid = decimals.size() <= 4 && ParseInteger(digits, scale);
        // At most four decimals: more would overflow the step before the check.
        for (std::size_t i = 0; valid && i < decimals.size(); ++i) step *= 10;
    } else {
        valid = ParseInteger(trimmed, scale);
    }
    // Zeros must be kept out here: for "0/0" the divisor would be 0 and the divisions below
    // undefined. They are refused by the next check.
    if (valid && scale > 0 && step > 0) {
        const long long divisor = std::gcd(scale, step);
        scale /= divisor;
        step /= divisor;
    }
    // The limits apply to the reduced ratio, so "240.0000", read as 2400000/10000, passes as
    // 240/1. Testing step < 1 first keeps the division from meeting a zero.
    if (!valid || scale < 1 || step < 1 || scale > 1000000 || step > 100000 ||
        static_cast<double>(scale) / static_cast<double>(step) > 1000.0) {
        throw UsageError("--fps: " + Quoted(text) +
                         " is not a frame rate such as 24, 29.97 or 30000/1001 (at most 1000)");
    }
    return FrameRate{static_cast<A_u_long>(scale), static_cast<A_long>(step)};
}

KeyOption ParseKeyOption(std::string_view text, const FrameRate& rate) {
    const std::size_t at = text.find('@');
    // The equals sign is looked for after the '@', and only the first one splits, so the value may
    // contain others.
    const std::size_t equals = text.find('=', at == std::string_view::npos ? 0 : at);
    if (at == std::string_view::npos || equals == std::string_view::npos || at == 0) {
        throw UsageError("--key " + Quoted(text) +
                         ": expected name@time=value, e.g. grid-rotation@2s=90");
    }
    KeyOption key;
    key.name = std::string(Trim(text.substr(0, at)));
    // The name may be written as the option itself: "--grid-rotation@2s=90" names the same
    // parameter as "grid-rotation@2s=90".
    if (key.name.rfind("--", 0) == 0) key.name.erase(0, 2);
    // The value stays text, since the parameter's type isn't known here.
    key.value = std::string(text.substr(equals + 1));
    std::string_view time = Trim(text.substr(at + 1, equals - at - 1));
    long long frame = 0;
    if (!time.empty() && time.back() == 's') {
        time.remove_suffix(1);
        if (!ParseDouble(time, key.seconds) || std::fabs(key.seconds) > 1e7) {
            throw UsageError("--key " + Quoted(text) + ": " + Quoted(time) +
                             " is not a time in seconds");
        }
    } else if (ParseInteger(time, frame) && frame >= -10000000 && frame <= 10000000) {
        // Frames become seconds through the inverse of the rate: at 30000/1001, frame 30 lies at
        // 30 * 1001 / 30000 = 1.001 s. Converting the frame to double first avoids an integer
        // division.
        key.seconds =
            static_cast<double>(frame) * rate.time_step / static_cast<double>(rate.time_scale);
    } else {
        throw UsageError("--key " + Quoted(text) + ": " + Quoted(time) +
                         " is not a frame number or a time in seconds such as 2s");
    }
    return key;
}

}  // namespace trellisant::offline
