#include "offline_host/program/frame_names.h"

namespace trellisant::offline {

std::filesystem::path FrameFileName(const std::string& pattern, int frame) {
    const std::size_t first = pattern.find('#');
    if (first == std::string::npos) return pattern;
    const std::size_t last = pattern.find_first_not_of('#', first);
    const std::size_t width = (last == std::string::npos ? pattern.size() : last) - first;
    std::string number = std::to_string(frame);
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return pattern.substr(0, first) + number + pattern.substr(first + width);
}

}  // namespace trellisant::offline
