// The known contents of real tables written by the host's engine, written again by our
// writer: the header fields that readers rely on, every data block and the memo file's used
// bytes must come out as the engine wrote them (encrypted bytes included).

#include "paradox/Cipher.h"
#include "paradox_writer/Writer.h"

#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pdx;
using enginetest::le16;
using enginetest::le32;
using enginetest::readFile;
using enginetest::TempDir;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<Value>>;
namespace fs = std::filesystem;

// A half-open span of file offsets: `to` is the first byte past it, and its size is to - from.
struct Range {
    std::size_t from;
    std::size_t to;
};

// One original table with all that is needed to write it again. Fields and options must repeat the
// original's, since the header check compares what they lead to.
struct OriginalCase {
    const char* file; // under the fixtures' paradox folder
    std::vector<WriterField> fields;
    WriterOptions options;
    // A function rather than a list, because some rows are cut out of the original memo files. The
    // case list is built before any test runs, so reading files there would fail where the
    // fixtures are absent; the test calls this after its skip check.
    std::function<Rows(const fs::path& fixtures)> rows;
    // Offsets apply to the decrypted file. An empty list means that no memo file is compared.
    std::vector<Range> memoRanges; // bytes of the .MB that the engine's file defines
};

// Failure messages name the table instead of dumping the case's bytes.
void PrintTo(const OriginalCase& c, std::ostream* os)
{
    *os << c.file;
}

// Options for the originals, all with 2 KiB blocks. An original with another block size would fail
// the header check at offset 0x05.
WriterOptions options(int version, int codePage, int keyFields = 0, std::string password = {})
{
    WriterOptions o;
    o.version = version;
    o.blockSizeKiB = 2;
    o.codePage = codePage;
    o.keyFields = keyFields;
    o.password = std::move(password);
    return o;
}

// Wraps rows known in advance in the signature that OriginalCase needs; the folder is ignored. The
// lambda keeps its own copy, so it outlives the argument.
std::function<Rows(const fs::path&)> fixed(Rows rows)
{
    return [rows](const fs::path&) { return rows; };
}

// Copies a span of bytes into a string, which serves both as a memo value and as something to
// compare. Nothing is checked here: the caller must keep at + size within the bytes.
std::string slice(const Bytes& bytes, std::size_t at, std::size_t size)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(at + size)};
}

// Takes the bytes by value and decrypts that copy, so the caller still has the stored form for the
// chunk comparison. Key 0 stands for a table without encryption and returns the bytes unchanged.
Bytes decryptedMemo(Bytes mb, std::uint32_t key)
{
    if (key != 0)
        decryptMemoFile(mb.data(), mb.size(), key);
    return mb;
}

// Finds the key in a table header. The word at 0x25 is the key itself unless it is 0xFF00FF00,
// which says that the key is in the second word at 0x5C.
std::uint32_t tableKey(const Bytes& db)
{
    const std::uint32_t word = le32(db, 0x25);
    return word == 0xFF00FF00 ? le32(db, 0x5C) : word;
}

// The first memo of memo.db: ten times 11 characters and a newline make 111 a line, and five lines
// make 555 bytes. The second memo range of that case ends with this 555, so the two must change
// together.
std::string memoText()
{
    std::string line;
    for (int i = 0; i < 10; ++i)
        line += "01234567890";
    line += "\n";
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += line;
    return text;
}

// A real 0 therefore cannot be written through integers(); such a row needs fixed() with explicit
// values.
const std::int32_t kNoValue = 0; // marks NULL in the integer rows below

// Builds rows for tables whose fields all take 32-bit integers, so that dates, times and counters
// can be listed as plain numbers.
Rows integers(std::initializer_list<std::initializer_list<std::int32_t>> rows)
{
    Rows out;
    for (const auto& row : rows) {
        std::vector<Value>& values = out.emplace_back();
        for (std::int32_t v : row) {
            if (v == kNoValue)
                values.emplace_back(Null{});
            else
                values.emplace_back(v);
        }
    }
    return out;
}

// Dates count days with 1 January of year 1 as day 1, so 736695 is 1 January 2018. Times count
// milliseconds from midnight: 37800000 is 10:30. A timestamp joins both as a double:
// 63716202001000 is 737456 days of 86400000 ms plus 3601000 ms, or 1:00:01 on that day.
std::vector<OriginalCase> cases()
{
    using T = FieldType;
    return {
        {.file = "pdxdriver-fields/date35.db",
         .fields = {{"DATE", T::Date}},
         .options = options(4, 0),
         .rows = fixed(integers({{736695}, {736726}, {736696}})),
         .memoRanges = {}},
        {.file = "pdxdriver-fields/date4.db",
         .fields = {{"DATE", T::Date}},
         .options = options(9, 850),
         .rows = fixed(integers({{736695}, {736726}, {736696}})),
         .memoRanges = {}},
        {.file = "pdxdriver-fields/date5.db",
         .fields = {{"DATE", T::Date}, {"TIME", T::Time}},
         .options = options(11, 850),
         .rows = fixed(integers({{736695, 36000000}, {736726, 37800000}, {736696, 33925000}})),
         .memoRanges = {}},
        {.file = "pdxdriver-fields/time.db",
         .fields = {{"Time", T::Time}},
         .options = options(11, 1252),
         .rows = fixed(integers({{3601000}, {kNoValue}, {10803000}})),
         .memoRanges = {}},
        {.file = "pdxdriver-fields/timestamp.db",
         .fields = {{"Timestamp", T::Timestamp}},
         .options = options(11, 850),
         .rows = fixed({{Null{}}, {63716202001000.0}}),
         .memoRanges = {}},
        {.file = "pdxdriver-fields/logical.db",
         .fields = {{"BOOL", T::Logical}},
         .options = options(11, 1252),
         .rows = fixed({{true}, {false}, {true}, {true}}),
         .memoRanges = {}},
        {.file = "pdxdriver-fields/long.db",
         .fields = {{"Id", T::AutoInc}, {"LONG", T::Long}},
         .options = options(11, 850, 1),
         .rows = fixed(integers({{1, 1}, {2, 2}, {3, kNoValue}})),
         .memoRanges = {}},
        {.file = "pdxdriver-db/DECIMAL.DB",
         .fields = {{"DECIMAL", T::Number, 8}},
         .options = options(12, 1252),
         .rows =
             fixed({{-200.0}, {-20.0}, {-1.0}, {1.0}, {20.0}, {200.0}, {200.36}, {1.37}, {-1.387}}),
         .memoRanges = {}},
        {.file = "pdxdriver-encrypt/encrypted.db",
         .fields = {{"Id", T::AutoInc}, {"Text", T::Alpha, 30}},
         .options = options(11, 850, 0, "123"),
         .rows = fixed({{std::int32_t{1}, std::string("Value 1")},
                        {std::int32_t{2}, std::string("Value 2")},
                        {std::int32_t{3}, std::string("Value 3")},
                        {std::int32_t{4}, std::string("Last one")}}),
         .memoRanges = {}},
        {.file = "pdxdriver-encrypt/encrypted35.db",
         .fields = {{"A", T::Number}, {"B", T::Alpha, 30}},
         .options = options(4, 0, 0, "123"),
         .rows = fixed({{1.0, std::string("Test 1")}, {2.0, std::string("Test2")}}),
         .memoRanges = {}},
        {.file = "pdxdriver-fields/memo.db",
         .fields = {{"Id", T::AutoInc}, {"MEMO", T::Memo, 250}},
         .options = options(11, 850, 1),
         .rows = fixed(
             {{std::int32_t{1}, memoText()}, {std::int32_t{2}, std::string("01234567890\n")}}),
         .memoRanges = // The header block, then the sub-allocated block without its nine unknown
                       // bytes.
         {{0, 0x1003}, {0x100C, 0x1150 + 555}}},
        {.file = "pdxdriver-fields/graphic240.db",
         .fields = {{"Id", T::AutoInc}, {"Graph", T::Graphic, 250}},
         .options = options(11, 850, 1),
         .rows =
             [](const fs::path& dir) {
                 // The picture starts at 0x1011, behind 9 and 8 bytes that are not part of the
                 // value. The writer has to produce those 17 bytes itself, and the range from 0
                 // checks them too.
                 const Bytes mb = readFile(dir / "pdxdriver-fields/graphic240.mb");
                 return Rows{{std::int32_t{1}, slice(mb, 0x1011, 20078)}};
             },
         .memoRanges = {{0, 0x1000 + 9 + 8 + 20078}}},
        {.file = "pdxdriver-encrypt/encryptedmemo.db",
         .fields = {{"TEXT", T::Memo, 250}},
         .options = options(9, 1252, 0, "123"),
         .rows =
             [](const fs::path& dir) {
                 // The writer takes plain values and encrypts them itself, so the stored memos
                 // must be decrypted before they can serve as rows.
                 const Bytes mb = decryptedMemo(
                     readFile(dir / "pdxdriver-encrypt/encryptedmemo.mb"), 0x0A25E09A);
                 // Both memos start 9 bytes into their blocks, at 0x1000 and 0xF000. The first
                 // ends at offset 59960 and the second block starts at 61440; the 1480 bytes
                 // between them are in no range.
                 return Rows{{slice(mb, 0x1009, 55855)}, {slice(mb, 0xF009, 494832)}};
             },
         .memoRanges = {{0, 0x1000 + 9 + 55855}, {0xF000, 0xF000 + 9 + 494832}}},
    };
}

// Swaps the last two letters and keeps their case, as "memo.db" to "memo.mb" or "X.DB" to "X.MB",
// because file names may be case-sensitive. The path must end in a two-letter extension.
std::string memoPathOf(const std::string& db)
{
    std::string mb = db;
    const bool lower = mb.back() == 'b';
    mb.replace(mb.size() - 2, 2, lower ? "mb" : "MB");
    return mb;
}

// Compares chosen parts of the header, so that a difference in bytes outside them is accepted.
// Offsets are worked out from the original alone and applied to both files.
void expectSameHeader(const Bytes& ours, const Bytes& theirs, std::size_t fieldCount)
{
    struct Item {
        std::size_t at;
        std::size_t size;
        const char* what;
    };
    std::vector<Item> items{
        {0x00, 2, "record size"},    {0x02, 2, "header size"},  {0x04, 1, "file type"},
        {0x05, 1, "block size"},     {0x06, 4, "record count"}, {0x0A, 2, "blocks in use"},
        {0x0C, 2, "blocks in file"}, {0x0E, 2, "first block"},  {0x10, 2, "last block"},
        {0x21, 2, "field count"},    {0x23, 2, "key fields"},   {0x25, 4, "encryption word"},
        {0x39, 1, "version"}};
    const int version = theirs.at(0x39);
    // Older headers have their field descriptors from 0x58 on, so offsets such as 0x5C and 0x6A
    // would hit field data there.
    if (version >= 5) {
        const std::vector<Item> data{{0x49, 4, "auto-increment"},
                                     {0x5C, 4, "second encryption word"},
                                     {0x6A, 2, "code page"}};
        items.insert(items.end(), data.begin(), data.end());
    }
    for (const Item& item : items)
        EXPECT_EQ(slice(ours, item.at, item.size), slice(theirs, item.at, item.size)) << item.what;

    // Descriptors, then (past the pointers and the table name, which differ) the field names
    // and in 4.x+ the field numbers.
    const std::size_t descriptors = version >= 5 ? 0x78 : 0x58;
    // Two bytes a field.
    EXPECT_EQ(slice(ours, descriptors, 2 * fieldCount), slice(theirs, descriptors, 2 * fieldCount))
        << "field descriptors";
    // Skips 2 bytes of descriptor and 4 of pointer for each field, one more 4-byte pointer, and
    // the table name's fixed space. For date5.db, with two fields and version 11, that is 120 + 12
    // + 4 + 79 = 215.
    const std::size_t names =
        descriptors + 6 * fieldCount + 4 + static_cast<std::size_t>(version == 12 ? 261 : 79);
    // Names vary in length, so the end is found by stepping past one NUL per field. In date5.db
    // "DATE" and "TIME" take 5 bytes each, moving the end from 215 to 225; the field numbers then
    // add 4.
    std::size_t end = names;
    for (std::size_t f = 0; f < fieldCount; ++f)
        end = static_cast<std::size_t>(
                  std::find(theirs.begin() + static_cast<std::ptrdiff_t>(end), theirs.end(), 0) -
                  theirs.begin()) +
              1;
    if (version >= 5)
        end += 2 * fieldCount;
    EXPECT_EQ(slice(ours, names, end - names), slice(theirs, names, end - names))
        << "field names and numbers";
}

class WriterOriginal : public ::testing::TestWithParam<OriginalCase> {};

// Writes the case's rows under the original's file name, then compares header parts, data blocks
// and, if there are ranges, the memo file. The order matters: sizes are asserted before bytes are
// compared.
TEST_P(WriterOriginal, WritesWhatTheHostEngineWrote)
{
    if (!enginetest::haveFixtures())
        GTEST_SKIP() << "VANTREL_SHARED_DIR has no fixtures/paradox";
    const fs::path fixtures = enginetest::fixturesDir();
    const OriginalCase& c = GetParam();
    SCOPED_TRACE(c.file);
    const fs::path original = fixtures / c.file;

    TableWriter writer(c.fields, c.options);
    for (const std::vector<Value>& row : c.rows(fixtures))
        writer.addRecord(row);
    TempDir dir;
    // Keeping the name also keeps the case of its extension, from which memoPathOf derives the
    // memo file's name.
    const std::string path = dir.file(original.filename().string());
    writer.write(path);

    const Bytes ours = readFile(path);
    const Bytes theirs = readFile(original);
    expectSameHeader(ours, theirs, c.fields.size());
    const std::size_t headerSize = le16(theirs, 0x02);
    // std::equal below walks the original by the length of our file, so unequal sizes would take
    // it past the end.
    ASSERT_EQ(ours.size(), theirs.size());
    // Data blocks are compared as stored, without decryption, so the cipher has to match as well.
    EXPECT_TRUE(std::equal(ours.begin() + static_cast<std::ptrdiff_t>(headerSize), ours.end(),
                           theirs.begin() + static_cast<std::ptrdiff_t>(headerSize)))
        << "data blocks differ";

    if (c.memoRanges.empty())
        return;
    const Bytes ourMemo = readFile(memoPathOf(path));
    const Bytes theirMemo = readFile(memoPathOf(original.string()));
    ASSERT_EQ(ourMemo.size(), theirMemo.size());
    // One key serves both files; the header check has already compared the words it comes from.
    const std::uint32_t key = tableKey(theirs);
    const Bytes ourPlain = decryptedMemo(ourMemo, key);
    const Bytes theirPlain = decryptedMemo(theirMemo, key);
    for (const Range& r : c.memoRanges) {
        // Decrypted bytes are compared first because a range may start or end inside an encrypted
        // chunk.
        EXPECT_EQ(slice(ourPlain, r.from, r.to - r.from), slice(theirPlain, r.from, r.to - r.from))
            << "memo bytes " << r.from << ".." << r.to;
        // Each encrypted 256-byte chunk depends on its own plain bytes only, so the chunks
        // that lie inside a defined range must match as stored, too.
        if (key == 0)
            continue;
        // Rounds the start up to a chunk boundary and stops at the last whole chunk. The range
        // from 0 to 59960 gives 234 chunks, up to 59904; its last 56 bytes are compared in
        // decrypted form only.
        for (std::size_t at = (r.from + 255) / 256 * 256; at + 256 <= r.to; at += 256)
            ASSERT_EQ(slice(ourMemo, at, 256), slice(theirMemo, at, 256))
                << "encrypted memo chunk at " << at;
    }
}

// Test names may hold only letters, digits and underscores, so "date35.db" becomes "date35_db".
// The folder is dropped, which means that file names must differ across folders, as names in a
// suite must be unique.
std::string caseName(const ::testing::TestParamInfo<OriginalCase>& param)
{
    std::string name = fs::path(param.param.file).filename().string();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(HostTables, WriterOriginal, ::testing::ValuesIn(cases()), caseName);

} // namespace
