#pragma once

// Advice a platform may give on a large buffer before the engine first writes it. Linux, asked,
// backs such a buffer with huge pages, which makes first touching a few hundred megabytes many
// times cheaper than faulting them in 4 KB at a time. Results never depend on it.

#include <cstddef>
#include <vector>

namespace quorvel {

using FreshMemoryAdvice = void (*) (void* data, std::size_t bytes);

// values.resize (count), its new storage advised first when it has to grow (with advice given).
// The old buffer goes first, so the two are never held at once.
template <typename T>
void resizeAdvised (std::vector<T>& values, std::size_t count, FreshMemoryAdvice advise)
{
    if (advise != nullptr && values.capacity() < count)
    {
        std::vector<T>().swap (values);
        values.reserve (count);
        advise (values.data(), count * sizeof (T));
    }
    values.resize (count);
}

} // namespace quorvel
