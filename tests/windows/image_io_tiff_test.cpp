// The TIFF back end of builds without OpenImageIO, checked on Linux against
// OpenImageIO: what it writes OpenImageIO reads unchanged, and it reads back
// both its own files and OpenImageIO's, uncompressed, deflate and LZW.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "offline_host/image_files/image_io.h"
#include "tests/offline_host/tiff_fixture.h"

namespace trellisant::offline {
namespace {

namespace OIIO = OIIO_NAMESPACE;

// Fixture that gives each test a scratch directory named after it, so tests running side by side
// under different names don't overwrite each other's files. File() only builds a path inside that
// directory and creates nothing, which is why it can also name files meant to be missing.
class TiffFiles : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = std::filesystem::temp_directory_path() /
                     ("trellisant-tiff-" +
                      std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // An existing directory is no error here, so one left behind by an interrupted run doesn't
        // stop the test.
        std::filesystem::create_directories(directory_);
    }
    // GoogleTest calls this even after a fatal assertion has ended the test body, so the files go
    // in that case too.
    void TearDown() override { std::filesystem::remove_all(directory_); }
    std::filesystem::path File(const std::string& name) const { return directory_ / name; }

private:
    std::filesystem::path directory_;
};

// Exact comparison, bit for bit even for floats: 0.0 and -0.0 count as different. Depth and size
// are compared first because the row length and the pixel addresses below hold for both images
// only when these agree.
bool SamePixels(const HostImage& a, const HostImage& b) {
    if (a.depth != b.depth || a.width != b.width || a.height != b.height) return false;
    // Only the bytes of real pixels are compared, row by row, so whatever a row may hold after its
    // last pixel has no influence.
    const auto row = static_cast<std::size_t>(a.width * BytesPerPixel(a.depth));
    for (int y = 0; y < a.height; ++y) {
        if (std::memcmp(PixelAddress(a, 0, y), PixelAddress(b, 0, y), row) != 0) return false;
    }
    return true;
}

// The host image's channels in file order (red, green, blue, alpha) and on
// the file's scale, as raw native-endian samples.
std::vector<unsigned char> ExpectedFileSamples(const HostImage& image) {
    std::vector<unsigned char> samples;
    // The number of bytes appended follows from the argument's type, so the declared type of `v`
    // in the loops below decides the sample width: one byte for A_u_char, four for float.
    auto append = [&](const auto& value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        samples.insert(samples.end(), bytes, bytes + sizeof value);
    };
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::byte* pixel = PixelAddress(image, x, y);
            if (image.depth == PixelDepth::k8) {
                PF_Pixel p;
                // Copying into a local pixel avoids reading a typed object through a std::byte
                // pointer. The fields are then listed by name, because the host's pixel structs
                // keep alpha first while the file has it last.
                std::memcpy(&p, pixel, sizeof p);
                for (A_u_char v : {p.red, p.green, p.blue, p.alpha}) append(v);
            } else if (image.depth == PixelDepth::k16) {
                PF_Pixel16 p;
                std::memcpy(&p, pixel, sizeof p);
                // Only this depth changes scale: full is 32768 in the host and 65535 in the file.
                // 8-bit and float samples go out as they are.
                for (A_u_short v : {p.red, p.green, p.blue, p.alpha}) append(HostToFile16(v));
            } else {
                PF_PixelFloat p;
                std::memcpy(&p, pixel, sizeof p);
                for (float v : {p.red, p.green, p.blue, p.alpha}) append(v);
            }
        }
    }
    return samples;
}

// Checks the writer twice per depth: through this project's own reader, and through OpenImageIO,
// so that an error shared by writer and reader can't hide itself.
TEST_F(TiffFiles, EveryDepthRoundTripsAndOpenImageIOReadsTheSameValues) {
    for (PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32}) {
        SCOPED_TRACE(static_cast<int>(depth));
        // Width and height differ, so exchanging them anywhere would show.
        const HostImage image = MakeTestImage(depth, 67, 31);
        const std::filesystem::path file = File("chart.tif");
        WriteImageFile(file, file, image);

        // With no depth requested, the reader has to take it from the file; SamePixels fails if it
        // comes back as another depth.
        EXPECT_TRUE(SamePixels(ReadImageFile(file, std::nullopt), image));

        OIIO::ImageSpec config;
        // By default OpenImageIO multiplies colour by unassociated alpha while reading. This asks
        // for the stored values, without which pixels with partial alpha would differ from the
        // expected samples.
        config.attribute("oiio:UnassociatedAlpha", 1);
        auto input = OIIO::ImageInput::open(file.string(), &config);
        ASSERT_TRUE(input) << OIIO::geterror();
        const OIIO::ImageSpec& spec = input->spec();
        EXPECT_EQ(spec.width, 67);
        EXPECT_EQ(spec.height, 31);
        EXPECT_EQ(spec.nchannels, 4);
        EXPECT_EQ(spec.alpha_channel, 3);
        // Requesting the file's own sample type keeps read_image from converting, so the
        // comparison sees the stored bits. It also sizes the buffer: 67 * 31 * 4 = 8308 samples,
        // which is 8308, 16616 or 33232 bytes.
        const OIIO::TypeDesc type = depth == PixelDepth::k8    ? OIIO::TypeDesc::UINT8
                                    : depth == PixelDepth::k16 ? OIIO::TypeDesc::UINT16
                                                               : OIIO::TypeDesc::FLOAT;
        EXPECT_EQ(spec.format, type);
        std::vector<unsigned char> samples(67u * 31u * 4u * type.size());
        ASSERT_TRUE(input->read_image(0, 0, 0, 4, type, samples.data())) << input->geterror();
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print the contents of both
        // vectors.
        EXPECT_TRUE(samples == ExpectedFileSamples(image));
    }
}

// OpenImageIO writes `image` as RGBA with unassociated alpha.
void WriteWithOpenImageIO(const std::filesystem::path& file, const HostImage& image,
                          const char* compression, int rows_per_strip) {
    const OIIO::TypeDesc type = image.depth == PixelDepth::k8    ? OIIO::TypeDesc::UINT8
                                : image.depth == PixelDepth::k16 ? OIIO::TypeDesc::UINT16
                                                                 : OIIO::TypeDesc::FLOAT;
    OIIO::ImageSpec spec(image.width, image.height, 4, type);
    spec.alpha_channel = 3;
    // Labels the fourth channel to match the samples, whose colours have not been multiplied by
    // alpha.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("compression", compression);
    spec.attribute("tiff:RowsPerStrip", rows_per_strip);
    const std::vector<unsigned char> samples = ExpectedFileSamples(image);
    auto output = OIIO::ImageOutput::create(file.string());
    // A fatal assertion returns from this helper only, and needs a void function to do so; the
    // calling test records the failure but carries on.
    ASSERT_TRUE(output && output->open(file.string(), spec)) << OIIO::geterror();
    ASSERT_TRUE(output->write_image(type, samples.data())) << output->geterror();
    // Closing completes the file, so it is checked as well: callers reopen the file right after
    // this returns.
    ASSERT_TRUE(output->close());
}

// What the Linux program writes (OpenImageIO's deflate, with its horizontal
// predictor for integers and its floating-point one for floats), and LZW,
// in strips of several rows with a shorter last one, reads back unchanged.
TEST_F(TiffFiles, ReadsDeflateAndLzwFilesOfOpenImageIOUnchanged) {
    for (const char* compression : {"zip", "lzw"}) {
        for (PixelDepth depth : {PixelDepth::k8, PixelDepth::k16, PixelDepth::k32}) {
            SCOPED_TRACE(std::string(compression) + " " + std::to_string(static_cast<int>(depth)));
            // Wide enough for LZW codes of 12 bits and a table that fills up.
            const HostImage image = MakeTestImage(depth, 301, 75);
            const std::filesystem::path file = File("compressed.tif");
            // 75 rows in strips of 16 make four full strips and a last one of 11 rows.
            WriteWithOpenImageIO(file, image, compression, 16);
            auto input = OIIO::ImageInput::open(file.string());
            ASSERT_TRUE(input);
            // Confirms that the file really uses the requested compression; otherwise the test
            // could pass without touching the decoder it is meant for.
            ASSERT_EQ(input->spec().get_string_attribute("compression"), compression);
            input.reset();
            EXPECT_TRUE(SamePixels(ReadImageFile(file, std::nullopt), image));
        }
    }
}

// OpenImageIO writes `samples` uncompressed, `channels` to a pixel, without
// naming an alpha channel.
template <typename Sample>
void WriteUncompressed(const std::filesystem::path& file, int width, int height, int channels,
                       OIIO::TypeDesc type, const std::vector<Sample>& samples) {
    OIIO::ImageSpec spec(width, height, channels, type);
    spec.attribute("compression", "none");
    auto output = OIIO::ImageOutput::create(file.string());
    ASSERT_TRUE(output && output->open(file.string(), spec)) << OIIO::geterror();
    ASSERT_TRUE(output->write_image(type, samples.data())) << output->geterror();
    ASSERT_TRUE(output->close());
}

TEST_F(TiffFiles, ReadsUncompressedFilesOfOpenImageIOIncludingRgbAndGrey) {
    // 16-bit RGB without alpha: alpha reads as full.
    const std::filesystem::path rgb = File("rgb.tif");
    // 3 x 2 pixels of 3 channels take 18 samples; the first pixel is 0, 65535, 1, which covers
    // both ends of the range and the smallest step.
    WriteUncompressed(
        rgb, 3, 2, 3, OIIO::TypeDesc::UINT16,
        std::vector<A_u_short>{0, 65535, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 32767});
    const HostImage wide = ReadImageFile(rgb, std::nullopt);
    ASSERT_EQ(wide.depth, PixelDepth::k16);
    PF_Pixel16 first;
    std::memcpy(&first, PixelAddress(wide, 0, 0), sizeof first);
    EXPECT_EQ(first.alpha, 32768);
    EXPECT_EQ(first.red, 0);
    EXPECT_EQ(first.green, 32768);
    // A file value of 1 lies at about half a host step (32768 / 65535), so the result hangs on
    // rounding; the expectation uses the shared conversion instead of a literal.
    EXPECT_EQ(first.blue, FileToHost16(1));

    // 8-bit grey read as float: every colour channel alike, scaled by 1/255.
    const std::filesystem::path grey = File("grey.tif");
    WriteUncompressed(grey, 2, 1, 1, OIIO::TypeDesc::UINT8, std::vector<A_u_char>{51, 255});
    // Here a depth is requested, so the reader must convert: 51 / 255 = 0.2, and the missing alpha
    // becomes 1.0.
    const HostImage floats = ReadImageFile(grey, PixelDepth::k32);
    PF_PixelFloat p;
    std::memcpy(&p, PixelAddress(floats, 0, 0), sizeof p);
    EXPECT_FLOAT_EQ(p.red, 0.2f);
    EXPECT_EQ(p.red, p.green);
    EXPECT_EQ(p.red, p.blue);
    EXPECT_EQ(p.alpha, 1.0f);
}

// Builds each bad file from a good one where it can, then checks that the error names both the
// reason and the file.
TEST_F(TiffFiles, RefusesWhatItCannotHandleWithTheReason) {
    const HostImage image = MakeTestImage(PixelDepth::k8, 8, 8);
    const std::filesystem::path good = File("good.tif");
    WriteImageFile(good, good, image);
    std::ifstream in(good, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // The stream is a temporary that is destroyed at the end of its statement, so the file is
    // flushed and closed before its path is returned.
    auto write_bytes = [&](const std::string& name, const std::vector<char>& content) {
        std::ofstream(File(name), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
        return File(name);
    };

    const std::filesystem::path packbits = File("packbits.tif");
    WriteWithOpenImageIO(packbits, image, "packbits", 8);
    // Deflate data garbled past its first bytes: zlib notices.
    const std::filesystem::path zip = File("zip.tif");
    WriteWithOpenImageIO(zip, MakeTestImage(PixelDepth::k8, 64, 64), "zip", 64);
    std::ifstream zip_in(zip, std::ios::binary);
    std::vector<char> garbled{std::istreambuf_iterator<char>(zip_in),
                              std::istreambuf_iterator<char>()};
    // XOR with a nonzero value changes each of the last 64 bytes, while the header at the start
    // stays readable.
    for (std::size_t i = garbled.size() - 64; i < garbled.size(); ++i) garbled[i] ^= 0x5A;
    // The same file claiming 30000 x 30000 pixels (SHORT values, little-endian).
    std::vector<char> huge(garbled.size());
    // Read again from disk, because `garbled` has already been altered and only its size is still
    // of use.
    std::ifstream(zip, std::ios::binary)
        .read(huge.data(), static_cast<std::streamsize>(huge.size()));
    // Goes through unsigned char so that bytes of 0x80 and above aren't sign-extended before they
    // are combined.
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(huge[at]) |
                                     static_cast<unsigned char>(huge[at + 1]) << 8);
    };
    // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. A directory is a
    // 16-bit entry count followed by 12-byte entries, hence the start at +2 and the step of 12.
    const std::size_t directory = u16(4) | u16(6) << 16;
    for (std::size_t entry = directory + 2; entry < directory + 2 + 12 * u16(directory);
         entry += 12) {
        // Tags 256 and 257 are the image's width and height. A SHORT value sits in the entry
        // itself, at byte 8, low byte first: 30000 is 0x7530, stored as 0x30, 0x75.
        if (u16(entry) == 256 || u16(entry) == 257) {
            huge[entry + 8] = static_cast<char>(30000 & 0xFF);
            huge[entry + 9] = static_cast<char>(30000 >> 8);
        }
    }
    // `reason` is matched as a substring of the message. The damaged files are written while this
    // array is being initialised, so they exist before the loop starts.
    const struct {
        std::filesystem::path file;
        const char* reason;
    } cases[] = {
        {packbits, "compression 32773 is not supported (only none, LZW and deflate)"},
        {write_bytes("garbled.tif", garbled), "deflate strip"},
        {write_bytes("huge.tif", huge), "the strips hold less than the image"},
        {write_bytes("short.tif", std::vector<char>(bytes.begin(), bytes.end() - 10)),
         "a strip lies past the end of the file"},
        {write_bytes("header.tif", std::vector<char>(bytes.begin(), bytes.begin() + 40)),
         "truncated"},
        {write_bytes("png.tif", {'\x89', 'P', 'N', 'G', '\r', '\n'}), "not a TIFF file"},
        {File("missing.tif"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        try {
            ReadImageFile(c.file, std::nullopt);
            // Non-fatal, so the remaining cases still run when one file is wrongly accepted.
            ADD_FAILURE() << "read succeeded";
        } catch (const ImageError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.file.string()), std::string::npos)
                << error.what();
        }
    }

    try {
        CheckImageFileWritable(File("out.png"));
        ADD_FAILURE() << "a PNG was accepted";
    } catch (const ImageError& error) {
        EXPECT_NE(std::string(error.what()).find("TIFF files only"), std::string::npos)
            << error.what();
    }
    // The extension is matched without regard to case.
    EXPECT_NO_THROW(CheckImageFileWritable(File("out.TIFF")));
}

// OpenImageIO's reading of a file (libtiff's), as 8-bit RGBA in file order.
std::vector<unsigned char> ReadByLibtiff(const std::filesystem::path& file) {
    // Returns an empty vector on failure, which the callers notice as a wrong size or a mismatch.
    // Expects at least three channels, since the first three are copied as colour; without a
    // fourth, alpha is 255.
    auto input = OIIO::ImageInput::open(file.string());
    if (!input) return {};
    const OIIO::ImageSpec spec = input->spec();
    std::vector<unsigned char> file_order(spec.image_pixels() * spec.nchannels);
    if (!input->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, file_order.data()))
        return {};
    std::vector<unsigned char> rgba;
    for (std::size_t i = 0; i < file_order.size(); i += spec.nchannels) {
        for (int c = 0; c < 3; ++c) rgba.push_back(file_order[i + c]);
        rgba.push_back(spec.nchannels == 4 ? file_order[i + 3] : 255);
    }
    return rgba;
}

// Asks for 8 bits so that the result has the same layout as ReadByLibtiff's and the two can be
// compared directly.
std::vector<unsigned char> ReadByThisReader(const std::filesystem::path& file) {
    const HostImage image = ReadImageFile(file, PixelDepth::k8);
    return ExpectedFileSamples(image);
}

// Two layouts that a reader could take either way; this one takes them as
// libtiff does: a Predictor tag on an uncompressed file is ignored, and an
// uncompressed strip holds its rows whatever padding its byte count adds.
TEST_F(TiffFiles, ReadsRareLayoutsAsLibtiffDoes) {
    using tiff_fixture::Layout;
    constexpr std::uint32_t kWidth = 23, kRows = 5;
    Layout predictor;
    predictor.width = kWidth;
    predictor.height = 2 * kRows;
    predictor.rows_per_strip = kRows;
    // Predictor 2 stands for horizontal differencing; a reader that applied it here would add up
    // neighbouring samples and change the picture.
    predictor.predictor = 2;
    predictor.strips = {tiff_fixture::Gradient(kWidth, kRows, 3),
                        tiff_fixture::Gradient(kWidth, kRows, 3, kRows)};
    Layout padded = predictor;
    // Switched back to no predictor, so the second file differs from a plain one by its padding
    // alone.
    padded.predictor = 1;
    // A strip's rows take 23 * 5 * 3 = 345 bytes, so it grows to 382. A reader that treated the
    // padding as pixels would start the second strip's rows 37 bytes late.
    for (auto& strip : padded.strips) strip.resize(strip.size() + 37, 0xEE);
    for (const auto& [name, layout] :
         {std::pair{"predictor.tif", predictor}, {"padded.tif", padded}}) {
        SCOPED_TRACE(name);
        const std::filesystem::path file = tiff_fixture::Write(File(name), layout);
        const std::vector<unsigned char> expected = ReadByLibtiff(file);
        // Guards against a failed reference read, which would leave nothing to compare with: 23 *
        // 10 * 4 = 920 bytes are due.
        ASSERT_EQ(expected.size(), kWidth * 2 * kRows * 4);
        EXPECT_TRUE(ReadByThisReader(file) == expected);
    }
}

// The damaged files that the Linux program refuses through libtiff, and
// declarations the file cannot hold, refused before the image is accepted
// (and its memory taken).
TEST_F(TiffFiles, RefusesDamagedStripsBeforeTakingMemoryForTheImage) {
    using tiff_fixture::Layout;
    constexpr std::uint32_t kWidth = 64, kRows = 16;
    const std::vector<std::uint8_t> rows = tiff_fixture::Gradient(kWidth, kRows, 3);
    auto strips_of = [&](std::vector<std::vector<std::uint8_t>> strips, std::uint16_t compression) {
        return tiff_fixture::StripLayout(kWidth, kRows, std::move(strips), compression);
    };
    const auto deflate = tiff_fixture::Deflate(rows);
    const auto lzw = tiff_fixture::LzwStrips(File("scratch.tif"), kWidth, 3 * kRows, kRows);
    // Fatal, because the cases below index all three strips.
    ASSERT_EQ(lzw.size(), 3u);
    // Declares 5000 * 5000 pixels of 16 bytes, 400 MB in all, backed by a single strip of 16
    // bytes.
    Layout huge;
    huge.width = huge.height = 5000;
    huge.samples = 4;
    huge.bits = 32;
    huge.sample_format = 3;
    huge.strips = {std::vector<std::uint8_t>(16, 0)};
    // A compressed strip may rightly be smaller than its rows, so the plain length check can't
    // refuse this one; the reason expected below is a different one.
    Layout huge_deflate = huge;
    huge_deflate.compression = 8;
    huge_deflate.strips = {tiff_fixture::Deflate(std::vector<std::uint8_t>(4096, 0))};
    Layout beyond = strips_of({rows, rows}, 1);
    // The first count is true (64 * 16 * 3 = 3072); the second reaches far past the end. The
    // strips aren't deflate data, so the range error has to come before any attempt to inflate
    // them.
    beyond.byte_counts = {3072, 0xFFFF0000u};
    beyond.compression = 8;
    const struct {
        const char* name;
        Layout layout;
        const char* reason;
        // True when the header and strip table are enough to refuse the file; false when the
        // damage only shows while a strip is being decompressed.
        bool before_memory;
    } cases[] = {
        {"lzw_cut.tif", strips_of({lzw[0], tiff_fixture::FirstHalf(lzw[1]), lzw[2]}, 5),
         "an LZW strip ends before its rows", false},
        {"lzw_corrupt.tif", strips_of({lzw[0], tiff_fixture::Corrupted(lzw[1]), lzw[2]}, 5),
         "an LZW strip", false},
        {"deflate_cut.tif", strips_of({deflate, tiff_fixture::FirstHalf(deflate)}, 8),
         "a deflate strip ends before its rows", false},
        {"deflate_corrupt.tif", strips_of({deflate, tiff_fixture::Corrupted(deflate)}, 8),
         "a deflate strip is corrupt", false},
        {"short_strip.tif", strips_of({rows, tiff_fixture::FirstHalf(rows), rows}, 1),
         "a strip is shorter than its rows", true},
        {"huge.tif", huge, "a strip is shorter than its rows", true},
        {"huge_deflate.tif", huge_deflate, "bytes cannot hold the image its header declares", true},
        {"beyond.tif", beyond, "a strip lies past the end of the file", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = tiff_fixture::Write(File(c.name), c.layout);
        bool accepted = false;
        try {
            // The callback marks the moment when the reader accepts the declared image, which lets
            // the test tell early refusals from late ones.
            ReadImageFile(file, std::nullopt, [&](const DeclaredImage&) { accepted = true; });
            ADD_FAILURE() << "read succeeded";
        } catch (const ImageError& error) {
            EXPECT_NE(std::string(error.what()).find("cannot read " + file.string() + ": "),
                      std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
        }
        // Exactly one of the two must be true: an early refusal never reaches the callback, and a
        // decoding error must come after it.
        EXPECT_NE(accepted, c.before_memory);
    }
    // The intact strips read as libtiff reads them.
    for (const auto& [name, layout] : {std::pair{"lzw.tif", strips_of(lzw, 5)},
                                       {"deflate.tif", strips_of({deflate, deflate}, 8)}}) {
        // Uses the same strips as the damaged cases, which shows that those were refused for their
        // damage and not for their layout.
        const std::filesystem::path file = tiff_fixture::Write(File(name), layout);
        EXPECT_TRUE(ReadByThisReader(file) == ReadByLibtiff(file)) << name;
    }
}

}  // namespace
}  // namespace trellisant::offline
