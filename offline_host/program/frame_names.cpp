/*
 * Turns an output name pattern into one path per frame and refuses patterns whose frame number
 * would be ambiguous. Checking and naming find the run of '#' through the same search, so they
 * agree on which characters are the number. FrameFileName replaces the first run and checks
 * nothing itself, so a pattern has to pass CheckFramePattern first.
 */
#include "offline_host/program/frame_names.h"

#include <cctype>

#include "offline_host/hosting/path_text.h"
#include "offline_host/hosting/text_values.h"
#include "offline_host/program/command_line_values.h"

namespace trellisant::offline {

namespace {

// Where the file name starts: after the last folder separator.
std::size_t FileNameStart(const std::string& pattern) {
#ifdef _WIN32
    // A drive prefix ends the folder part too: in "C:out_#.png" the file name starts at "out".
    const std::size_t separator = pattern.find_last_of("/\\:");
#else
    const std::size_t separator = pattern.find_last_of('/');
#endif
    return separator == std::string::npos ? 0 : separator + 1;
}

// The frame number's run of '#' in the file name: its start and length;
// length 0 when there is none.
struct NumberField {
    std::size_t start = 0;
    std::size_t length = 0;
};

NumberField FindNumberField(const std::string& pattern) {
    // For "a#b/out_##.png" the search starts at 4, past the folder's '#', and the field is start
    // 8, length 2.
    const std::size_t first = pattern.find('#', FileNameStart(pattern));
    if (first == std::string::npos) return {};
    const std::size_t end = pattern.find_first_not_of('#', first);
    return {first, (end == std::string::npos ? pattern.size() : end) - first};
}

// The cast is needed because isdigit is undefined for negative values, which non-ASCII bytes are
// where char is signed.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

void CheckFramePattern(const std::string& pattern, bool several_frames) {
    const NumberField field = FindNumberField(pattern);
    const std::string option = "-o " + Quoted(pattern);
    if (field.length == 0) {
        if (several_frames) {
            throw UsageError(option +
                             ": several frames need a name pattern with #### in the file name for "
                             "the frame number (a # in a folder name is kept as it is)");
        }
        return;
    }
    const std::size_t after = field.start + field.length;
    if (pattern.find('#', after) != std::string::npos) {
        throw UsageError(option +
                         ": the file name holds more than one run of #; one run is the frame "
                         "number, such as out_####.png");
    }
    // The first test keeps the index inside the file name; at position 0 the subtraction would
    // wrap.
    const bool digit_before =
        field.start > FileNameStart(pattern) && IsDigit(pattern[field.start - 1]);
    const bool digit_after = after < pattern.size() && IsDigit(pattern[after]);
    if (digit_before || digit_after) {
        throw UsageError(option +
                         ": the frame number (the run of #) would run into the digits beside "
                         "it; separate them, such as out_####_12.png");
    }
}

std::filesystem::path FrameFileName(const std::string& pattern, int frame) {
    const NumberField field = FindNumberField(pattern);
    if (field.length == 0) return PathFromText(pattern);
    std::string number = std::to_string(frame);
    // Without the size test the unsigned subtraction would wrap for a number longer than the run.
    if (number.size() < field.length) number.insert(0, field.length - number.size(), '0');
    return PathFromText(pattern.substr(0, field.start) + number +
                        pattern.substr(field.start + field.length));
}

}  // namespace trellisant::offline
