#pragma once

// The block cipher of Paradox files. It is keyed by the header's encryption word; the
// password is not needed to decrypt (it only guards access, see passwordChecksum()).

#include <cstddef>
#include <cstdint>

namespace pdx {

// One data block of a .DB (or .Xnn) file, in place. blockNumber counts from 1 as in the chain.
// Only whole 256-byte chunks are processed; a shorter tail is left as it is.
void decryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber);
void encryptBlock(std::uint8_t* data, std::size_t size, std::uint32_t key,
                  std::uint32_t blockNumber);

// A memo file (.MB), in place: every 256-byte chunk uses the same parameters, so data may be
// the whole file or any range of it that starts at a multiple of 256 from the file's start.
void decryptMemoFile(std::uint8_t* data, std::size_t size, std::uint32_t key);
void encryptMemoFile(std::uint8_t* data, std::size_t size, std::uint32_t key);

} // namespace pdx
