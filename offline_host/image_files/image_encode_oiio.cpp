// Encoding into memory through OpenImageIO.
//
// Writers that take an in-memory proxy write into a vector. The others get
// the path /proc/self/fd/N of an anonymous memory file (memfd), which every
// writer can open like a file; its bytes are read back afterwards.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "offline_host/image_files/image_encode.h"
#include "offline_host/image_files/input_file.h"
#include "offline_host/image_files/interrupt_cleanup.h"
#include "offline_host/image_files/oiio_pixels.h"

namespace trellisant::offline {

namespace {

namespace OIIO = OIIO_NAMESPACE;

// WebP's own limit; its encoder only says "Failed to encode" beyond it.
constexpr int kMaxWebPSide = 16383;

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& why) {
    throw ImageError("cannot write " + file.string() + ": " + why);
}

std::string LowerExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// An anonymous file in memory, for writers that only write to paths.
struct MemoryFile {
    int fd = -1;
    std::string path;
    unsigned refusals_before = FileSizeLimitRefusals();
    explicit MemoryFile(const std::filesystem::path& target) {
        fd = memfd_create("trellisant-encode", MFD_CLOEXEC);
        if (fd < 0) Fail(target, std::generic_category().message(errno));
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() { close(fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::uint64_t Size(const std::filesystem::path& target) const {
        struct stat status {};
        if (fstat(fd, &status) != 0) Fail(target, std::generic_category().message(errno));
        return static_cast<std::uint64_t>(status.st_size);
    }

    // A file-size limit applies to memory files too. Writers report the
    // failed write vaguely ("Write error") or not at all, so a file that
    // reached the limit is taken as cut short there, and so is one during
    // whose writing the limit refused a write: a writer that seeks (SGI puts
    // each channel in a plane of its own) can be refused wholly past the
    // limit and leave a file below it. A refusal of another thread's write
    // meanwhile fails this one too, which loses nothing.
    void FailAtSizeLimit(const std::filesystem::path& target) const {
        rlimit limit{};
        const std::uint64_t size = Size(target);
        if (FileSizeLimitRefusals() != refusals_before) {
            Fail(target, std::generic_category().message(EFBIG));
        }
        if (size > 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            size >= limit.rlim_cur) {
            Fail(target, std::generic_category().message(EFBIG));
        }
    }

    std::vector<unsigned char> Bytes(const std::filesystem::path& target) const {
        FailAtSizeLimit(target);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(Size(target)));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got =
                pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                Fail(target,
                     got < 0 ? std::generic_category().message(errno) : "the encoded file shrank");
            done += static_cast<std::size_t>(got);
        }
        return bytes;
    }
};

// Where one encoding goes: the proxy when the writer takes it, else the
// memory file.
struct EncodeSink {
    std::vector<unsigned char> memory;
    OIIO::Filesystem::IOVecOutput proxy{memory};
    MemoryFile file;
    explicit EncodeSink(const std::filesystem::path& target) : file(target) {}

    // Writers choose details by the name's extension (JPEG 2000: .j2k is a
    // bare codestream, .jp2 a boxed file), so a proxy writer gets one too,
    // on a path that cannot be created: should it open the path after all,
    // it fails instead of writing somewhere else.
    bool Open(OIIO::ImageOutput& output, const OIIO::ImageSpec& spec,
              const std::filesystem::path& format_of) {
        if (output.supports("ioproxy") && output.set_ioproxy(&proxy)) {
            return output.open(file.path + "/image" + format_of.extension().string(), spec);
        }
        return output.open(file.path, spec);
    }

    std::vector<unsigned char> Take(const std::filesystem::path& target) {
        std::vector<unsigned char> bytes = memory.empty() ? file.Bytes(target) : std::move(memory);
        if (bytes.empty()) Fail(target, "the image library wrote no data");
        return bytes;
    }
};

std::string Reason(OIIO::ImageOutput& output) {
    std::string reason = output.geterror();
    return reason.empty() ? "the image library gave no reason" : reason;
}

// The TIFF writer of OpenImageIO 2.4 with libtiff 4.5 records this message
// on every file while writing the file correctly; nothing else is harmless.
bool IsHarmless(std::string_view message) {
    constexpr std::string_view kTiffExif = "failed TIFFWriteCustomDirectory() of the Exif data";
    while (!message.empty()) {
        const std::size_t end = std::min(message.find('\n'), message.size());
        if (message.substr(0, end) != kTiffExif) return false;
        message.remove_prefix(std::min(end + 1, message.size()));
    }
    return true;
}

std::unique_ptr<OIIO::ImageOutput> CreateOutput(const std::filesystem::path& format_of) {
    auto output = OIIO::ImageOutput::create(format_of.string());
    if (!output) Fail(format_of, OIIO::geterror());
    return output;
}

bool IsFloating(const OIIO::TypeDesc& type) {
    return type.basetype == OIIO::TypeDesc::FLOAT || type.basetype == OIIO::TypeDesc::HALF ||
           type.basetype == OIIO::TypeDesc::DOUBLE;
}

// Whether the format keeps float pixels, asked of the writer itself: it
// reports the depth it will write once opened.
bool FormatHoldsFloat(const std::filesystem::path& format_of) {
    auto output = CreateOutput(format_of);
    EncodeSink sink(format_of);
    const OIIO::ImageSpec spec(1, 1, 3, OIIO::TypeDesc::FLOAT);
    if (!sink.Open(*output, spec, format_of)) Fail(format_of, Reason(*output));
    const bool holds = IsFloating(output->spec().format);
    const float pixel[3] = {0.0f, 0.0f, 0.0f};
    output->write_image(OIIO::TypeDesc::FLOAT, pixel);
    output->close();
    return holds;
}

// The depth to ask the writer for: the image's own, except float where the
// format has no float, which asks for 16 bits (the writer gives 8 where it
// has no 16 either).
OIIO::TypeDesc FileTypeFor(const std::filesystem::path& format_of, PixelDepth depth) {
    switch (depth) {
        case PixelDepth::k16: return OIIO::TypeDesc::UINT16;
        case PixelDepth::k32:
            return FormatHoldsFloat(format_of) ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT16;
        case PixelDepth::k8: break;
    }
    return OIIO::TypeDesc::UINT8;
}

bool WritePixels(OIIO::ImageOutput& output, const HostImage& image, int channels) {
    auto same = [](auto value) { return value; };
    switch (image.depth) {
        case PixelDepth::k16: {
            const auto data = PackFilePixels<A_u_short, PF_Pixel16>(image, channels, HostToFile16);
            return output.write_image(OIIO::TypeDesc::UINT16, data.data());
        }
        case PixelDepth::k32: {
            const auto data = PackFilePixels<float, PF_PixelFloat>(image, channels, same);
            return output.write_image(OIIO::TypeDesc::FLOAT, data.data());
        }
        case PixelDepth::k8: break;
    }
    const auto data = PackFilePixels<A_u_char, PF_Pixel>(image, channels, same);
    return output.write_image(OIIO::TypeDesc::UINT8, data.data());
}

}  // namespace

std::vector<unsigned char> EncodeImage(const HostImage& image,
                                       const std::filesystem::path& format_of) {
    const std::string extension = LowerExtension(format_of);
    if (extension == ".webp" && (image.width > kMaxWebPSide || image.height > kMaxWebPSide)) {
        Fail(format_of, "WebP holds at most " + std::to_string(kMaxWebPSide) + "x" +
                            std::to_string(kMaxWebPSide) + " pixels, not " +
                            std::to_string(image.width) + "x" + std::to_string(image.height));
    }
    auto output = CreateOutput(format_of);
    const int channels = output->supports("alpha") ? 4 : 3;
    OIIO::ImageSpec spec(image.width, image.height, channels, FileTypeFor(format_of, image.depth));
    spec.attribute("oiio:UnassociatedAlpha", 1);
    if (channels == 4) spec.alpha_channel = 3;

    EncodeSink sink(format_of);
    // Room for an uncompressed file up front: growing the vector would
    // briefly hold the bytes twice.
    sink.memory.reserve(static_cast<std::size_t>(image.width) *
                            static_cast<std::size_t>(image.height) *
                            static_cast<std::size_t>(channels) * spec.format.size() +
                        65536);
    if (!sink.Open(*output, spec, format_of)) {
        sink.file.FailAtSizeLimit(format_of);
        Fail(format_of, Reason(*output));
    }
    const bool written = WritePixels(*output, image, channels);
    // Some writers (JPEG 2000) report a failure only as an error message.
    const bool closed = output->close();
    const std::string message = output->geterror();
    if (!closed || !written || !IsHarmless(message)) {
        sink.file.FailAtSizeLimit(format_of);
        Fail(format_of, message.empty() ? "the image library gave no reason" : message);
    }
    return sink.Take(format_of);
}

int EncodedPixelCopies() { return 2; }

}  // namespace trellisant::offline
