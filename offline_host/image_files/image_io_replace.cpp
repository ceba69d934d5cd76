// Replacing an image file through whichever back end is built in: encoded in
// memory, then written with every call checked and renamed into place.
#include <span>

#include "offline_host/image_files/image_encode.h"
#include "offline_host/image_files/image_io.h"
#include "offline_host/image_files/replace_file.h"

namespace trellisant::offline {

void WriteImageReplacing(const std::filesystem::path& target, const HostImage& image) {
    CheckImageFileWritable(target);
    const std::vector<unsigned char> bytes = EncodeImage(image, target);
    ReplaceFile(target, std::as_bytes(std::span(bytes)));
}

}  // namespace trellisant::offline
