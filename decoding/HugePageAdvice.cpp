#include "decoding/HugePageAdvice.h"

#include <cstdint>

#if defined(__linux__)
    #include <sys/mman.h>
    #include <unistd.h>
#endif

namespace quorvel {

void adviseHugePages ([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t hugePageBytes = std::uintptr_t { 2 } << 20;
    if (bytes < 2 * hugePageBytes)
        return;
    const auto pageSize = sysconf (_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    // The advice takes whole pages; the allocator's block starts and ends inside one.
    const auto page = static_cast<std::uintptr_t> (pageSize);
    const auto start = (reinterpret_cast<std::uintptr_t> (block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t> (block) + bytes) / page * page;
    if (end > start)
        madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE); // refused advice costs nothing
#endif
}

} // namespace quorvel
