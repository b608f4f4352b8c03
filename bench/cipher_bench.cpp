// Ranges of one 256-byte chunk of a protected block decrypted on each path the processor runs:
// from how many bytes a path beats the scalar loop.

#include "paradox/Cipher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

namespace {

struct Chunk {
    pdx::BlockKeyStream stream{0x5a3c1f27, 77};
    std::array<std::uint8_t, 4096> block{};
    std::array<std::uint8_t, 256> out{};
    Chunk()
    {
        std::mt19937 rng(1);
        for (std::uint8_t& b : block)
            b = static_cast<std::uint8_t>(rng());
    }
};

void chunkRange(benchmark::State& state)
{
    const auto path = static_cast<pdx::BlockKeyStream::Path>(state.range(0));
    const auto count = static_cast<std::size_t>(state.range(1));
    const auto& paths = pdx::BlockKeyStream::paths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        state.SkipWithError("this processor does not run the path");
        return;
    }
    Chunk c;
    std::size_t chunk = 0;
    for (auto _ : state) {
        // A range at a different place of each chunk, as a record's fields lie.
        const std::size_t from = (chunk * 37) % (257 - count);
        c.stream.decryptInChunk(c.block.data() + chunk * 256, chunk, from, count, c.out.data(),
                                path);
        benchmark::DoNotOptimize(c.out.data());
        chunk = (chunk + 1) & 15;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(chunkRange)
    ->ArgNames({"path", "bytes"})
    ->ArgsProduct({{0, 1}, {1, 4, 8, 16, 32, 48, 64, 96, 128, 256}});

} // namespace

BENCHMARK_MAIN();
