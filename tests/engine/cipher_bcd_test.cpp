// The block cipher, the password checksum and BCD decoding, on values built here.

#include "paradox/Bcd.h"
#include "paradox/Cipher.h"
#include "paradox/Table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The fixed seed makes the bytes the same on each run, so a failure can be repeated. Only the low
// byte of each generated number is kept.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(gen());
    return v;
}

// Both orders are tried, since undoing a decryption does not by itself show that a decryption
// undoes an encryption.
TEST(Cipher, BlockEncryptionIsTheInverseOfDecryption)
{
    // The first key is the checksum of "123", as PasswordChecksum expects below; 0 and 0xFFFFFFFF
    // are the extremes. Blocks 255 and 256 lie on either side of the low byte's wrap to 0.
    const std::uint32_t keys[] = {0x0A25E09A, 0, 0xFFFFFFFF, 0x12345678};
    const std::uint32_t blocks[] = {1, 2, 255, 256, 65535};
    for (std::uint32_t key : keys) {
        for (std::uint32_t block : blocks) {
            SCOPED_TRACE(testing::Message() << "key " << key << " block " << block);
            const auto plain = randomBytes(4096, key ^ block);
            auto data = plain;
            pdx::decryptBlock(data.data(), data.size(), key, block);
            // Without this check, two functions that did nothing would pass the round trip. It
            // holds for key 0 as well.
            EXPECT_NE(data, plain);
            pdx::encryptBlock(data.data(), data.size(), key, block);
            EXPECT_EQ(data, plain);
            pdx::encryptBlock(data.data(), data.size(), key, block);
            pdx::decryptBlock(data.data(), data.size(), key, block);
            EXPECT_EQ(data, plain);
        }
    }
}

TEST(Cipher, MemoFileEncryptionIsTheInverseOfDecryption)
{
    // No block number is passed here, unlike for table blocks, so the range copied from offset
    // 4096 can be decrypted without telling where it came from.
    const auto plain = randomBytes(3 * 4096, 7);
    auto data = plain;
    pdx::encryptMemoFile(data.data(), data.size(), 0x0A25E09A);
    EXPECT_NE(data, plain);
    // Chunks do not depend on their position: a range from a chunk boundary decrypts alone.
    auto part = std::vector<std::uint8_t>(data.begin() + 4096, data.begin() + 4096 + 512);
    pdx::decryptMemoFile(part.data(), part.size(), 0x0A25E09A);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), plain.begin() + 4096));
    pdx::decryptMemoFile(data.data(), data.size(), 0x0A25E09A);
    EXPECT_EQ(data, plain);
}

TEST(Cipher, TailShorterThanAChunkIsLeftAlone)
{
    // 300 bytes are one 256-byte chunk and a tail of 44. The tail must come out unchanged while
    // the chunk before it must not.
    const auto plain = randomBytes(300, 3);
    auto data = plain;
    pdx::decryptBlock(data.data(), data.size(), 0x0A25E09A, 1);
    EXPECT_TRUE(std::equal(data.begin() + 256, data.end(), plain.begin() + 256));
    EXPECT_FALSE(std::equal(data.begin(), data.begin() + 256, plain.begin()));
}

TEST(Cipher, PasswordChecksum)
{
    EXPECT_EQ(pdx::passwordChecksum("123"), 0x0A25E09Au);
    EXPECT_EQ(pdx::passwordChecksum(""), 0u);
    // Letter case counts, and so does an added character.
    EXPECT_NE(pdx::passwordChecksum("abc"), pdx::passwordChecksum("ABC"));
    EXPECT_NE(pdx::passwordChecksum("123"), pdx::passwordChecksum("1234"));
    EXPECT_NE(pdx::passwordChecksum(std::string(300, 'x')), 0u);
}

// A BCD value from its sign, decimals and the 32 digit nibbles as hex text.
std::vector<std::uint8_t> bcdValue(bool positive, int decimals, const std::string& nibbles)
{
    // The bytes start as zero because the loop merges two nibbles into each with OR. The last
    // digit, i = 31, goes into v[16].
    std::vector<std::uint8_t> v(pdx::kBcdBytes);
    // The count of decimals shares the byte with the two flag bits: 2 decimals give 0xC2 when
    // positive and 0x42 when negative. The damaged case's 33 (0x21) still fits below the flags,
    // giving 0xE1.
    v[0] = static_cast<std::uint8_t>((positive ? 0x80 : 0) | 0x40 | decimals);
    for (std::size_t i = 0; i < 32; ++i) {
        int n = std::stoi(nibbles.substr(i, 1), nullptr, 16);
        // Negative values hold each digit's complement to 15, leading zeros too: the final 23 of
        // -1.23 becomes the byte 0xDC.
        if (!positive)
            n = 15 - n;
        v[1 + i / 2] = static_cast<std::uint8_t>(v[1 + i / 2] | (i % 2 ? n : n << 4));
    }
    return v;
}

// The nibbles are written before any complement, so one string serves both signs.
struct BcdCase {
    bool positive;
    int decimals;
    const char* nibbles; // 32 hex digits
    const char* text;    // nullptr: damaged
};

// Expected texts carry at most 15 significant digits: 999999999999999.99 rounds up to
// 1000000000000000, and 0.1229999999999998 to 0.123. Letters past those digits are tolerated, as
// in the entries with a space, but 1A3 and 12F are damaged. A negative zero loses its sign.
const BcdCase kBcd[] = {
    {.positive = true,
     .decimals = 2,
     .nibbles = "00000000000000000000000000000123",
     .text = "1.23"},
    {.positive = false,
     .decimals = 2,
     .nibbles = "00000000000000000000000000000123",
     .text = "-1.23"},
    {.positive = true,
     .decimals = 2,
     .nibbles = "00000000000000000000000000000000",
     .text = "0.00"},
    {.positive = false,
     .decimals = 2,
     .nibbles = "00000000000000000000000000000000",
     .text = "0.00"},
    {.positive = true, .decimals = 0, .nibbles = "00000000000000000000000000000001", .text = "1"},
    {.positive = true, .decimals = 0, .nibbles = "00000000000000000000000000000000", .text = "0"},
    {.positive = true,
     .decimals = 6,
     .nibbles = "00000000000000000000000040000000",
     .text = "40.000000"},
    {.positive = true,
     .decimals = 32,
     .nibbles = "1229999999999998 0b00e00000bf4a",
     .text = "0.123"},
    {.positive = false,
     .decimals = 32,
     .nibbles = "99989999999999998 0b00e00000bf4",
     .text = "-0.9999"},
    {.positive = true,
     .decimals = 2,
     .nibbles = "00000000000000099999999999999999",
     .text = "1000000000000000"},
    {.positive = true,
     .decimals = 0,
     .nibbles = "00000000000000000000000001234567",
     .text = "1234567"},
    {.positive = true,
     .decimals = 0,
     .nibbles = "12345678901234567890123456789012",
     .text = "12345678901234600000000000000000"},
    {.positive = true,
     .decimals = 32,
     .nibbles = "00000000000000000000000000000001",
     .text = "0.00000000000000000000000000000001"},
    {.positive = true,
     .decimals = 2,
     .nibbles = "000000000000000000000000000001A3",
     .text = nullptr},
    {.positive = true,
     .decimals = 32,
     .nibbles = "12F00000000000000000000000000000",
     .text = nullptr},
    {.positive = true,
     .decimals = 33,
     .nibbles = "00000000000000000000000000000001",
     .text = nullptr},
};

TEST(Bcd, Decoding)
{
    for (const BcdCase& c : kBcd) {
        std::string nibbles = c.nibbles;
        // The space is there for reading only; std::stoi would throw on it. The entries that have
        // one then fall short of 32 digits, so zeros fill the end.
        std::erase(nibbles, ' ');
        nibbles.resize(32, '0');
        SCOPED_TRACE(nibbles);
        std::string text;
        const bool ok = pdx::decodeBcd(bcdValue(c.positive, c.decimals, nibbles).data(), text);
        // A null text must not reach the comparison below, so the damaged cases end here.
        if (!c.text) {
            EXPECT_FALSE(ok) << text;
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_EQ(text, c.text);
    }
}

} // namespace
