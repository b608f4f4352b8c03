#pragma once

// The byte shuffle of AVX-512 VBMI that the decryption of a chunk's bytes and of a reading's
// held bytes share. Internal to the library; only where the compiler can target it, and each
// caller checks the processor (BlockKeyStream::paths()) before taking it.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VANTREL_VBMI_X86 1

namespace pdx::detail {

// Of the 64 indexes, the bytes of the 256-byte table `t` (its four 64-byte quarters) that they
// name: two 128-byte lookups and bit 7 of the index choosing between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i lookup256(const __m512i* t,
                                                                                __m512i index)
{
    const __m512i low = _mm512_permutex2var_epi8(t[0], index, t[1]);
    const __m512i high = _mm512_permutex2var_epi8(t[2], index, t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

} // namespace pdx::detail
#endif
