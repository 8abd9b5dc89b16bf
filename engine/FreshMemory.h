#pragma once

// Advice a platform may give on a large buffer before the engine first writes it. Linux, asked,
// backs such a buffer with huge pages, which makes first touching a few hundred megabytes many
// times cheaper than faulting them in 4 KB at a time. Results never depend on it.

#include <cstddef>

namespace quorvel {

using FreshMemoryAdvice = void (*) (void* data, std::size_t bytes);

} // namespace quorvel
