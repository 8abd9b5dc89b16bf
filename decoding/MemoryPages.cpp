#include "decoding/MemoryPages.h"

#include <cstdint>

#if defined(__linux__)
    #include <sys/mman.h>
    #include <unistd.h>
#endif

namespace quorvel {

namespace {

#if defined(__linux__)
// Calls `advise` on the whole pages inside the block: the advice takes whole pages, and the
// allocator's block starts and ends inside one, whose other part may hold its own records.
template <typename Advise>
void onWholePages (void* block, std::size_t bytes, Advise&& advise) noexcept
{
    const auto pageSize = sysconf (_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const auto page = static_cast<std::uintptr_t> (pageSize);
    const auto start = (reinterpret_cast<std::uintptr_t> (block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t> (block) + bytes) / page * page;
    if (end > start)
        advise (reinterpret_cast<void*> (start), end - start);
}
#endif

} // namespace

void adviseHugePages ([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t hugePageBytes = std::size_t { 2 } << 20;
    if (bytes < 2 * hugePageBytes)
        return;
    onWholePages (block, bytes, [] (void* start, std::size_t length)
                  { madvise (start, length, MADV_HUGEPAGE); }); // refused advice costs nothing
#endif
}

void releasePages ([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(__linux__)
    onWholePages (block, bytes, [] (void* start, std::size_t length)
                  { madvise (start, length, MADV_DONTNEED); }); // where refused, the pages just stay
#endif
}

} // namespace quorvel
