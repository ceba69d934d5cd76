// Compares two image files channel by channel on the 0..1 scale of their
// depth, through OpenImageIO, and says how far apart they are.
//
//   compare_images A B TOLERANCE [MAX_DIFFERING_FRACTION]
//
// Passes (exit 0) when both have the same size, channels and sample type, no
// value differs by more than TOLERANCE, and at most MAX_DIFFERING_FRACTION
// (default 0) of the values differ at all. Exit 1 otherwise, 2 on bad usage or
// an unreadable file.
#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace OIIO = OIIO_NAMESPACE;

struct Picture {
    OIIO::ImageSpec spec;
    std::vector<float> values;
};

bool Load(const char* path, Picture& picture) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(path, &config);
    if (!input) {
        std::fprintf(stderr, "compare_images: cannot read %s: %s\n", path,
                     OIIO::geterror().c_str());
        return false;
    }
    picture.spec = input->spec();
    picture.values.resize(static_cast<std::size_t>(picture.spec.width) *
                          static_cast<std::size_t>(picture.spec.height) *
                          static_cast<std::size_t>(picture.spec.nchannels));
    if (!input->read_image(0, 0, 0, picture.spec.nchannels, OIIO::TypeDesc::FLOAT,
                           picture.values.data())) {
        std::fprintf(stderr, "compare_images: cannot read %s: %s\n", path,
                     input->geterror().c_str());
        return false;
    }
    return true;
}

bool ParseNumber(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(value) && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    double tolerance = 0;
    double max_fraction = 0;
    if ((argc != 4 && argc != 5) || !ParseNumber(argv[3], tolerance) ||
        (argc == 5 && !ParseNumber(argv[4], max_fraction))) {
        std::fprintf(stderr, "usage: compare_images A B TOLERANCE [MAX_DIFFERING_FRACTION]\n");
        return 2;
    }
    Picture a;
    Picture b;
    if (!Load(argv[1], a) || !Load(argv[2], b)) return 2;
    if (a.spec.width != b.spec.width || a.spec.height != b.spec.height ||
        a.spec.nchannels != b.spec.nchannels || a.spec.format != b.spec.format) {
        std::printf("FAIL: %s is %dx%dx%d %s, %s is %dx%dx%d %s\n", argv[1], a.spec.width,
                    a.spec.height, a.spec.nchannels, a.spec.format.c_str(), argv[2], b.spec.width,
                    b.spec.height, b.spec.nchannels, b.spec.format.c_str());
        return 1;
    }

    std::size_t differing = 0;
    std::size_t worst = 0;
    double worst_difference = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        // NaN in the same place counts as equal; NaN against a number as far apart.
        const bool both_nan = std::isnan(a.values[i]) && std::isnan(b.values[i]);
        const double difference =
            both_nan ? 0.0 : std::fabs(double{a.values[i]} - double{b.values[i]});
        if (!(difference == 0.0)) ++differing;
        if (std::isnan(difference) || difference > worst_difference) {
            worst_difference = std::isnan(difference) ? INFINITY : difference;
            worst = i;
        }
    }
    const std::size_t channels = static_cast<std::size_t>(a.spec.nchannels);
    const std::size_t width = static_cast<std::size_t>(a.spec.width);
    const double fraction =
        a.values.empty() ? 0.0
                         : static_cast<double>(differing) / static_cast<double>(a.values.size());
    const bool pass = worst_difference <= tolerance && fraction <= max_fraction;
    std::printf(
        "%s: %s vs %s, %s: %zu of %zu values differ (%.3g%%), largest %.9g at x %zu y %zu channel "
        "%zu "
        "(%.9g vs %.9g); tolerance %g, at most %g%% may differ\n",
        pass ? "ok" : "FAIL", argv[1], argv[2], a.spec.format.c_str(), differing, a.values.size(),
        100.0 * fraction, worst_difference, worst / channels % width, worst / channels / width,
        worst % channels, double{a.values.empty() ? 0.0f : a.values[worst]},
        double{b.values.empty() ? 0.0f : b.values[worst]}, tolerance, 100.0 * max_fraction);
    return pass ? 0 : 1;
}
