#pragma once

// In-place iterative radix-2 complex transform (decimation in time) on interleaved doubles:
// value k is data[2k] (real) and data[2k + 1] (imaginary). Forward is unscaled, inverse
// divides by the size, so inverse(forward(x)) gives x back.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace quorvel {

// Storage on cache-line boundaries, where whole-register loads never straddle two lines.
template <typename T>
struct CacheLineAllocator
{
    using value_type = T;

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator (const CacheLineAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t count) { return static_cast<T*> (::operator new (count * sizeof (T), std::align_val_t { 64 })); }
    void deallocate (T* p, std::size_t) noexcept { ::operator delete (p, std::align_val_t { 64 }); }

    template <typename U>
    bool operator== (const CacheLineAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!= (const CacheLineAllocator<U>&) const noexcept
    {
        return false;
    }
};

template <typename T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

class Fft
{
public:
    struct Complex
    {
        double re = 0.0;
        double im = 0.0;
    };

    // size = 2^order; order 0 to 30, not validated.
    explicit Fft (std::int32_t order);

    std::int32_t getSize() const noexcept { return size; }

    void forward (Complex* data) const noexcept;
    void inverse (Complex* data) const noexcept;
    void transform (Complex* data, bool inverse) const noexcept;

    // transform's butterflies alone, for data that the caller already placed in bit-reversed
    // order (value j at index bitReverse[j]), so that the reordering can ride on a pass the
    // caller makes anyway.
    void transformReordered (Complex* data, bool inverse) const noexcept;

    // For data placed as transformReordered takes it: out[j] = the real part of value
    // residue + j·stride of the unscaled inverse, j = 0 … size / stride − 1 (stride a power of two,
    // 0 ≤ residue < stride). Each is computed by exactly the butterflies and operations of
    // transformReordered; only the butterflies that none of them depends on are left out. data is
    // left undefined.
    void inverseRealPartsReordered (Complex* data, std::int32_t stride, std::int32_t residue, double* out) const noexcept;

    // A spectrum prepared for convolvedRealParts with one stride, in the layout that the widest
    // instruction set of the preparing thread reads: in bit-reversed order (reordered[k] =
    // spectrum[bitReverse[k]]), or, for the fused AVX-512 path, in natural order as groups of eight
    // real parts followed by their eight imaginary parts, with the twiddles that its top stages
    // load as octets too (stage length len's twiddles[k · size / len] at index len / 2 + k).
    struct ConvolutionSpectrum
    {
        std::int32_t stride = 1;
        bool fused = false;
        // The room convolvedRealParts needs at product, in complex values.
        std::size_t productValues = 0;
        std::vector<Complex> reordered;
        CacheLineVector<double> octets;
        CacheLineVector<double> stageTwiddleOctets;
    };
    ConvolutionSpectrum convolutionSpectrum (const std::vector<Complex>& spectrum, std::int32_t stride) const;

    // Overlap-save's transform pair for one block: for size real values x (widened to double,
    // imaginary parts 0), out[j] = the real part of value residue + j·stride of the unscaled
    // inverse of forward(x) · spectrum, j = 0 … size / stride − 1 (0 ≤ residue < stride). The
    // same operations as forward, the scalar complex product value by value, and
    // inverseRealPartsReordered. block is room for size values, product for
    // spectrum.productValues, both left undefined; out for size / stride values.
    // Runs on the thread that prepared the spectrum, or one with the same instruction set.
    void convolvedRealParts (const float* x, const ConvolutionSpectrum& spectrum, std::int32_t residue, Complex* block,
                             Complex* product, double* out) const noexcept;

private:
    // The inverse's stages up to block length stride, each block's value at residue only.
    void firstStagesOfResidue (Complex* data, std::int32_t stride, std::int32_t residue) const noexcept;

    std::int32_t size;
    std::vector<Complex> twiddles;
    std::vector<std::int32_t> bitReverse;
    // Copies of twiddles: for each stage length len = 2, 4, … size in turn, from index len / 2 − 1,
    // the stage's twiddles[k · size / len], k = 0 … len / 2 − 1, side by side for vector loads.
    std::vector<Complex> stageTwiddles;

public:
    // Read-only views of the tables, for tests.
    const std::vector<Complex>& getTwiddles() const noexcept { return twiddles; }
    const std::vector<std::int32_t>& getBitReverse() const noexcept { return bitReverse; }
};

} // namespace quorvel
