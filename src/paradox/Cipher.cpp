/*
 * Encrypts and decrypts table blocks and memo files in 256-byte chunks, and derives a key from a
 * password. Within a chunk the bytes are moved by a permutation taken from kC and XORed with one
 * byte from each of the three tables, at offsets given by the key, the chunk and the block.
 * decryptBlock handles a whole block in place. BlockKeyStream works out once what the chunks of a
 * block share, then decrypts chosen byte ranges into another buffer, by a scalar loop or by
 * AVX-512 code picked at run time.
 */
#include "paradox/Cipher.h"

#include "Vbmi.h"

#include "paradox/Table.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pdx {
namespace {

// The three fixed tables of the format.
constexpr std::array<std::uint8_t, 256> kA{{
    0xB2, 0xA5, 0x0C, 0xDD, 0x38, 0xFE, 0xCB, 0x5B, 0x0C, 0x23, 0xEC, 0x6A, 0x95, 0x3E, 0xD5, 0x2D,
    0x2C, 0xF7, 0x2D, 0x30, 0xEA, 0x15, 0x98, 0xB4, 0x5F, 0x82, 0xD3, 0xAF, 0xF4, 0x4C, 0x84, 0x16,
    0x74, 0x17, 0x05, 0x11, 0xAC, 0xDB, 0x43, 0x91, 0x9C, 0x77, 0xA0, 0x38, 0xBE, 0xD6, 0x8F, 0x25,
    0xB1, 0xEE, 0x6D, 0x80, 0x37, 0x14, 0xA9, 0x7A, 0x57, 0x38, 0x6C, 0x2F, 0xA6, 0x4F, 0x7C, 0x38,
    0x71, 0xD4, 0x0B, 0x51, 0xF6, 0xB9, 0x45, 0x21, 0x1D, 0x6C, 0x4D, 0x87, 0x6E, 0xA7, 0xE7, 0x21,
    0x0D, 0x85, 0xF4, 0xCE, 0x3A, 0x81, 0x6A, 0x3E, 0xD7, 0x32, 0xA4, 0x23, 0xAC, 0xE9, 0x01, 0x91,
    0xB0, 0xED, 0xC7, 0x46, 0x12, 0xAC, 0x15, 0x3D, 0xFF, 0x1B, 0x7B, 0x3B, 0xBA, 0xEE, 0x2C, 0x2C,
    0x68, 0xA6, 0x62, 0x60, 0xED, 0x5B, 0x84, 0x33, 0x61, 0x62, 0x39, 0x79, 0xD4, 0xD2, 0xEB, 0x60,
    0xB8, 0x25, 0x1D, 0xDB, 0xFF, 0x3A, 0x21, 0x9A, 0xB0, 0xC3, 0xF7, 0x63, 0x52, 0xF5, 0x22, 0x94,
    0xF9, 0xB4, 0xB7, 0xBE, 0x9F, 0x54, 0x3B, 0xCE, 0xE1, 0x3C, 0x73, 0xCB, 0xEA, 0x2D, 0x45, 0x00,
    0x9D, 0xC2, 0x78, 0xE7, 0x96, 0x0F, 0x14, 0x3A, 0xA4, 0xDC, 0x01, 0x64, 0x8D, 0xD6, 0x59, 0x4E,
    0x39, 0x0F, 0x15, 0x7D, 0xF0, 0x8C, 0x8A, 0xC5, 0x78, 0x03, 0x4A, 0xE8, 0xFB, 0xEF, 0x18, 0xB4,
    0x52, 0x31, 0x79, 0xD0, 0x8E, 0xAA, 0xC3, 0xC6, 0xCE, 0xED, 0xE9, 0x42, 0x5A, 0xD6, 0x2D, 0x06,
    0xC7, 0x9A, 0xB1, 0x38, 0x62, 0xD9, 0x7E, 0x61, 0x74, 0xD2, 0x46, 0xDE, 0xCB, 0x2B, 0x0C, 0x59,
    0x0B, 0x64, 0x9D, 0x1C, 0x4F, 0xB2, 0x06, 0x91, 0x9B, 0x63, 0xB5, 0xB2, 0xA9, 0xFD, 0xAD, 0x5A,
    0x38, 0xF9, 0x13, 0x6E, 0x9D, 0x2D, 0x4B, 0x02, 0xF9, 0x13, 0x6F, 0x50, 0xCB, 0x21, 0x09, 0xFA,
}};

constexpr std::array<std::uint8_t, 256> kB{{
    0x61, 0xA7, 0x79, 0x02, 0x37, 0x34, 0x6F, 0x81, 0x01, 0xC2, 0xB2, 0xB3, 0xD6, 0x4D, 0x3E, 0x03,
    0x06, 0x60, 0x98, 0x44, 0x46, 0x68, 0x1C, 0xEB, 0x10, 0x4A, 0x5B, 0xAE, 0x22, 0x48, 0x24, 0x42,
    0x9F, 0x55, 0x90, 0xC1, 0x7D, 0x2F, 0x6C, 0x41, 0x4E, 0x82, 0x56, 0xD8, 0x1E, 0x32, 0x28, 0xC6,
    0xED, 0xBC, 0x3C, 0x3A, 0xE9, 0x87, 0x3B, 0x8F, 0x86, 0x08, 0xA3, 0xFB, 0xA4, 0x62, 0x99, 0xFF,
    0x59, 0xB9, 0xDE, 0x2D, 0x58, 0x93, 0x1B, 0xB1, 0x76, 0x2B, 0xAA, 0xD9, 0x2A, 0xAC, 0xCA, 0xF9,
    0xE0, 0xB7, 0x05, 0x11, 0x77, 0xA9, 0x8E, 0xEF, 0xB5, 0xBB, 0x26, 0xEA, 0x8D, 0x18, 0x9B, 0xFE,
    0xC7, 0xF8, 0x5A, 0x83, 0xFD, 0x2E, 0x6B, 0x84, 0x33, 0xFA, 0x69, 0xD4, 0x74, 0xBF, 0xCB, 0xC4,
    0x19, 0x96, 0x3F, 0xE5, 0x25, 0xF2, 0xA5, 0xD5, 0x95, 0xF3, 0xA0, 0x39, 0xDC, 0xE4, 0xA1, 0x7F,
    0x7B, 0x49, 0x7A, 0xF1, 0xEE, 0xF7, 0x75, 0x09, 0x91, 0x67, 0x97, 0x38, 0xD3, 0x89, 0x47, 0x31,
    0x1F, 0x2C, 0x0E, 0xCE, 0x20, 0xCC, 0x9C, 0x23, 0x17, 0x92, 0x0F, 0xF4, 0x13, 0x64, 0x71, 0xC8,
    0xCD, 0x3D, 0xB4, 0xCF, 0xE1, 0x50, 0x52, 0xAF, 0x6D, 0x27, 0xB6, 0x94, 0x30, 0x04, 0x8C, 0x53,
    0x4B, 0xD2, 0x4F, 0x21, 0x29, 0x6A, 0x1A, 0xEC, 0x5C, 0x7E, 0x51, 0x9A, 0x0D, 0x85, 0xE6, 0x1D,
    0xC5, 0x88, 0xA8, 0xDD, 0x9E, 0xF6, 0x5F, 0xDA, 0xBD, 0x6E, 0x9D, 0x54, 0xDB, 0x5E, 0xC0, 0x80,
    0x5D, 0xB8, 0x40, 0x63, 0x15, 0x12, 0xA2, 0x0C, 0x07, 0xAD, 0x70, 0x14, 0x72, 0x16, 0xD0, 0xA6,
    0x65, 0x35, 0xBA, 0xE7, 0xAB, 0xFC, 0xC3, 0xC9, 0xBE, 0x0B, 0xB0, 0xF5, 0x45, 0xE2, 0x4C, 0x73,
    0x0A, 0x36, 0x78, 0x43, 0x8B, 0x8A, 0xF0, 0x66, 0xD1, 0x00, 0xDF, 0x7C, 0xE3, 0xE8, 0x57, 0xD7,
}};

constexpr std::array<std::uint8_t, 256> kC{{
    0xF9, 0x08, 0x03, 0x0F, 0xAD, 0x52, 0x10, 0xD8, 0x39, 0x87, 0xF0, 0xE9, 0xD7, 0xBC, 0x92, 0x9A,
    0x18, 0x53, 0xD5, 0x9C, 0xDB, 0xD4, 0xDD, 0x98, 0x5D, 0x70, 0xB6, 0x46, 0x16, 0xBF, 0x2C, 0x90,
    0x94, 0xB3, 0x1C, 0x97, 0x1E, 0x74, 0x5A, 0xA9, 0x2E, 0xB4, 0x4C, 0x49, 0x91, 0x43, 0x65, 0x25,
    0xAC, 0x8F, 0x2D, 0x68, 0x05, 0xE1, 0xF1, 0x04, 0x8B, 0x7B, 0x33, 0x36, 0x32, 0xA1, 0x0E, 0x72,
    0xD2, 0x27, 0x1F, 0xF3, 0x13, 0xEC, 0x14, 0x8E, 0x1D, 0x81, 0x19, 0xB0, 0xEE, 0x0D, 0x28, 0xB2,
    0xA5, 0xBA, 0xA6, 0xAF, 0xCB, 0x21, 0x2A, 0xFE, 0x44, 0x40, 0x62, 0x1A, 0xB8, 0xD0, 0xCD, 0xC6,
    0x11, 0x00, 0x3D, 0xD3, 0x9D, 0xE0, 0xF7, 0x89, 0x15, 0x6A, 0xB5, 0x66, 0x26, 0xA8, 0xC9, 0x06,
    0xDA, 0x9E, 0xDC, 0xEF, 0x6C, 0x86, 0x48, 0x54, 0xF2, 0x02, 0x82, 0x80, 0xFB, 0x24, 0xB9, 0x7F,
    0xCF, 0x07, 0x29, 0x63, 0x67, 0xBD, 0x38, 0x35, 0xC1, 0x8D, 0xF5, 0xF4, 0xAE, 0x5C, 0x56, 0x37,
    0x22, 0x88, 0x99, 0x45, 0xAB, 0x78, 0x71, 0x8A, 0x12, 0x3E, 0xBB, 0x5E, 0x96, 0xCA, 0xC4, 0x20,
    0x7A, 0x7E, 0xD6, 0x3A, 0x3C, 0x76, 0xDF, 0x01, 0xC2, 0x55, 0x4A, 0xE4, 0x4D, 0xD9, 0x1B, 0xA7,
    0xEA, 0x47, 0x0A, 0x0B, 0xA2, 0x58, 0xAA, 0x51, 0xD1, 0x41, 0xE2, 0x59, 0x31, 0xC8, 0xE8, 0x6D,
    0xCE, 0x23, 0x09, 0xE6, 0x6F, 0xC0, 0x2F, 0x60, 0x9F, 0xE7, 0x4E, 0x6E, 0x95, 0xA0, 0x93, 0xA3,
    0xDE, 0xF8, 0xB1, 0x8C, 0x6B, 0x77, 0x0C, 0xFF, 0x2B, 0x4B, 0xC7, 0xCC, 0x7C, 0xC3, 0x42, 0xFA,
    0x50, 0xA4, 0xED, 0xFC, 0x7D, 0x73, 0xBE, 0xE3, 0xFD, 0x34, 0x5B, 0x17, 0xB7, 0x30, 0x84, 0x57,
    0xF6, 0x83, 0x75, 0x79, 0x9B, 0xEB, 0xC5, 0x85, 0x61, 0x4F, 0x69, 0x3B, 0xE5, 0x64, 0x5F, 0x3F,
}};

// The unit of the cipher. The permutation spans exactly this many bytes, so an incomplete chunk at
// the end of the data cannot be encrypted and stays plain.
constexpr std::size_t kChunk = 256;

// kC twice over: the 256 bytes from c on are kC rotated by c, kC[(j + c) & 255] at j.
constexpr std::array<std::uint8_t, 2 * 256> kCTwice = [] {
    std::array<std::uint8_t, 2 * 256> twice{};
    for (std::size_t i = 0; i < twice.size(); ++i)
        twice[i] = kC[i & 0xFF];
    return twice;
}();

// Bytes [from, from + count) of a chunk of a block: out[i] = t[y[x]] ^ mask[x], x = from + i,
// with t = in ^ kC rotated by the chunk number (rotated), whose 256 bytes are all readable.
void rangeScalar(const std::uint8_t* in, const std::uint8_t* rotated, const std::uint8_t* y,
                 const std::uint8_t* mask, std::size_t from, std::size_t count, std::uint8_t* out)
{
    // y and mask are indexed by the position in the chunk, while out starts at the first byte
    // asked for. A source byte can lie anywhere in the chunk, so out must not overlap in.
    for (std::size_t x = from; x < from + count; ++x, ++out)
        *out = static_cast<std::uint8_t>(in[y[x]] ^ rotated[y[x]] ^ mask[x]);
}

#ifdef VANTREL_VBMI_X86
// GCC's own intrinsics leave the unused lanes of a cast or an extract undefined on purpose and
// then warn that they may be used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The first and the last 32 (16, 8) of the count bytes from p, side by side in the low lanes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
pieces32(const std::uint8_t* p, std::size_t count)
{
    // Needs a count from 32 to 64. With 40, the upper half starts at byte 8, so bytes 8 to 31
    // appear in both halves.
    return _mm512_inserti64x4(
        _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + count - 32)), 1);
}
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
pieces16(const std::uint8_t* p, std::size_t count)
{
    return _mm512_zextsi256_si512(
        _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + count - 16)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i pieces8(const std::uint8_t* p,
                                                                              std::size_t count)
{
    return _mm512_zextsi128_si512(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + count - 8))));
}

// 64 bytes at a time, and a range shorter than that as its first and last pieces of 8, 16 or 32
// bytes, overlapping in the middle (shorter than 8 bytes: the scalar loop): only the range's
// bytes are written, and with plain stores, a little faster here than byte-masked ones.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
rangeVbmi(const std::uint8_t* in, const std::uint8_t* rotated, const std::uint8_t* y,
          const std::uint8_t* mask, std::size_t from, std::size_t count, std::uint8_t* out)
{
    // The whole chunk is loaded however short the range is, because the permutation can pick a
    // source byte from any of its 256 positions.
    __m512i t[4];
    for (int i = 0; i < 4; ++i)
        t[i] =
            _mm512_xor_si512(_mm512_loadu_si512(in + 64 * i), _mm512_loadu_si512(rotated + 64 * i));
    // From here on y and mask start at the range itself, which is why the scalar call at the end
    // passes 0 for from.
    y += from;
    mask += from;
    if (count >= 64) {
        for (std::size_t done = 0;; done += 64) {
            // With a count of 100 the pieces start at 0 and at min(64, 36) = 36. Bytes 36 to 63
            // are written twice with the same values, and nothing past byte 99 is touched.
            const std::size_t at = std::min(done, count - 64); // the last piece ends at count
            const __m512i r = detail::lookup256(t, _mm512_loadu_si512(y + at));
            _mm512_storeu_si512(out + at, _mm512_xor_si512(r, _mm512_loadu_si512(mask + at)));
            if (at == count - 64)
                return;
        }
    }
    // Fewer than 64 bytes remain possible here, so two pieces of 32 cover the range: a count of 40
    // stores at 0 and at 8. The two branches below do the same with 16 and 8.
    if (count >= 32) {
        const __m512i r =
            _mm512_xor_si512(detail::lookup256(t, pieces32(y, count)), pieces32(mask, count));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_castsi512_si256(r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + count - 32),
                            _mm512_extracti64x4_epi64(r, 1));
    } else if (count >= 16) {
        const __m512i r =
            _mm512_xor_si512(detail::lookup256(t, pieces16(y, count)), pieces16(mask, count));
        const __m256i both = _mm512_castsi512_si256(r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(both));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + count - 16),
                         _mm256_extracti128_si256(both, 1));
    } else if (count >= 8) {
        const __m512i r =
            _mm512_xor_si512(detail::lookup256(t, pieces8(y, count)), pieces8(mask, count));
        const __m128i both = _mm512_castsi512_si128(r);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), both);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + count - 8),
                         _mm_unpackhi_epi64(both, both));
    } else {
        rangeScalar(in, rotated, y, mask, 0, count, out);
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

using RangeFunction = void (*)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                               const std::uint8_t*, std::size_t, std::size_t, std::uint8_t*);

// Where the vector code is not built in, each path maps to the scalar loop, so a caller needs no
// conditional code of its own.
RangeFunction rangeFunction(BlockKeyStream::Path path)
{
#ifdef VANTREL_VBMI_X86
    switch (path) {
    case BlockKeyStream::Path::Vbmi:
        return rangeVbmi;
    case BlockKeyStream::Path::Scalar:
        break;
    }
#else
    (void)path;
#endif
    return rangeScalar;
}

// The order matters: the scalar path comes first and a faster one is appended, since fastRange
// takes the last entry as the best.
std::vector<BlockKeyStream::Path> supportedPaths()
{
    std::vector<BlockKeyStream::Path> paths{BlockKeyStream::Path::Scalar};
#ifdef VANTREL_VBMI_X86
    // Makes the feature queries below valid even if this runs during static initialization.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        paths.push_back(BlockKeyStream::Path::Vbmi);
#endif
    return paths;
}

// The processor's fastest path, and the bytes of a chunk from which it beats the scalar loop.
struct FastRange {
    RangeFunction function = rangeScalar;
    // One more than a chunk can hold, so by default no range is long enough to leave the scalar
    // loop.
    std::size_t from = kChunk + 1;
};

const FastRange& fastRange()
{
    // Chosen once, on first use; the language makes this initialization safe between threads.
    static const FastRange fast = [] {
        // From bench_cipher: the shuffles' fixed cost against the loop's cost per byte.
        switch (BlockKeyStream::paths().back()) {
        case BlockKeyStream::Path::Vbmi:
            // From 8 bytes on, rangeVbmi has a vector branch for the range. Below that it would
            // load the tables and still end in the scalar loop.
            return FastRange{rangeFunction(BlockKeyStream::Path::Vbmi), 8};
        case BlockKeyStream::Path::Scalar:
            break;
        }
        return FastRange{};
    }();
    return fast;
}

// out[x] = in[y] ^ key(x, y) with y = C[x] - d: y runs over a permutation of the chunk, so
// encrypting (out[y] = in[x] ^ key(x, y)) is the exact inverse.
void decryptChunk(std::uint8_t* chunk, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                  std::uint8_t d)
{
    // The permutation reads from all over the chunk, so writing in place without a copy would
    // overwrite bytes that are still to be read.
    std::uint8_t in[kChunk];
    std::memcpy(in, chunk, kChunk);
    for (std::size_t x = 0; x < kChunk; ++x) {
        // The cast makes the subtraction wrap within the chunk: a table value of 3 with d = 5
        // gives 254.
        const std::uint8_t y = static_cast<std::uint8_t>(kC[x] - d);
        chunk[x] = static_cast<std::uint8_t>(in[y] ^ kA[(x + a) & 0xFF] ^ kB[(y + b) & 0xFF] ^
                                             kC[(y + c) & 0xFF]);
    }
}

void encryptChunk(std::uint8_t* chunk, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                  std::uint8_t d)
{
    std::uint8_t in[kChunk];
    std::memcpy(in, chunk, kChunk);
    for (std::size_t x = 0; x < kChunk; ++x) {
        const std::uint8_t y = static_cast<std::uint8_t>(kC[x] - d);
        // The mirror of decryptChunk: the byte goes to y instead of coming from it, with the same
        // three table bytes. The table indexes must stay identical in both functions or a round
        // trip no longer restores the data.
        chunk[y] = static_cast<std::uint8_t>(in[x] ^ kA[(x + a) & 0xFF] ^ kB[(y + b) & 0xFF] ^
                                             kC[(y + c) & 0xFF]);
    }
}

std::uint8_t low(std::uint32_t key)
{
    return static_cast<std::uint8_t>(key & 0xFF);
}
std::uint8_t second(std::uint32_t key)
{
    return static_cast<std::uint8_t>((key >> 8) & 0xFF);
}

} // namespace

void decryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber)
{
    // Within one block only the chunk number changes between chunks, so the permutation and
    // the part of the key stream that does not depend on it are worked out once per block.
    const auto n = static_cast<std::uint8_t>(blockNumber & 0xFF);
    // The low two bytes of the key shift kA and kB. The block number shifts the permutation, and
    // the chunk number shifts kC.
    const std::uint8_t a = low(key);
    const std::uint8_t b = second(key);
    std::uint8_t y[kChunk];
    std::uint8_t mask[kChunk];
    for (std::size_t x = 0; x < kChunk; ++x) {
        y[x] = static_cast<std::uint8_t>(kC[x] - n);
        mask[x] = static_cast<std::uint8_t>(kA[(x + a) & 0xFF] ^ kB[(y[x] + b) & 0xFF]);
    }
    std::uint8_t in[kChunk];
    // Counts whole chunks only. A size of 1000 gives chunks 0 to 2, and the last 232 bytes are
    // left as they are.
    for (std::size_t i = 0; (i + 1) * kChunk <= size; ++i) {
        std::uint8_t* chunk = data + i * kChunk;
        std::memcpy(in, chunk, kChunk);
        // The chunk number is reduced to a byte, as the & 0xFF in BlockKeyStream::decrypt does;
        // the two must agree.
        const auto c = static_cast<std::uint8_t>(i);
        for (std::size_t x = 0; x < kChunk; ++x)
            chunk[x] = static_cast<std::uint8_t>(in[y[x]] ^ mask[x] ^
                                                 kC[static_cast<std::uint8_t>(y[x] + c)]);
    }
}

// Builds the same permutation and mask as decryptBlock and keeps them, so that many small reads of
// one block don't pay for them again. Just the low byte of the block number counts: blocks 1 and
// 257 share a key stream.
BlockKeyStream::BlockKeyStream(std::uint32_t key, std::uint32_t blockNumber)
{
    const auto n = static_cast<std::uint8_t>(blockNumber & 0xFF);
    for (std::size_t x = 0; x < kChunk; ++x) {
        m_y[x] = static_cast<std::uint8_t>(kC[x] - n);
        m_mask[x] = static_cast<std::uint8_t>(kA[(x + low(key)) & 0xFF] ^
                                              kB[(m_y[x] + second(key)) & 0xFF]);
    }
}

// Decrypts bytes [from, from + count) of a block into out, chunk by chunk. block points at the
// byte numbered firstByte, so a caller may hold just part of the block, but each encrypted chunk
// that the range touches must be there in full. blockSize is still the size of the whole block,
// since it decides where the plain tail begins.
void BlockKeyStream::decrypt(const std::uint8_t* block, std::size_t blockSize, std::size_t from,
                             std::size_t count, std::uint8_t* out, std::size_t firstByte) const
{
    // Only whole chunks are encrypted: a shorter tail of the block is plain.
    const std::size_t encrypted = blockSize / kChunk * kChunk;
    const std::size_t end = from + count;
    const FastRange& fast = fastRange();
    std::size_t p = from;
    while (p < end && p < encrypted) {
        // With from = 300 and count = 300 in a 1024-byte block, the first round has base 256 and
        // covers 300 to 511, and the second has base 512 and covers 512 to 599.
        const std::size_t base = p / kChunk * kChunk;
        const std::size_t stop = std::min(end, base + kChunk);
        const std::uint8_t* chunk = block + (base - firstByte);
        // The offset is at most 255, so the 256 bytes read from there end inside the 512 of
        // kCTwice.
        const std::uint8_t* rotated = kCTwice.data() + (base / kChunk & 0xFF);
        // Both branches give the same bytes; the threshold is a matter of speed alone.
        if (stop - p >= fast.from)
            fast.function(chunk, rotated, m_y, m_mask, p - base, stop - p, out);
        else
            rangeScalar(chunk, rotated, m_y, m_mask, p - base, stop - p, out);
        out += stop - p;
        p = stop;
    }
    // Reached with p at the start of the plain tail, or further in if the range began there. When
    // the range ended before the tail, p equals end and nothing is copied.
    for (; p < end; ++p, ++out)
        *out = block[p - firstByte];
}

const std::vector<BlockKeyStream::Path>& BlockKeyStream::paths()
{
    // Detected once and then shared, so the returned reference stays valid and fastRange can rely
    // on the same list.
    static const std::vector<Path> supported = supportedPaths();
    return supported;
}

void BlockKeyStream::decryptInChunk(const std::uint8_t* chunk, std::size_t chunkNumber,
                                    std::size_t from, std::size_t count, std::uint8_t* out,
                                    Path path) const
{
    // Runs the requested path without the length threshold of decrypt and without checking the
    // processor, so path must be one that paths() lists. The range must stay within the one chunk,
    // and all 256 bytes of that chunk must be readable.
    rangeFunction(path)(chunk, kCTwice.data() + (chunkNumber & 0xFF), m_y, m_mask, from, count,
                        out);
}

// Tells where the plain byte at position comes from: XOR the encrypted byte at the returned offset
// with the returned value to get it. In the plain tail that is the byte itself with 0. The offset
// is narrowed to 16 bits, so positions must stay below 65536.
BlockKeyStream::Source BlockKeyStream::source(std::size_t blockSize, std::size_t position) const
{
    if (position >= blockSize / kChunk * kChunk)
        return {static_cast<std::uint16_t>(position), 0}; // the plain tail
    // In a 1024-byte block, position 300 has base 256, x = 44 and chunk number 1. The source byte
    // lies in the same chunk, at 256 + y.
    const std::size_t base = position / kChunk * kChunk;
    const std::size_t x = position - base;
    const std::uint8_t y = m_y[x];
    const auto c = static_cast<std::uint8_t>(base / kChunk);
    return {static_cast<std::uint16_t>(base + y),
            static_cast<std::uint8_t>(m_mask[x] ^ kC[static_cast<std::uint8_t>(y + c)])};
}

void encryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber)
{
    const auto n = static_cast<std::uint8_t>(blockNumber & 0xFF);
    // The chunk number goes in as c and the block number as d, matching how decryptBlock uses
    // them. Swapping the two would give data that decryptBlock cannot restore.
    for (std::size_t i = 0; (i + 1) * kChunk <= size; ++i)
        encryptChunk(data + i * kChunk, low(key), second(key), static_cast<std::uint8_t>(i), n);
}

void decryptMemoFile(std::uint8_t* data, std::size_t size, std::uint32_t key)
{
    // A memo file has no block number in its key stream: both remaining offsets come from the key,
    // so each chunk uses the same stream. The casts wrap 255 + 1 to 0.
    const auto c = static_cast<std::uint8_t>(low(key) + 1);
    const auto d = static_cast<std::uint8_t>(second(key) + 1);
    for (std::size_t off = 0; off + kChunk <= size; off += kChunk)
        decryptChunk(data + off, low(key), second(key), c, d);
}

void encryptMemoFile(std::uint8_t* data, std::size_t size, std::uint32_t key)
{
    // Must be the same derivation as in decryptMemoFile, or the file can't be read back.
    const auto c = static_cast<std::uint8_t>(low(key) + 1);
    const auto d = static_cast<std::uint8_t>(second(key) + 1);
    for (std::size_t off = 0; off + kChunk <= size; off += kChunk)
        encryptChunk(data + off, low(key), second(key), c, d);
}

// Derives the 32-bit key from a password by encrypting two differently filled buffers with offsets
// taken from the buffers themselves. The first gives the low 16 bits, the second the high 16 bits.
// parseLayout compares the result with the key in the header.
std::uint32_t passwordChecksum(std::string_view password)
{
    // Zero is the key of an unprotected table, so an empty password matches no protected one.
    if (password.empty())
        return 0;
    // Longer passwords are not accepted by the engine; bound the work all the same.
    if (password.size() > kChunk)
        password = password.substr(0, kChunk);
    const std::size_t len = password.size();
    std::uint8_t buf[kChunk];
    // Fills the chunk with the password repeated: "abc" becomes "abcabca" and so on.
    for (std::size_t i = 0; i < kChunk; ++i)
        buf[i] = static_cast<std::uint8_t>(password[i % len]);
    // The four offsets are passed by value, so they are the bytes from before the buffer is
    // overwritten.
    encryptChunk(buf, buf[0], buf[1], buf[2], buf[3]);
    const std::uint32_t lowWord = static_cast<std::uint32_t>(buf[0] | (buf[1] << 8));

    std::memcpy(buf, password.data(), len);
    // Each further byte is derived from the one len places before it, so the order of the loop
    // matters. With a length of 3, byte 3 comes from byte 0 and byte 6 from the new byte 3. A
    // password of 256 bytes fills the buffer and skips this.
    for (std::size_t i = len; i < kChunk; ++i)
        buf[i] = static_cast<std::uint8_t>(kA[buf[i - len]] ^ i);
    encryptChunk(buf, buf[0], buf[20], buf[40], buf[255]);
    std::uint8_t odd = 0;
    std::uint8_t even = 0;
    // Folds the whole chunk into 16 bits: the XOR of the even positions is the low byte, that of
    // the odd ones the high byte.
    for (std::size_t i = 0; i < kChunk; i += 2) {
        even ^= buf[i];
        odd ^= buf[i + 1];
    }
    std::uint32_t highWord = static_cast<std::uint32_t>((odd << 8) | even);
    // Keeps the checksum of a nonempty password from being 0, which would read as no encryption.
    if (highWord == 0)
        highWord = 1;
    return (highWord << 16) | lowWord;
}

} // namespace pdx
