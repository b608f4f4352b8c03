// The contacts' key index alone, as the window's start at 10^6 uses it: 100,000 record-number
// keys inserted at once into an index on fresh pages, then 300,000 events' keys searched in
// the order of the event file (each key's slot asked for sixteen keys ahead), so that the
// figure holds the index's page faults and its searches' waits for memory.

#include "KeyIndex.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using detail::KeyIndex;

struct Keys {
    std::vector<std::string> contacts; // by row
    std::vector<std::string> events;   // each a contact's key, in no order of the contacts
    explicit Keys(std::size_t contactCount, std::size_t eventCount)
    {
        char key[24];
        for (std::size_t r = 0; r < contactCount; ++r) {
            std::snprintf(key, sizeof key, "R%09zu", r + 1);
            contacts.emplace_back(key);
        }
        std::mt19937 rng(7);
        std::uniform_int_distribution<std::size_t> pick(0, contactCount * 11 / 10);
        for (std::size_t e = 0; e < eventCount; ++e) {
            std::snprintf(key, sizeof key, "R%09zu", pick(rng) + 1); // a tenth not found
            events.emplace_back(key);
        }
    }
};

void BM_KeyIndexBuildAndSearch(benchmark::State& state)
{
    const Keys keys(static_cast<std::size_t>(state.range(0)),
                    static_cast<std::size_t>(state.range(1)));
    std::vector<std::size_t> hashes;
    for (const std::string& k : keys.contacts)
        hashes.push_back(KeyIndex<>::hashOf(k));
    std::vector<std::uint32_t> answers(keys.events.size());
    for (auto _ : state) {
        KeyIndex<> index(keys.contacts.size());
        index.insertAll(std::vector<std::string_view>(keys.contacts.begin(), keys.contacts.end()),
                        hashes);
        constexpr std::size_t kAhead = 16;
        const std::size_t n = keys.events.size();
        std::vector<std::size_t> eventHashes(kAhead);
        for (std::size_t i = 0; i < n + kAhead; ++i) {
            if (i < n) {
                const std::size_t h = index.hashOf(keys.events[i]);
                index.prefetch(h);
                eventHashes[i % kAhead] = h;
            }
            if (i >= kAhead) {
                const std::size_t j = i - kAhead;
                const auto row = index.find(keys.events[j], eventHashes[j % kAhead]);
                answers[j] = row ? *row + 1 : 0;
            }
        }
        benchmark::DoNotOptimize(answers.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
}
BENCHMARK(BM_KeyIndexBuildAndSearch)
    ->Args({100'000, 300'000})
    ->Args({10'000, 30'000})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
