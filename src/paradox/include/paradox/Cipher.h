#pragma once

// The block cipher of Paradox files. It is keyed by the header's encryption word; the
// password is not needed to decrypt (it only guards access, see passwordChecksum()).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdx {

// One data block of a .DB (or .Xnn) file, in place. blockNumber counts from 1 as in the chain.
// Only whole 256-byte chunks are processed; a shorter tail is left as it is.
void decryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber);
void encryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber);

// The key stream of one data block, worked out once: decrypts any byte range of the block from
// its encrypted bytes, reading only the bytes of the chunks the range lies in. It depends on the
// block number's low byte only, so 256 of them serve a whole table.
class BlockKeyStream {
public:
    BlockKeyStream() = default;
    BlockKeyStream(std::uint32_t key, std::uint32_t blockNumber);
    // out[i] = plain byte from + i of a block whose encrypted bytes are at block (blockSize of
    // them readable); the block itself is left as it is. With firstByte, block holds the bytes
    // of the block from that offset on, and only the chunks the range lies in need be there.
    void decrypt(const std::uint8_t* block, std::size_t blockSize, std::size_t from,
                 std::size_t count, std::uint8_t* out, std::size_t firstByte = 0) const;
    // Where the plain byte at `position` of a block comes from and the key byte it is taken
    // with: plain = block[from] ^ key. For a pass over many blocks that gathers the same bytes
    // of each (blockSize at most 64 KiB).
    struct Source {
        std::uint16_t from;
        std::uint8_t key;
    };
    Source source(std::size_t blockSize, std::size_t position) const;

    // The ways the bytes of a chunk can be decrypted, by the instructions they need.
    enum class Path { Scalar, Vbmi };
    // The paths this processor runs, Scalar first; decrypt() takes the last where it pays.
    static const std::vector<Path>& paths();
    // out[i] = plain byte from + i of chunk chunkNumber of a block, on the path given; chunk is
    // that whole chunk's encrypted bytes (all 256 readable), from + count at most 256.
    void decryptInChunk(const std::uint8_t* chunk, std::size_t chunkNumber, std::size_t from,
                        std::size_t count, std::uint8_t* out, Path path) const;

private:
    std::uint8_t m_y[256] = {};
    std::uint8_t m_mask[256] = {};
};

// A memo file (.MB), in place: every 256-byte chunk uses the same parameters, so data may be
// the whole file or any range of it that starts at a multiple of 256 from the file's start.
void decryptMemoFile(std::uint8_t* data, std::size_t size, std::uint32_t key);
void encryptMemoFile(std::uint8_t* data, std::size_t size, std::uint32_t key);

} // namespace pdx
