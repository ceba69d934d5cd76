// Replacing an image file through whichever back end is built in.
#include "offline_host/image_io.h"

#include <random>
#include <string>
#include <system_error>

namespace trellisant::offline {

void WriteImageReplacing(const std::filesystem::path& target, const HostImage& image) {
    CheckImageFileWritable(target);
    std::random_device random;
    const std::string unique = std::to_string(random()) + std::to_string(random());
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    // Beside the target, because a rename cannot cross file systems, and with the target's
    // extension last: out.png gives .out.tmp-, the random digits, then .png.
    const std::filesystem::path temporary =
        directory / ("." + target.stem().string() + ".tmp-" + unique + target.extension().string());
    try {
        WriteImageFile(temporary, target, image);
        std::error_code error;
        // Until this rename the old target is untouched.
        std::filesystem::rename(temporary, target, error);
        if (error) {
            throw ImageError("cannot write " + target.string() + ": " + error.message());
        }
    } catch (...) {
        // A separate error code keeps the removal from throwing, so the first exception is the one
        // the caller sees.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace trellisant::offline
