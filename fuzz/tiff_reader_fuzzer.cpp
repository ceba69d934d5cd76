// The TIFF reader of the Windows offline host (built here for Linux), over
// any bytes: every file is either read or refused with ImageError; anything
// else (another exception, a crash) is a finding. Undefined behaviour and
// memory errors are the sanitizers' to report. The seeds are small files of
// each kind it reads: uncompressed, deflate and LZW, with predictors.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "offline_host/image_files/image_encode.h"
#include "offline_host/image_files/image_io.h"

namespace {

using namespace trellisant::offline;

const std::filesystem::path& InputFile() {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("tiff_reader_fuzzer_" + std::to_string(getpid()) + ".tif");
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& file = InputFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const DeclaredImage declared = ProbeImageFile(file);
        const HostImage image = ReadImageFile(file, std::nullopt);
        if (image.width != declared.width || image.height != declared.height) {
            std::fprintf(stderr, "the image read is not the size its header declares\n");
            std::abort();
        }
        (void)ReadImageFile(file, PixelDepth::k32);
    } catch (const ImageError&) {
    }
    return 0;
}
