#pragma once

// Hints to the system about the pages of a large block of decoded audio.

#include <cstddef>

namespace quorvel {

// Asks for huge pages. Decoded audio is written once into memory that no one touched before, so
// the cost of a long decode is mostly the page faults of that first touch; huge pages take one
// fault where small pages take hundreds. Nothing changes in what the block holds, and it does
// nothing where the system has no such hint or the block is too small to hold a huge page.
void adviseHugePages (void* block, std::size_t bytes) noexcept;

// Gives the whole pages inside the block back to the system, which reads them as zeros
// afterwards: for audio already copied elsewhere, so that it never stays resident twice.
void releasePages (void* block, std::size_t bytes) noexcept;

} // namespace quorvel
