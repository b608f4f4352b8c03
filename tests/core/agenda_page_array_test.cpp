// Big arrays mapped from the system (the agenda reader's and the key search's): zeroed, every byte
// of them usable (the mapping is cut to a huge page's boundary at both ends), and owned by one
// array at a time.

#include "paradox/PageArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

using pdx::PageArray;

TEST(PageArray, IsZeroedAndEveryValueKeepsWhatIsWritten)
{
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    // From the heap, at a huge page's size and either side of it, and over several huge pages
    // ending inside a small page.
    for (const std::size_t size :
         {std::size_t{1}, std::size_t{4095}, kHuge - 1, kHuge, kHuge + 1, 5 * kHuge / 2 + 3}) {
        PageArray<std::uint8_t> bytes(size);
        ASSERT_EQ(bytes.size(), size);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
            << size;
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i)
            wrong += bytes[i] != static_cast<std::uint8_t>(i * 7 + 1);
        EXPECT_EQ(wrong, 0u) << size;
    }
    struct Pair {
        std::uint64_t a;
        std::uint32_t b;
    };
    PageArray<Pair> pairs(kHuge / sizeof(Pair) + 5);
    pairs[pairs.size() - 1] = {1, 2};
    EXPECT_EQ(pairs[pairs.size() - 1].b, 2u);
    EXPECT_EQ(pairs[0].a, 0u);
}

TEST(PageArray, AMoveHandsItsValuesOver)
{
    PageArray<std::uint32_t> first(1'000'000);
    first[999'999] = 42;
    PageArray<std::uint32_t> second(std::move(first));
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(first.data(), nullptr);
    ASSERT_EQ(second.size(), 1'000'000u);
    EXPECT_EQ(second[999'999], 42u);

    PageArray<std::uint32_t> third(10);
    third = std::move(second); // its own ten values let go
    EXPECT_EQ(second.size(), 0u);
    EXPECT_EQ(third[999'999], 42u);
    third = {};
    EXPECT_EQ(third.size(), 0u);
}

} // namespace
