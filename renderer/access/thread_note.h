// The per-thread note of the per-pixel functions (see pixel_access.h) and
// where each platform keeps it. Private to the renderer's pixel access.
//
// The note is plain data with a constant initialiser, so reaching it needs
// no guard; ThisThreadNote() is a load or two on every platform that has one
// (TRELLISANT_THREAD_NOTES), and platforms without one shade every pixel in
// full.
#pragma once

#include <cstdint>

#include "host_api/host_api.h"
#include "renderer/access/row_run.h"
#include "renderer/shading/pixel_math.h"
#include "renderer/shading/render_settings.h"

namespace trellisant {

// What this thread last learnt about a row: the record it was learnt under
// and its key (the record's stamp, since a later render's record may land at
// the same address, and the depth shaded), the row, and the pixels known
// ahead: a run proven uncovered and a span of measured coverage, with the
// row's tools for measuring more. settings is null while nothing is noted;
// records without a stamp never get a note.
//
// run_key[k] is the key while the run's fill is of class k, kNoNoteKey
// otherwise, for the classes the short paths store inline (KeyedFill), so
// that those pixels test their record and their run's fill in one
// comparison (no key has both low bits set: see NoteKey).
inline constexpr uint64_t kNoNoteKey = ~uint64_t{0};

// The layer pixel stored as it is, transparent black, and (float layers)
// the layer pixel where it is in range. The layer pixel is the one passed
// in or, for a run that noted a row of window pixels (window_layer set),
// the window's: one class for both, so that the smart render's pixels take
// the same short path as the others.
enum class KeyedFill : int { kLayer, kTransparent, kLayerIfInRange };
inline constexpr int kKeyedFills = 3;

// The class of fill, or -1 for fills shaded out of line.
TRELLISANT_PIXEL_INLINE constexpr int KeyedFillOf(RunFill fill) {
    switch (fill) {
        case RunFill::kLayerFromInput:
        case RunFill::kLayerFromWindow: return static_cast<int>(KeyedFill::kLayer);
        case RunFill::kTransparent: return static_cast<int>(KeyedFill::kTransparent);
        case RunFill::kLayerFromInputIfInRange:
        case RunFill::kLayerFromWindowIfInRange:
            return static_cast<int>(KeyedFill::kLayerIfInRange);
        default: return -1;
    }
}

struct ThreadNote {
    const RenderSettings* settings;
    uint64_t key;
    uint64_t run_key[kKeyedFills];
    A_long y;
    UncoveredRun run;
    MeasuredSpan span;
    RowTools tools;
};

// A note with nothing noted: every thread's starts so.
inline constexpr ThreadNote kEmptyThreadNote{
    nullptr, 0, {kNoNoteKey, kNoNoteKey, kNoNoteKey}, 0, {}, {}, {}};

// The run key for class kFill.
template <KeyedFill kFill>
TRELLISANT_PIXEL_INLINE uint64_t RunKey(const ThreadNote& note) {
    static_assert(static_cast<int>(kFill) < kKeyedFills);
    return note.run_key[static_cast<int>(kFill)];
}

}  // namespace trellisant

#if defined(__ELF__) || defined(_MSC_VER)
#define TRELLISANT_THREAD_NOTES 1

// Linux shared objects would reach general-dynamic thread-locals through a
// call; the initial-exec model makes it one load, and the note is small
// enough for the space the loader keeps for modules loaded later.
#if defined(__ELF__)
#define TRELLISANT_TLS_MODEL __attribute__((tls_model("initial-exec")))
#else
#define TRELLISANT_TLS_MODEL
#endif

namespace trellisant {
namespace {
// Internal linkage: only pixel_access.cpp includes this header.
constinit thread_local ThreadNote t_note TRELLISANT_TLS_MODEL{kEmptyThreadNote};

TRELLISANT_PIXEL_INLINE ThreadNote& ThisThreadNote() { return t_note; }
}  // namespace
}  // namespace trellisant

#elif defined(__MINGW64__) && defined(__x86_64__) && defined(__GNUC__)
#define TRELLISANT_THREAD_NOTES 1

// MinGW's GCC emulates thread_local with a call per access, more than the
// note saves on dense grids; the note lives in the module's native TLS block
// instead.
//
// The PE TLS directory the MinGW runtime links into every image (with
// _tls_index, which this code refers to): the loader copies the image's
// .tls section into a block per thread (for every thread, also those that
// exist when the module is loaded later, since Windows Vista and under
// Wine), and stores the block's index in _tls_index.

namespace trellisant {
namespace {
// The note's initial bytes, in the image's TLS template: the linker places
// .tls$ sections between the runtime's start and end markers. Never
// accessed itself; each thread uses its own copy. Internal linkage: only
// pixel_access.cpp includes this header.
[[gnu::used, gnu::section(".tls$TRELLISANT")]] constinit ThreadNote g_note_template{
    kEmptyThreadNote};

// This thread's copy, the way compilers with native TLS reach it: the TEB
// (at gs:0) holds the array of the thread's TLS blocks at 0x58; the
// module's block is entry _tls_index; the note lies at the template's
// offset in the .tls section, a constant the linker fills in (a SECREL
// relocation). _tls_index is read directly, without the indirection
// MinGW's GCC puts before data defined in other objects: three loads and no
// call.
TRELLISANT_PIXEL_INLINE ThreadNote& ThisThreadNote() {
    uintptr_t note;
    uintptr_t index;
    __asm__(
        "movl _tls_index(%%rip), %k1\n\t"
        "movq %%gs:0x58, %0\n\t"
        "movq (%0,%1,8), %0\n\t"
        "addq $%c2@secrel32, %0"
        : "=&r"(note), "=&r"(index)
        : "i"(&g_note_template));
    return *reinterpret_cast<ThreadNote*>(note);
}
}  // namespace
}  // namespace trellisant
#endif
