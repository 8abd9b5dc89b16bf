#pragma once

// Asks the system to back a large block of memory with huge pages. Decoded audio is written once
// into memory that no one touched before, so the cost of a long decode is mostly the page faults
// of that first touch; huge pages take one fault where small pages take hundreds.

#include <cstddef>

namespace quorvel {

// A hint only: nothing changes in what the block holds, and it does nothing where the system
// has no such hint or the block is too small to hold a huge page.
void adviseHugePages (void* block, std::size_t bytes) noexcept;

} // namespace quorvel
