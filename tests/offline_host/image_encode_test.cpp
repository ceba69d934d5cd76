// Encoding into memory: every format OpenImageIO writes gives the pixels the
// direct file writer gives (float where a format lacks float becomes 16-bit
// where it holds that), write failures come back as messages with the
// system's reason, and headers are read without reading pixels.
#include "offline_host/image_files/image_encode.h"

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>

#include "child_process.h"
#include "offline_host/image_files/image_io.h"
#include "offline_host/image_files/interrupt_cleanup.h"
#include "offline_host/image_files/replace_file.h"
#include "offline_host/program/memory_budget.h"

namespace {

namespace fs = std::filesystem;
namespace OIIO = OIIO_NAMESPACE;
using namespace trellisant::offline;
using trellisant::test::ReadFile;
using trellisant::test::WriteFile;

struct FilePixels {
    OIIO::TypeDesc format;
    int channels = 0;
    std::vector<float> values;
};

FilePixels ReadBack(const fs::path& file) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(file.string(), &config);
    if (!input) {
        ADD_FAILURE() << file << ": " << OIIO::geterror();
        return {};
    }
    const OIIO::ImageSpec spec = input->spec();
    FilePixels pixels{spec.format, spec.nchannels, {}};
    pixels.values.resize(static_cast<std::size_t>(spec.image_pixels()) *
                         static_cast<std::size_t>(spec.nchannels));
    EXPECT_TRUE(
        input->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, pixels.values.data()));
    return pixels;
}

void Replace(const fs::path& target, const HostImage& image) {
    const std::vector<unsigned char> bytes = EncodeImage(image, target);
    ReplaceFile(target, std::as_bytes(std::span(bytes)));
}

class ImageEncodeTest : public trellisant::test::TemporaryDirectoryTest {};

// The formats OpenImageIO 2.4 writes in RGB or RGBA, with the file depth a
// float image gets. OpenImageIO's IFF writer garbles 16-bit alpha, with
// either writer, so only its colours are compared with the source.
const struct {
    const char* extension;
    OIIO::TypeDesc::BASETYPE float_as;
    bool alpha_kept = true;
} kFormats[] = {
    {".png", OIIO::TypeDesc::UINT16}, {".jpg", OIIO::TypeDesc::UINT8},
    {".jp2", OIIO::TypeDesc::UINT16}, {".sgi", OIIO::TypeDesc::UINT16},
    {".gif", OIIO::TypeDesc::UINT8},  {".webp", OIIO::TypeDesc::UINT8},
    {".tif", OIIO::TypeDesc::FLOAT},  {".exr", OIIO::TypeDesc::FLOAT},
    {".bmp", OIIO::TypeDesc::UINT8},  {".tga", OIIO::TypeDesc::UINT8},
    {".dpx", OIIO::TypeDesc::FLOAT},  {".hdr", OIIO::TypeDesc::FLOAT},
    {".ppm", OIIO::TypeDesc::UINT8},  {".iff", OIIO::TypeDesc::UINT16, false},
    {".rla", OIIO::TypeDesc::FLOAT},  {".fits", OIIO::TypeDesc::FLOAT},
    {".ico", OIIO::TypeDesc::UINT8},
};

TEST_F(ImageEncodeTest, EveryFormatGivesTheDirectWritersPixels) {
    for (const auto& format : kFormats) {
        for (const PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32}) {
            SCOPED_TRACE(std::string(format.extension) + " at " +
                         std::to_string(static_cast<int>(depth)));
            const HostImage image = MakeTestImage(depth, 41, 33);
            const fs::path encoded = dir_ / (std::string("encoded") + format.extension);
            const fs::path direct = dir_ / (std::string("direct") + format.extension);
            WriteFile(encoded, "an old file");
            ASSERT_NO_THROW(Replace(encoded, image));
            const FilePixels ours = ReadBack(encoded);
            if (depth == PixelDepth::k32 && format.float_as == OIIO::TypeDesc::UINT16) {
                // The direct writer gave 8 bits here; 16 are kept now.
                EXPECT_EQ(ours.format.basetype, OIIO::TypeDesc::UINT16);
                const auto source =
                    ReadBack((WriteImageFile(dir_ / "source.exr", dir_ / "source.exr", image),
                              dir_ / "source.exr"));
                ASSERT_EQ(ours.values.size(), source.values.size());
                for (std::size_t i = 0; i < ours.values.size(); ++i) {
                    if (!format.alpha_kept && i % 4 == 3) continue;
                    ASSERT_NEAR(ours.values[i], source.values[i], 0.5 / 65535 + 1e-7)
                        << "value " << i;
                }
                continue;
            }
            WriteImageFile(direct, direct, image);
            const FilePixels theirs = ReadBack(direct);
            EXPECT_EQ(ours.format, theirs.format);
            EXPECT_EQ(ours.channels, theirs.channels);
            EXPECT_TRUE(ours.values == theirs.values);
            if (depth == PixelDepth::k32) {
                EXPECT_EQ(ours.format.basetype, format.float_as);
            }
        }
    }
    EXPECT_EQ(Listing().find(".trellisant-tmp-"), std::string::npos) << Listing();
}

// A file-size limit fails every write, in memory (a memory file counts as a
// file) or on the disk: the old file stays, the reason is given, the image
// libraries print nothing of their own and do not end the process. Image
// libraries keep thread pools that a forked child lacks, so the writes run
// in a new process: this test program started again with kLimitedWrites set.
constexpr const char* kLimitedWrites = "TRELLISANT_TEST_LIMITED_WRITES";

HostImage LimitedWritesImage() { return MakeTestImage(PixelDepth::k16, 160, 120); }

// Writes every format over "old<ext>" in `directory` under a file-size limit
// of `limit` bytes; each failure's message goes to "message<ext>". Returns
// the number of failures.
int LimitedWrites(const fs::path& directory, rlim_t limit) {
    InstallInterruptCleanup();  // ignores SIGXFSZ: the limit gives EFBIG
    const rlimit fsize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) return 200;
    const HostImage image = LimitedWritesImage();
    int failures = 0;
    for (const auto& format : kFormats) {
        try {
            Replace(directory / (std::string("old") + format.extension), image);
        } catch (const std::exception& e) {
            ++failures;
            // Small enough to pass under the limit.
            WriteFile(directory / (std::string("message") + format.extension), e.what());
        }
    }
    return failures;
}

[[maybe_unused]] const bool kIsLimitedWritesProcess = [] {
    const char* request = std::getenv(kLimitedWrites);
    if (request == nullptr) return false;
    const std::string text = request;
    const std::size_t colon = text.find(':');
    std::_Exit(LimitedWrites(text.substr(colon + 1), std::stoul(text.substr(0, colon))));
}();

// Writers that seek (SGI writes each channel's rows in a plane of its own)
// can have a write refused wholly past the limit while the file stays below
// it, so the limit is tried at several places within the smallest file.
TEST_F(ImageEncodeTest, AWriteFailureInEveryFormatIsReportedAndLosesNothing) {
    const HostImage image = LimitedWritesImage();
    std::size_t smallest = SIZE_MAX;
    for (const auto& format : kFormats) {
        smallest =
            std::min(smallest, EncodeImage(image, std::string("probe") + format.extension).size());
    }
    ASSERT_GT(smallest, 400u);
    for (const std::size_t limit : {smallest / 3, smallest / 2, smallest * 3 / 4, smallest - 1}) {
        SCOPED_TRACE("file-size limit " + std::to_string(limit));
        for (const auto& format : kFormats)
            WriteFile(dir_ / (std::string("old") + format.extension), "old");

        const std::string request =
            std::string(kLimitedWrites) + "=" + std::to_string(limit) + ":" + dir_.string();
        const std::string err_file = (dir_ / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char program[] = "offline_host_file_tests";
        char* argv[] = {program, nullptr};
        char* envp[] = {const_cast<char*>(request.c_str()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(std::size(kFormats)));
        EXPECT_EQ(ReadFile(err_file), "");
        for (const auto& format : kFormats) {
            const fs::path target = dir_ / (std::string("old") + format.extension);
            EXPECT_EQ(ReadFile(target), "old") << format.extension;
            EXPECT_EQ(ReadFile(dir_ / (std::string("message") + format.extension)),
                      "cannot write " + target.string() + ": File too large")
                << format.extension;
            fs::remove(dir_ / (std::string("message") + format.extension));
        }
        EXPECT_EQ(Listing().find(".trellisant-tmp-"), std::string::npos) << Listing();
    }
}

TEST_F(ImageEncodeTest, FailuresNameTheFileAndTheReason) {
    EXPECT_THROW(EncodeImage(MakeTestImage(PixelDepth::k8, 4, 4), dir_ / "out.xyz"), ImageError);
    try {
        EncodeImage(MakeImage(PixelDepth::k8, 16384, 1), dir_ / "wide.webp");
        FAIL() << "encoded";
    } catch (const ImageError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot write " + (dir_ / "wide.webp").string() +
                      ": WebP holds at most 16383x16383 pixels, not 16384x1");
    }
}

std::uint32_t Crc32(const unsigned char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small valid PNG whose header claims another size (a decompression bomb).
std::vector<unsigned char> PngClaiming(PixelDepth depth, std::uint32_t width,
                                       std::uint32_t height) {
    std::vector<unsigned char> png = EncodeImage(MakeTestImage(depth, 1, 1), "bomb.png");
    const std::array<std::uint32_t, 2> sides{width, height};
    for (std::size_t s = 0; s < 2; ++s) {
        for (std::size_t b = 0; b < 4; ++b)
            png[16 + 4 * s + b] = static_cast<unsigned char>(sides[s] >> (24 - 8 * b));
    }
    const std::uint32_t crc = Crc32(png.data() + 12, 17);  // chunk type and IHDR data
    for (std::size_t b = 0; b < 4; ++b)
        png[29 + b] = static_cast<unsigned char>(crc >> (24 - 8 * b));
    return png;
}

TEST_F(ImageEncodeTest, HeadersAreReadWithoutThePixels) {
    // A 1x1 file claiming 120x50: little enough for its bytes to hold
    // compressed, so only the header can tell the size.
    const fs::path claiming = dir_ / "claiming.png";
    const std::vector<unsigned char> small = PngClaiming(PixelDepth::k16, 120, 50);
    ReplaceFile(claiming, std::as_bytes(std::span(small)));
    const DeclaredImage declared = ProbeImageFile(claiming);
    EXPECT_EQ(declared.width, 120);
    EXPECT_EQ(declared.height, 50);
    EXPECT_EQ(declared.channels, 4);
    EXPECT_EQ(declared.depth, PixelDepth::k16);

    // A decompression bomb: refused from its header and its file size.
    const fs::path bomb = dir_ / "bomb.png";
    const std::vector<unsigned char> png = PngClaiming(PixelDepth::k16, 30000, 30000);
    ReplaceFile(bomb, std::as_bytes(std::span(png)));
    try {
        ProbeImageFile(bomb);
        FAIL() << "a 30000x30000 claim in " << png.size() << " bytes was accepted";
    } catch (const ImageError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot read " + bomb.string() + ": its header declares 30000x30000 pixels, " +
                      "more than its " + std::to_string(png.size()) + " bytes can hold");
    }
    const RenderMemoryShape shape{PixelDepth::k16, 30000, 30000, 4, 30000, 30000, {0, 0}};
    EXPECT_THROW(CheckMemoryLimit(shape, 12'000'000'000), MemoryLimitError);

    for (const fs::path& refused : {fs::path("/dev/zero"), dir_}) {
        EXPECT_THROW(ProbeImageFile(refused), ImageError) << refused;
    }
}

// The reader shows the header of the file it has open before reading any
// pixel, so a check there (the memory limit) holds for the pixels decoded,
// even when another file takes the name in between.
TEST_F(ImageEncodeTest, TheReaderChecksTheHeaderOfTheFileItDecodes) {
    const fs::path path = dir_ / "in.png";
    WriteImageFile(path, path, MakeTestImage(PixelDepth::k8, 8, 6));
    WriteImageFile(dir_ / "large.png", path, MakeTestImage(PixelDepth::k16, 640, 480));

    // A large image takes the name once the small one is open: the pixels
    // read are those of the header that was checked.
    std::vector<DeclaredImage> seen;
    const HostImage read = ReadImageFile(path, std::nullopt, [&](const DeclaredImage& declared) {
        seen.push_back(declared);
        fs::rename(dir_ / "large.png", path);
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].width, 8);
    EXPECT_EQ(seen[0].height, 6);
    EXPECT_EQ(read.width, 8);
    EXPECT_EQ(read.height, 6);

    // A refusal stops the read before any pixel memory is taken.
    EXPECT_THROW(ReadImageFile(path, std::nullopt,
                               [&](const DeclaredImage& declared) {
                                   EXPECT_EQ(declared.width, 640);
                                   EXPECT_EQ(declared.depth, PixelDepth::k16);
                                   const RenderMemoryShape shape{declared.depth,  declared.width,
                                                                 declared.height, declared.channels,
                                                                 declared.width,  declared.height,
                                                                 {0, 0}};
                                   CheckMemoryLimit(shape, 1'000'000);
                               }),
                 MemoryLimitError);
}

}  // namespace
