// A protected table's bytes decrypted through a gather table, or from only the chunks a range
// lies in, read as the key stream decrypts them, and a big protected table read that way, or many
// of its records fetched, reads like the same table unprotected.

#include "paradox/Cipher.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "paradox_writer/Writer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(CipherGather, EachBytesSourceDecryptsAsTheStreamDoes)
{
    struct Case {
        std::uint32_t key, blockNumber;
        std::size_t blockSize; // one with a plain tail shorter than a chunk
    };
    const Case cases[] = {{0x1234abcd, 1, 2048},
                          {0x1234abcd, 256, 4096},
                          {0xfffffffe, 77, 4096 + 100},
                          {0x00000001, 300, 32768}};
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.blockNumber) + " of " +
                     std::to_string(c.blockSize) + " bytes");
        std::vector<std::uint8_t> block(c.blockSize);
        for (std::uint8_t& b : block)
            b = static_cast<std::uint8_t>(rng());
        const pdx::BlockKeyStream stream(c.key, c.blockNumber);
        std::vector<std::uint8_t> plain(c.blockSize);
        stream.decrypt(block.data(), c.blockSize, 0, c.blockSize, plain.data());
        for (std::size_t p = 0; p < c.blockSize; ++p) {
            const auto source = stream.source(c.blockSize, p);
            ASSERT_LT(source.from, c.blockSize) << p;
            ASSERT_EQ(block[source.from] ^ source.key, plain[p]) << p;
        }
        // A range decrypted from a copy of only the chunks it lies in (and the plain tail).
        for (std::size_t from = 0; from < c.blockSize; from += 97) {
            const std::size_t count = std::min<std::size_t>(1 + from % 300, c.blockSize - from);
            const std::size_t firstByte = from / 256 * 256;
            const std::size_t end = std::min(c.blockSize, (from + count + 255) / 256 * 256);
            const std::vector<std::uint8_t> part(block.begin() + firstByte, block.begin() + end);
            std::vector<std::uint8_t> out(count);
            stream.decrypt(part.data(), c.blockSize, from, count, out.data(), firstByte);
            ASSERT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + from)) << from;
        }
    }
}

const char* pathName(pdx::BlockKeyStream::Path path)
{
    switch (path) {
    case pdx::BlockKeyStream::Path::Scalar:
        return "scalar";
    case pdx::BlockKeyStream::Path::Vbmi:
        return "AVX-512 VBMI";
    }
    return "?";
}

std::vector<std::uint8_t> randomBytes(std::mt19937& rng, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

TEST(CipherGather, EveryPathDecryptsAsTheWholeBlockDecryptionDoes)
{
    using Path = pdx::BlockKeyStream::Path;
    const std::vector<Path>& paths = pdx::BlockKeyStream::paths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), Path::Scalar);
    if (std::find(paths.begin(), paths.end(), Path::Vbmi) == paths.end())
        std::printf("this processor has no %s: that path is not tested\n", pathName(Path::Vbmi));
    std::mt19937 rng(5);
    std::vector<std::uint8_t> out(256);
    // The permutation depends on the block number's low byte, the rotation of the key table on
    // the chunk number, the mask on both key bytes: every block number (past 256 as well) with
    // every chunk of a 64 KiB block, the key's two bytes each through all their values.
    const std::size_t bigBlock = 256 * 256;
    const std::vector<std::uint8_t> block = randomBytes(rng, bigBlock);
    for (std::uint32_t n = 0; n < 256; ++n) {
        const std::uint32_t blockNumber = n + 256 * (n % 3);
        const std::uint32_t key = (rng() & 0xFFFF0000u) | (((n * 7 + 3) & 0xFF) << 8) | n;
        std::vector<std::uint8_t> plain = block;
        pdx::decryptBlock(plain.data(), bigBlock, key, blockNumber);
        const pdx::BlockKeyStream stream(key, blockNumber);
        for (const Path p : paths)
            for (std::size_t c = 0; c < 256; ++c) {
                stream.decryptInChunk(block.data() + 256 * c, c, 0, 256, out.data(), p);
                ASSERT_TRUE(std::equal(out.begin(), out.end(), plain.begin() + 256 * c))
                    << pathName(p) << ", block " << blockNumber << ", chunk " << c;
            }
    }
    // Every start and length in a chunk, from a copy of that chunk alone.
    for (const std::uint32_t blockNumber : {1u, 200u}) {
        const std::uint32_t key = 0x9e3779b9u * blockNumber;
        const std::size_t c = blockNumber % 256;
        std::vector<std::uint8_t> plain = block;
        pdx::decryptBlock(plain.data(), bigBlock, key, blockNumber);
        const std::vector<std::uint8_t> chunk(block.begin() + 256 * c,
                                              block.begin() + 256 * (c + 1));
        const pdx::BlockKeyStream stream(key, blockNumber);
        for (const Path p : paths)
            for (std::size_t from = 0; from < 256; ++from)
                for (std::size_t count = 0; from + count <= 256; ++count) {
                    std::fill(out.begin(), out.end(), 0x5a);
                    stream.decryptInChunk(chunk.data(), c, from, count, out.data(), p);
                    ASSERT_TRUE(std::equal(out.begin(), out.begin() + count,
                                           plain.begin() + 256 * c + from))
                        << pathName(p) << ", from " << from << ", " << count << " bytes";
                    ASSERT_TRUE(std::all_of(out.begin() + count, out.end(),
                                            [](std::uint8_t b) { return b == 0x5a; }))
                        << pathName(p) << " wrote past the range: from " << from << ", " << count
                        << " bytes";
                }
    }
    // And ranges of a block across chunks, into its plain tail, each from a copy of only the
    // chunks it lies in, on whichever path the stream takes for each part.
    const std::size_t blockSize = 4096 + 100;
    const std::vector<std::uint8_t> small(block.begin(), block.begin() + blockSize);
    const std::uint32_t key = 0x00c0ffee;
    std::vector<std::uint8_t> plain = small;
    pdx::decryptBlock(plain.data(), blockSize, key, 7);
    const pdx::BlockKeyStream stream(key, 7);
    for (std::size_t from = 0; from < blockSize; ++from)
        for (const std::size_t want : {1, 2, 7, 8, 16, 31, 47, 48, 64, 65, 200, 256, 257, 700}) {
            const std::size_t count = std::min(want, blockSize - from);
            const std::size_t firstByte = std::min(from / 256 * 256, std::size_t{4096});
            const std::size_t end = std::min(blockSize, (from + count + 255) / 256 * 256);
            const std::vector<std::uint8_t> part(small.begin() + firstByte, small.begin() + end);
            std::vector<std::uint8_t> got(count);
            stream.decrypt(part.data(), blockSize, from, count, got.data(), firstByte);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + from))
                << "from " << from << ", " << count << " bytes";
        }
}

void writeTable(const std::filesystem::path& path, const std::string& password, std::size_t records,
                int blockSizeKiB = 16)
{
    pdx::WriterOptions options;
    options.password = password;
    options.blockSizeKiB = blockSizeKiB;
    pdx::TableWriter w({{"Recno", pdx::FieldType::Alpha, 21},
                        {"Summary", pdx::FieldType::Alpha, 200},
                        {"EventDate", pdx::FieldType::Date, 4},
                        {"Count", pdx::FieldType::Long, 4}},
                       options);
    for (std::size_t i = 0; i < records; ++i)
        w.addRecord({"R" + std::to_string(i), std::string(i % 200, char('a' + i % 26)),
                     static_cast<std::int32_t>(730000 + i % 3000), static_cast<std::int32_t>(i)});
    w.write(path.string());
}

TEST(CipherGather, ABigProtectedTableReadsLikeTheUnprotectedOne)
{
    const testsupport::TempDir dir;
    const std::size_t records = 40'000; // past the size read through gather tables
    pdx::OpenOptions options;
    options.passwords = {"evt123"};
    options.quietInterval = {};
    // Fields held apart and side by side, so that the gathered ranges are not one run; asked
    // for in the record's order and out of it; a field longer than a piece of a chunk, which
    // most records have across a chunk's end. With 16 KiB blocks the long field's bytes are
    // too many for a gather table (each record is decrypted on its own), with 4 KiB not.
    const std::vector<std::vector<std::string>> fieldSets = {
        {"Recno", "EventDate", "Count"}, {"Count", "Summary", "Recno"}, {"Summary"}};
    for (const int blockSizeKiB : {16, 4}) {
        const std::string kiB = std::to_string(blockSizeKiB);
        writeTable(dir / ("PLAIN" + kiB + ".DB"), "", records, blockSizeKiB);
        writeTable(dir / ("SECRET" + kiB + ".DB"), "evt123", records, blockSizeKiB);
        ASSERT_GT(std::filesystem::file_size(dir / ("SECRET" + kiB + ".DB")), 8u * 1024 * 1024);
    }
    // Where the processor takes the held bytes in pieces, the gather tables of the others too.
    const std::vector<pdx::BlockKeyStream::Path>& paths = pdx::BlockKeyStream::paths();
    const bool hasPieces =
        std::find(paths.begin(), paths.end(), pdx::BlockKeyStream::Path::Vbmi) != paths.end();
    if (!hasPieces)
        std::printf("this processor has no %s: the held bytes' pieces are not tested\n",
                    pathName(pdx::BlockKeyStream::Path::Vbmi));
    struct Restore {
        ~Restore() { pdx::detail::takeHeldBytesInPieces(true); }
    } restore;
    for (const bool pieces : {true, false})
        for (const int blockSizeKiB : {16, 4})
            for (const std::vector<std::string>& fields : fieldSets) {
                if (pieces && !hasPieces)
                    continue;
                pdx::detail::takeHeldBytesInPieces(pieces);
                const std::string kiB = std::to_string(blockSizeKiB);
                SCOPED_TRACE(kiB + " KiB blocks, " + fields.front() + " and " +
                             std::to_string(fields.size() - 1) + " more" +
                             (pieces ? ", in pieces" : ", through gather tables"));
                const pdx::Reading plain =
                    pdx::Reading::open((dir / ("PLAIN" + kiB + ".DB")).string(), fields, options);
                const pdx::Reading secret =
                    pdx::Reading::open((dir / ("SECRET" + kiB + ".DB")).string(), fields, options);
                ASSERT_EQ(secret.recordCount(), records);
                ASSERT_EQ(plain.recordCount(), records);
                for (std::size_t r = 0; r < records; ++r)
                    for (int f = 0; f < 4; ++f) {
                        if (!plain.holds(f))
                            continue;
                        ASSERT_TRUE(secret.holds(f));
                        ASSERT_EQ(
                            std::memcmp(secret.cell(r, f).data(), plain.cell(r, f).data(),
                                        static_cast<std::size_t>(plain.cell(r, f).field().size)),
                            0)
                            << r << " field " << f;
                    }
                if (plain.holds(0)) {
                    for (std::size_t r = 0; r < records; r += 997)
                        ASSERT_EQ(secret.cell(r, 0).alpha(), "R" + std::to_string(r));
                }
                if (plain.holds(3)) {
                    for (std::size_t r = 0; r < records; ++r)
                        ASSERT_EQ(secret.cell(r, 3).integer(), static_cast<std::int32_t>(r)) << r;
                }
            }
}

TEST(CipherGather, ManyRecordsFetchedFromABigProtectedTableAreTheUnprotectedOnes)
{
    const testsupport::TempDir dir;
    const std::size_t records = 40'000;
    writeTable(dir / "PLAIN.DB", "", records);
    writeTable(dir / "SECRET.DB", "evt123", records);
    pdx::OpenOptions options;
    options.passwords = {"evt123"};
    options.quietInterval = {};
    const std::vector<std::string> heldFields = {"Recno"};
    const pdx::Reading plain = pdx::Reading::open((dir / "PLAIN.DB").string(), heldFields, options);
    const pdx::Reading secret =
        pdx::Reading::open((dir / "SECRET.DB").string(), heldFields, options);
    // The rows in no order and some twice, enough to be read by several threads or few, or so
    // few that most are read on their own, a record's chunks without the rest of its block;
    // fields apart and side by side, or all of them.
    std::vector<std::size_t> many(30'000);
    std::mt19937 rng(11);
    for (std::size_t& r : many)
        r = rng() % records;
    const std::vector<std::size_t> few(many.begin(), many.begin() + 500);
    std::vector<std::size_t> far(many.begin(), many.begin() + 60);
    far.push_back(far.front()); // a record read twice in one fetch
    far.push_back(records - 1); // the last record of the file
    far.push_back(0);           // and the first, after it
    struct Case {
        const char* name;
        const std::vector<std::size_t>& rows;
        std::vector<int> fields;
    };
    const Case cases[] = {
        {"many rows, key, date and count", many, {0, 2, 3}},
        {"many rows, date and count", many, {3, 2}},
        {"many rows, every field", many, {}},
        {"few rows, key, date and count", few, {0, 2, 3}},
        {"few rows, every field", few, {}},
        {"rows far apart, the date alone", far, {2}},
        {"rows far apart, summary and count", far, {1, 3}},
        {"rows far apart, every field", far, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pdx::Records a = secret.fetch(c.rows, c.fields);
        const pdx::Records b = plain.fetch(c.rows, c.fields);
        ASSERT_EQ(a.size(), c.rows.size());
        std::vector<int> fields = c.fields;
        if (fields.empty())
            fields = {0, 1, 2, 3};
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            for (const int f : fields) {
                ASSERT_TRUE(a.holds(f));
                const pdx::Cell x = a.cell(i, f), y = b.cell(i, f);
                ASSERT_EQ(x.isNull(), y.isNull()) << i << " field " << f;
                if (f == 0) {
                    ASSERT_EQ(x.alpha(), "R" + std::to_string(c.rows[i])) << i;
                }
                if (f <= 1)
                    ASSERT_EQ(x.alpha(), y.alpha()) << i << " field " << f;
                else if (f == 2)
                    ASSERT_EQ(x.date(), y.date()) << i;
                else
                    ASSERT_EQ(x.integer(), static_cast<std::int32_t>(c.rows[i])) << i;
            }
        }
    }
}

} // namespace
