// Image files through OpenImageIO.
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "offline_host/image_files/image_io.h"
#include "offline_host/image_files/input_file.h"
#include "offline_host/image_files/oiio_pixels.h"
#include "offline_host/image_files/tiff_check.h"

namespace trellisant::offline {

namespace {

namespace OIIO = OIIO_NAMESPACE;

// While alive, the standard error of the process goes nowhere: libpng prints
// its own "libpng error" line besides the error it reports to the reader,
// which the reader's message already carries.
class ImageLibraryOutputSilenced {
public:
    ImageLibraryOutputSilenced();
    ~ImageLibraryOutputSilenced();
    // A copy would restore and close the same saved descriptor a second time.
    ImageLibraryOutputSilenced(const ImageLibraryOutputSilenced&) = delete;
    ImageLibraryOutputSilenced& operator=(const ImageLibraryOutputSilenced&) = delete;

private:
    // A duplicate of the real standard error, or -1 when nothing was redirected and the destructor
    // has nothing to undo.
    int saved_ = -1;
};

ImageLibraryOutputSilenced::ImageLibraryOutputSilenced() {
    // Text already buffered goes out to the real standard error before the switch.
    std::fflush(stderr);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    // The 3 asks for a descriptor above the standard ones, and close-on-exec keeps the copy out of
    // child programs. If duplicating fails, standard error is left alone, since it could not be
    // restored.
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0) dup2(nowhere, 2);
    close(nowhere);
}

ImageLibraryOutputSilenced::~ImageLibraryOutputSilenced() {
    if (saved_ < 0) return;
    // Flushed while descriptor 2 still points to /dev/null, so text buffered during the silence is
    // dropped instead of appearing after the restore.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
}

// The type pixels have in memory when passed to or from OpenImageIO, which converts between it and
// the file's own type.
OIIO::TypeDesc FileTypeOf(PixelDepth depth) {
    switch (depth) {
        case PixelDepth::k16: return OIIO::TypeDesc::UINT16;
        case PixelDepth::k32: return OIIO::TypeDesc::FLOAT;
        case PixelDepth::k8: break;
    }
    return OIIO::TypeDesc::UINT8;
}

// Which file channel feeds red, green, blue and alpha (-1: alpha is 1).
struct ChannelMap {
    int colour[3];
    int alpha;
};

// Picks the first three channels that are not alpha, in file order. With alpha at index 0 of four,
// colour comes from 1, 2 and 3; with a single grey channel, all three read channel 0 and alpha
// stays -1.
ChannelMap MapChannels(const OIIO::ImageSpec& spec) {
    ChannelMap map{{0, 0, 0}, spec.alpha_channel};
    std::vector<int> colours;
    for (int c = 0; c < spec.nchannels && colours.size() < 3; ++c) {
        if (c != spec.alpha_channel) colours.push_back(c);
    }
    if (map.alpha < 0 && spec.nchannels == 2) map.alpha = 1;  // grey + alpha without a name
    if (colours.size() >= 3) {
        for (int i = 0; i < 3; ++i) map.colour[i] = colours[static_cast<std::size_t>(i)];
    } else if (!colours.empty()) {
        // Fewer than three colour channels are treated as grey: the first one feeds red, green and
        // blue. For two unnamed channels that is channel 0, with channel 1 as alpha.
        for (int& c : map.colour) c = colours.front();
    }
    return map;
}

// Expects interleaved rows without padding, as read_image delivers them. In an image 10 wide with
// 4 channels, pixel (3, 2) starts at element (2 * 10 + 3) * 4 = 92. `opaque` is given in the
// file's range because it passes through `convert` like any other value.
template <typename FileChannel, typename HostPixel, typename Convert>
void FillFromFile(const HostImage& image, const std::vector<FileChannel>& data, int channels,
                  const ChannelMap& map, FileChannel opaque, Convert convert) {
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const FileChannel* file =
                data.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                               static_cast<std::size_t>(x)) *
                                  static_cast<std::size_t>(channels);
            HostPixel p{};
            p.alpha = convert(map.alpha >= 0 ? file[map.alpha] : opaque);
            p.red = convert(file[map.colour[0]]);
            p.green = convert(file[map.colour[1]]);
            p.blue = convert(file[map.colour[2]]);
            // Copied as bytes through PixelAddress, so the row layout of the host image stays that
            // function's concern.
            std::memcpy(PixelAddress(image, x, y), &p, sizeof p);
        }
    }
}

// For 8-bit and float, where file and host share one range and no conversion is needed.
auto Same = [](auto value) { return value; };

// One line: readers report a failure over several lines ("PNG read error:
// ...\nPNG library error").
std::string OneLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    // The search resumes at the replacement, which holds no line break, so the loop ends. "a\nb\n"
    // becomes "a; b".
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
        text.replace(at, 1, "; ");
    }
    return text;
}

// The fewest bytes a file of `format` needs for its pixels, or 0 where its
// compression has no bound (EXR, JPEG, WebP, GIF with a small frame on a
// large canvas, BMP with run-length skips) or is checked elsewhere (TIFF).
double MinimumPixelBytes(std::string_view format, const OIIO::ImageSpec& spec) {
    const double pixels = static_cast<double>(spec.width) * static_cast<double>(spec.height);
    // Deflate packs at most 1032 bytes into one; PNG adds a filter byte per row.
    if (format == "png") {
        return static_cast<double>(spec.height) *
               (1.0 + static_cast<double>(spec.width) * static_cast<double>(spec.pixel_bytes())) /
               1032.0;
    }
    // Uncompressed: at least a bit a pixel (PBM, 1-bit DPX), a byte (FITS,
    // Cineon); run-length: at most 128 pixels in a count and a value byte
    // (Targa, SGI, Radiance HDR).
    if (format == "pnm" || format == "dpx") return pixels / 8.0;
    if (format == "fits" || format == "cineon") return pixels;
    if (format == "targa" || format == "sgi" || format == "hdr") return pixels / 64.0;
    return 0.0;
}

// What the open file declares; refuses a header that declares more pixels
// than the rest of the file could hold (MinimumPixelBytes; a TIFF's strips,
// CheckTiffLayout).
DeclaredImage DeclaredOf(OIIO::ImageInput& input, const std::filesystem::path& file) {
    const OIIO::ImageSpec& spec = input.spec();
    const std::string_view format = input.format_name();
    std::error_code error;
    const auto file_bytes = static_cast<double>(std::filesystem::file_size(file, error));
    if (!error && file_bytes < MinimumPixelBytes(format, spec)) {
        throw ImageError(
            "cannot read " + file.string() + ": its header declares " + std::to_string(spec.width) +
            "x" + std::to_string(spec.height) + " pixels, more than its " +
            std::to_string(static_cast<std::uint64_t>(file_bytes)) + " bytes can hold");
    }
    if (format == "tiff") CheckTiffLayout(file);
    DeclaredImage declared{spec.width, spec.height, spec.nchannels, DepthOfFile(spec.format)};
    declared.buffered_channels = spec.nchannels;
    return declared;
}

// Readers return true for some damaged files (a JPEG cut short, an LZW
// strip without its end) and leave the reason among their errors; some
// return false with no reason (PNM, DPX cut short).
void CheckWholeRead(OIIO::ImageInput& input, bool read, const std::filesystem::path& file) {
    if (read && !input.has_error()) return;
    const std::string reason = OneLine(input.geterror());
    throw ImageError("cannot read " + file.string() + ": " +
                     (reason.empty() ? "the file is damaged or truncated" : reason));
}

}  // namespace

HostImage ReadImageFile(const std::filesystem::path& file, std::optional<PixelDepth> depth,
                        const AcceptDeclaredImage& accept) {
    CheckInputFile(file);
    const ImageLibraryOutputSilenced silenced;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(file.string(), &config);
    if (!input) {
        throw ImageError("cannot read " + file.string() + ": " + OneLine(OIIO::geterror()));
    }
    const OIIO::ImageSpec spec = input->spec();
    if (spec.nchannels < 1 || spec.depth > 1) {
        throw ImageError("cannot read " + file.string() + ": not a 2D image with channels");
    }
    const DeclaredImage declared = DeclaredOf(*input, file);
    if (accept) accept(declared);
    // After the memory check: this reads the strips as stored.
    if (std::string_view(input->format_name()) == "tiff") CheckTiffStripData(file);
    const PixelDepth chosen = depth.value_or(declared.depth);
    HostImage image;
    try {
        image = MakeImage(chosen, spec.width, spec.height);
    } catch (const ImageError& e) {
        throw ImageError("cannot read " + file.string() + ": " + e.what());
    }
    const ChannelMap map = MapChannels(spec);
    const std::size_t count = static_cast<std::size_t>(spec.width) *
                              static_cast<std::size_t>(spec.height) *
                              static_cast<std::size_t>(spec.nchannels);
    auto read = [&](auto& data) {
        data.resize(count);
        CheckWholeRead(*input,
                       input->read_image(0, 0, 0, spec.nchannels, FileTypeOf(chosen), data.data()),
                       file);
    };
    switch (chosen) {
        case PixelDepth::k8: {
            std::vector<A_u_char> data;
            read(data);
            FillFromFile<A_u_char, PF_Pixel>(image, data, spec.nchannels, map, A_u_char{255}, Same);
            break;
        }
        case PixelDepth::k16: {
            std::vector<A_u_short> data;
            read(data);
            FillFromFile<A_u_short, PF_Pixel16>(image, data, spec.nchannels, map, A_u_short{65535},
                                                FileToHost16);
            break;
        }
        case PixelDepth::k32: {
            std::vector<float> data;
            read(data);
            FillFromFile<float, PF_PixelFloat>(image, data, spec.nchannels, map, 1.0f, Same);
            break;
        }
    }
    return image;
}

// Creating the writer is enough to learn whether the format is supported; no file is opened.
void CheckImageFileWritable(const std::filesystem::path& format_of) {
    auto output = OIIO::ImageOutput::create(format_of.string());
    if (!output) {
        throw ImageError("cannot write " + format_of.string() + ": " + OIIO::geterror());
    }
}

void WriteImageFile(const std::filesystem::path& file, const std::filesystem::path& format_of,
                    const HostImage& image) {
    auto output = OIIO::ImageOutput::create(format_of.string());
    if (!output) {
        throw ImageError("cannot write " + format_of.string() + ": " + OIIO::geterror());
    }
    // Formats without alpha get three channels, and the image's alpha is dropped.
    const int channels = output->supports("alpha") ? 4 : 3;
    OIIO::ImageSpec spec(image.width, image.height, channels, FileTypeOf(image.depth));
    // Declares the values as not premultiplied, so the writer does not take colour as already
    // multiplied by alpha.
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (channels == 4) spec.alpha_channel = 3;
    // The data goes to `file`, but messages name `format_of`.
    if (!output->open(file.string(), spec)) {
        throw ImageError("cannot write " + format_of.string() + ": " + output->geterror());
    }
    bool written = false;
    switch (image.depth) {
        case PixelDepth::k8: {
            const auto data = PackFilePixels<A_u_char, PF_Pixel>(image, channels, Same);
            written = output->write_image(OIIO::TypeDesc::UINT8, data.data());
            break;
        }
        case PixelDepth::k16: {
            const auto data = PackFilePixels<A_u_short, PF_Pixel16>(image, channels, HostToFile16);
            written = output->write_image(OIIO::TypeDesc::UINT16, data.data());
            break;
        }
        case PixelDepth::k32: {
            const auto data = PackFilePixels<float, PF_PixelFloat>(image, channels, Same);
            written = output->write_image(OIIO::TypeDesc::FLOAT, data.data());
            break;
        }
    }
    // close() comes first in the condition so that it also runs after a failed write. Its result
    // counts as well, because a writer may put out its last data only then.
    if (!output->close() || !written) {
        throw ImageError("cannot write " + format_of.string() + ": " + output->geterror());
    }
}

// Opens the file with the same settings as ReadImageFile and shares DeclaredOf with it, so both
// report the same size and depth for a file.
DeclaredImage ProbeImageFile(const std::filesystem::path& file) {
    CheckInputFile(file);
    const ImageLibraryOutputSilenced silenced;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(file.string(), &config);
    if (!input) throw ImageError("cannot read " + file.string() + ": " + OIIO::geterror());
    return DeclaredOf(*input, file);
}

}  // namespace trellisant::offline
