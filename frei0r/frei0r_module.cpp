// The frei0r filter: the effect for ffmpeg's frei0r filter, MLT (melt,
// Kdenlive, Shotcut, ...) and other frei0r hosts. A frei0r instance holds
// the plug-in's parameter values for one frame size; each update resolves
// them as the plug-in does and shades the frame with the plug-in's renderer.
//
// No exception leaves these C functions, and nothing here is mutable shared
// state: the parameter table is built once and only read afterwards, and
// each instance is touched by one thread at a time (frei0r's rule).
// frei0r.h declares the C interface without a C++ guard.
extern "C" {
#include <frei0r.h>
}

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "frei0r/frame_render.h"
#include "frei0r/frei0r_params.h"

namespace {

using namespace trellisant::frei0r;

static_assert(static_cast<int>(Frei0rType::kBool) == F0R_PARAM_BOOL);
static_assert(static_cast<int>(Frei0rType::kDouble) == F0R_PARAM_DOUBLE);
static_assert(static_cast<int>(Frei0rType::kColor) == F0R_PARAM_COLOR);
static_assert(static_cast<int>(Frei0rType::kPosition) == F0R_PARAM_POSITION);
static_assert(static_cast<int>(Frei0rType::kString) == F0R_PARAM_STRING);

struct Instance {
    unsigned width;
    unsigned height;
    EffectParamDefs defs;
    // What get_param_value hands out for each string parameter: the host may
    // hold one while it asks for another, so each has its own, rewritten
    // only when that parameter's text changes.
    std::vector<std::string> choice_texts;
    std::bitset<64> warned;  // by frei0r index: a bad value was reported once
};

// One line on standard error for the first bad value of each parameter of an
// instance: hosts show a filter's errors nowhere else, and a value that is
// wrong on one frame is usually wrong on every frame.
void WarnOnce(Instance& self, int param_index, const std::string& problem) noexcept {
    if (problem.empty() || static_cast<std::size_t>(param_index) >= self.warned.size() ||
        self.warned.test(static_cast<std::size_t>(param_index))) {
        return;
    }
    self.warned.set(static_cast<std::size_t>(param_index));
    std::fprintf(stderr, "trellisant (frei0r): warning: %s\n", problem.c_str());
}

// The table, or null if it cannot be built (then the module offers nothing).
const std::vector<Frei0rParam>* Params() noexcept {
    try {
        return &Frei0rParams();
    } catch (...) {
        return nullptr;
    }
}

const Frei0rParam* ParamAt(int index) noexcept {
    const std::vector<Frei0rParam>* params = Params();
    if (params == nullptr || index < 0 || static_cast<std::size_t>(index) >= params->size()) {
        return nullptr;
    }
    return &(*params)[static_cast<std::size_t>(index)];
}

// Sizes beyond any real frame are capped, so positions stay in int.
int SignedSize(unsigned size) { return static_cast<int>(std::min(size, 1u << 30)); }

FrameSize Frame(const Instance& self) { return {SignedSize(self.width), SignedSize(self.height)}; }

}  // namespace

extern "C" {

int f0r_init() { return Params() != nullptr ? 1 : 0; }

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    const std::vector<Frei0rParam>* params = Params();
    info->name = "trellisant";
    info->author = "ZN";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = params != nullptr ? static_cast<int>(params->size()) : 0;
    info->explanation = "Draws the lines of a Square / Diamond / Triangle / Hex grid.";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    const Frei0rParam* param = ParamAt(param_index);
    if (info == nullptr || param == nullptr) return;
    info->name = param->name.c_str();
    info->type = static_cast<int>(param->type);
    info->explanation = param->explanation.c_str();
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0 || Params() == nullptr) return nullptr;
    try {
        return new Instance{width,
                            height,
                            DefaultParamDefs({SignedSize(width), SignedSize(height)}),
                            std::vector<std::string>(Params()->size()),
                            {}};
    } catch (...) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t value, int param_index) {
    const Frei0rParam* param = ParamAt(param_index);
    if (instance == nullptr || value == nullptr || param == nullptr) return;
    Instance& self = *static_cast<Instance*>(instance);
    try {
        std::string problem;
        switch (param->type) {
            case Frei0rType::kBool:
            case Frei0rType::kDouble:
                SetDouble(*param, *static_cast<const double*>(value), Frame(self), self.defs,
                          &problem);
                break;
            case Frei0rType::kColor: {
                const auto* c = static_cast<const f0r_param_color_t*>(value);
                SetColor(*param, {c->r, c->g, c->b}, self.defs, &problem);
                break;
            }
            case Frei0rType::kPosition: break;  // none declared
            case Frei0rType::kString:
                SetChoice(*param, *static_cast<const f0r_param_string*>(value), self.defs,
                          &problem);
                break;
        }
        WarnOnce(self, param_index, problem);
    } catch (...) {
        // Out of memory for the message: the value is set or kept all the same.
    }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t value, int param_index) {
    const Frei0rParam* param = ParamAt(param_index);
    if (instance == nullptr || value == nullptr || param == nullptr) return;
    Instance& self = *static_cast<Instance*>(instance);
    switch (param->type) {
        case Frei0rType::kBool:
        case Frei0rType::kDouble:
            *static_cast<double*>(value) = GetDouble(*param, Frame(self), self.defs);
            break;
        case Frei0rType::kColor: {
            const Frei0rColor c = GetColor(*param, self.defs);
            *static_cast<f0r_param_color_t*>(value) = {c.r, c.g, c.b};
            break;
        }
        case Frei0rType::kPosition: break;  // none declared
        case Frei0rType::kString: {
            std::string& text = self.choice_texts[static_cast<std::size_t>(param_index)];
            try {
                std::string now = GetChoice(*param, self.defs);
                if (now != text) text = std::move(now);
            } catch (...) {
                text.clear();  // keeps its capacity: cannot throw
            }
            *static_cast<f0r_param_string*>(value) = text.data();
            break;
        }
    }
}

void f0r_update(f0r_instance_t instance, double /*time*/, const uint32_t* inframe,
                uint32_t* outframe) {
    if (instance == nullptr || inframe == nullptr || outframe == nullptr) return;
    const Instance& self = *static_cast<const Instance*>(instance);
    try {
        const trellisant::RenderSettings settings = ResolveFrameSettings(self.defs);
        RenderFrame(settings, inframe, outframe, self.width, self.height,
                    FrameThreadCount(self.width, self.height));
    } catch (...) {
        // Nothing to report through frei0r; the host keeps whatever was written.
    }
}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                 const uint32_t* /*inframe2*/, const uint32_t* /*inframe3*/, uint32_t* outframe) {
    f0r_update(instance, time, inframe1, outframe);
}

}  // extern "C"
