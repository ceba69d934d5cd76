// Renders an image file through an OpenFX bundle with our test host, as a
// host would at render scale N/D, whole or in tiles, and writes the result:
// the bundle's side of the comparison with `trellisant render`.
//
//   ofx_render_file BUNDLE INPUT OUTPUT [--scale N/D] [--tiles CxR]
//                   [--full WxH] [name=value ...]
//
// INPUT is 8-bit or float RGBA (it is rendered in its own depth), at the
// render scale's size; --full gives the layer's full-resolution size
// (default: the input's divided by the scale). Values are in the bundle's own terms:
// a choice by its label, numbers, "x,y" for the point (canonical: y up) and
// "r,g,b" for the colour. Exit 0 on success.
#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/ofx/ofx_check_support.h"

namespace OIIO = OIIO_NAMESPACE;
using namespace trellisant::ofx_test;

namespace {

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> values;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) values.push_back(std::stod(part));
    return values;
}

void SetValue(Effect& e, const std::string& assignment) {
    const std::size_t eq = assignment.find('=');
    if (eq == std::string::npos) throw std::runtime_error("not name=value: " + assignment);
    const std::string name = assignment.substr(0, eq), text = assignment.substr(eq + 1);
    Param* p = e.params.Find(name);
    if (p == nullptr) throw std::runtime_error("no parameter " + name);
    if (p->type == kOfxParamTypeChoice) {
        const std::vector<std::string> options = Strings(p->props, kOfxParamPropChoiceOption);
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (options[i] == text) {
                p->value = {static_cast<double>(i)};
                return;
            }
        }
        throw std::runtime_error(name + " has no choice " + text);
    }
    p->value = Numbers(text);
}

int Run(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BUNDLE INPUT OUTPUT [options] [name=value ...]\n", argv[0]);
        return 2;
    }
    int num = 1, den = 1, tiles_x = 1, tiles_y = 1, full_w = 0, full_h = 0;
    std::vector<std::string> values;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scale" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d/%d", &num, &den) != 2 || num < 1 || den < 1) {
                throw std::runtime_error(std::string("--scale ") + argv[i] + ": not N/D");
            }
        } else if (arg == "--tiles" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &tiles_x, &tiles_y);
        } else if (arg == "--full" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &full_w, &full_h);
        } else {
            values.push_back(arg);
        }
    }
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(argv[2], &config);
    if (!input) throw std::runtime_error(std::string(argv[2]) + ": cannot be read");
    const OIIO::ImageSpec spec = input->spec();
    if (spec.nchannels != 4) throw std::runtime_error("the input is not RGBA");
    const bool is_float = spec.format == OIIO::TypeDesc::FLOAT;
    const char* depth = is_float ? kOfxBitDepthFloat : kOfxBitDepthByte;
    const OIIO::TypeDesc type = is_float ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::UINT8;
    const int w = spec.width, h = spec.height;
    if (full_w == 0) full_w = w * den / num, full_h = h * den / num;

    Bundle b(argv[1], HostConfig{}, true, kOfxImageEffectContextFilter);
    auto instance = b.NewInstance(kOfxImageEffectContextFilter);
    for (const std::string& v : values) SetValue(*instance, v);
    Clip* source = instance->FindClip("Source");
    Clip* output = instance->FindClip("Output");
    source->rod = output->rod = {0, 0, static_cast<double>(full_w), static_cast<double>(full_h)};
    // Top row first in memory, as the file holds it: rows at negative row bytes.
    source->image = MakeImage(depth, {0, 0, w, h}, true);
    output->image = MakeImage(depth, {0, 0, w, h}, true);
    const auto stride = static_cast<OIIO::stride_t>(-source->image->row_bytes);
    if (!input->read_image(0, 0, 0, 4, type, source->image->PixelAt(0, h - 1), OIIO::AutoStride,
                           stride)) {
        throw std::runtime_error(std::string(argv[2]) + ": " + input->geterror());
    }
    for (int ty = 0; ty < tiles_y; ++ty) {
        for (int tx = 0; tx < tiles_x; ++tx) {
            PropertySet in;
            in.SetDouble(kOfxPropTime, {0});
            const double scale = static_cast<double>(num) / den;
            in.SetDouble(kOfxImageEffectPropRenderScale, {scale, scale});
            in.SetInt(kOfxImageEffectPropRenderWindow,
                      {w * tx / tiles_x, h * ty / tiles_y, w * (tx + 1) / tiles_x,
                       h * (ty + 1) / tiles_y});
            if (Call(b.plugin, kOfxImageEffectActionRender, instance.get(), &in, nullptr) !=
                kOfxStatOK) {
                throw std::runtime_error("the render failed");
            }
        }
    }
    OIIO::ImageSpec out_spec(w, h, 4, type);
    out_spec.attribute("oiio:UnassociatedAlpha", 1);
    auto out = OIIO::ImageOutput::create(argv[3]);
    if (!out || !out->open(argv[3], out_spec) ||
        !out->write_image(type, output->image->PixelAt(0, h - 1), OIIO::AutoStride, stride) ||
        !out->close()) {
        throw std::runtime_error(std::string(argv[3]) + ": cannot be written");
    }
    b.Destroy(std::move(instance));
    return ReportChecks();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 3;
    }
}
