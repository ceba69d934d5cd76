// Replaces every global allocation and deallocation function of the test
// executable with malloc and free, so that the non-throwing allocations can
// be failed and tracked, while the sanitizers still see matching pairs.
#include "tests/host/allocation_failures.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kTrackedBlocks = 64;

struct NothrowState {
    int fail_next = 0;
    int attempted = 0;
    // Blocks handed out by the non-throwing form and not yet deleted. A
    // fixed table: nothing here may allocate.
    std::array<void*, kTrackedBlocks> live{};
};

thread_local NothrowState t_nothrow;

void* AllocateOrNull(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* AllocateOrThrow(std::size_t size) {
    void* block = AllocateOrNull(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* AllocateNothrow(std::size_t size) noexcept {
    ++t_nothrow.attempted;
    if (t_nothrow.fail_next > 0) {
        --t_nothrow.fail_next;
        return nullptr;
    }
    void* block = AllocateOrNull(size);
    for (void*& slot : t_nothrow.live) {
        if (slot == nullptr) {
            slot = block;
            break;
        }
    }
    return block;
}

void Deallocate(void* block) noexcept {
    if (block == nullptr) return;
    for (void*& slot : t_nothrow.live) {
        if (slot == block) slot = nullptr;
    }
    std::free(block);
}

}  // namespace

namespace trellisant::testing {

void FailNextNothrowAllocations(int count) { t_nothrow.fail_next = count; }

int NothrowAllocationsAttempted() { return t_nothrow.attempted; }

int NothrowAllocationsLive() {
    int live = 0;
    for (void* slot : t_nothrow.live) live += slot != nullptr ? 1 : 0;
    return live;
}

}  // namespace trellisant::testing

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateNothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateNothrow(size);
}
void operator delete(void* block) noexcept { Deallocate(block); }
void operator delete[](void* block) noexcept { Deallocate(block); }
void operator delete(void* block, std::size_t) noexcept { Deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { Deallocate(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Deallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Deallocate(block); }
