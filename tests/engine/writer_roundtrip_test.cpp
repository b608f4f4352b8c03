// Writer to reader: every type, NULLs, memo values in the leader, in sub-allocated and in
// single blocks of the .MB, and password-protected tables.

#include "paradox/Table.h"
#include "paradox_writer/Writer.h"

#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pdx;
using enginetest::TempDir;

// The reader's text for a BCD value: no leading zeros, no trailing fraction zeros.
std::string canonicalDecimal(std::string text)
{
    // The sign is set aside first so that the zero stripping below sees digits only. Both the
    // reader's text and the written one pass through here, so "-50.10" and "-50.1" compare as
    // equal.
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.erase(0, 1);
    const std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    // When the fraction is empty or all zeros the search returns npos, and adding 1 wraps it to 0,
    // so the whole fraction goes. For "250" the result is position 2, which leaves "25".
    fraction.erase(std::min(fraction.find_last_not_of('0') + 1, fraction.size()));
    if (whole.empty())
        whole = "0";
    // By now zero has no digits left but "0", and its minus sign is dropped, so "-0.00" becomes
    // "0".
    if (whole == "0" && fraction.empty())
        negative = false;
    return (negative ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

std::string bytesOf(std::size_t size, unsigned seed)
{
    // Makes bytes that look random but depend only on size and seed, so a test can compute the
    // expected value again instead of keeping it. Zero bytes may occur anywhere in them.
    std::string out(size, '\0');
    unsigned state = seed * 2654435761U + 1;
    for (char& c : out) {
        // The unsigned arithmetic wraps on purpose, which is well defined. The byte is taken from
        // the top because the low bits of such a generator repeat after a few steps.
        state = state * 1103515245U + 12345U;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

// Reads every field of every record through the reader and compares it with what was written.
void expectSameTable(const Table& table, const std::vector<WriterField>& fields,
                     const std::vector<std::vector<Value>>& rows)
{
    // An ASSERT here leaves just this helper, and the calling test carries on. It stops the loops
    // below from indexing past a shorter field list or table.
    ASSERT_EQ(table.fields().size(), fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f) {
        EXPECT_EQ(table.fields()[f].name, fields[f].name);
        EXPECT_EQ(table.fields()[f].type, fields[f].type);
    }
    ASSERT_EQ(table.recordCount(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t f = 0; f < fields.size(); ++f) {
            SCOPED_TRACE("record " + std::to_string(r) + " field " + fields[f].name);
            const int c = static_cast<int>(f);
            const Value& v = rows[r][f];
            // These five types share the default case of the switch below, where this flag proves
            // that no other type fell through to it.
            const bool blob =
                fields[f].type == FieldType::Memo || fields[f].type == FieldType::FmtMemo ||
                fields[f].type == FieldType::Blob || fields[f].type == FieldType::Ole ||
                fields[f].type == FieldType::Graphic;
            // An empty string is expected back as NULL, since the table does not tell the two
            // apart. Bytes is the exception: its value is filled up to the field's width instead.
            const bool null =
                std::holds_alternative<Null>(v) ||
                (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty() &&
                 fields[f].type != FieldType::Bytes);
            ASSERT_EQ(table.isNull(r, c), null);
            if (null)
                continue;
            switch (fields[f].type) {
            case FieldType::Alpha:
                EXPECT_EQ(table.alpha(r, c), std::get<std::string>(v));
                break;
            case FieldType::Bytes: {
                std::string padded = std::get<std::string>(v);
                // The width is the declared size, so a 2-byte value in a 6-byte field is expected
                // with four zeros behind it.
                padded.resize(static_cast<std::size_t>(fields[f].size), '\0');
                EXPECT_EQ(table.bytes(r, c), padded);
                break;
            }
            case FieldType::Short:
            case FieldType::Long:
            case FieldType::AutoInc:
                EXPECT_EQ(table.integer(r, c), std::get<std::int32_t>(v));
                break;
            case FieldType::Date:
                EXPECT_EQ(table.date(r, c), std::get<std::int32_t>(v));
                break;
            case FieldType::Time:
                EXPECT_EQ(table.timeMs(r, c), std::get<std::int32_t>(v));
                break;
            case FieldType::Number:
            case FieldType::Currency:
                // Compares the bits, so that a lost sign of zero or a rounded last digit shows up.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(table.number(r, c)),
                          std::bit_cast<std::uint64_t>(std::get<double>(v)));
                break;
            case FieldType::Timestamp:
                EXPECT_EQ(table.timestampMs(r, c), std::get<double>(v));
                break;
            case FieldType::Logical:
                EXPECT_EQ(table.logical(r, c), std::get<bool>(v));
                break;
            case FieldType::Bcd:
                // Both sides are brought to one form, because the written text may have trailing
                // zeros that the reader's need not have.
                EXPECT_EQ(canonicalDecimal(table.bcd(r, c)),
                          canonicalDecimal(std::get<std::string>(v)));
                break;
            default:
                ASSERT_TRUE(blob);
                EXPECT_EQ(table.blob(r, c), std::get<std::string>(v));
            }
        }
    }
}

// One run of the memo test. The code page is not part of it, so these tables use the writer's
// default.
struct MemoLayout {
    const char* name;
    int version;
    int blockSizeKiB;
    const char* password;
};

void PrintTo(const MemoLayout& layout, std::ostream* os)
{
    *os << layout.name;
}

class WriterRoundTrip : public ::testing::TestWithParam<MemoLayout> {};

// Sizes around each boundary: the leader, the sub-allocation limit, one 4 KiB unit.
TEST_P(WriterRoundTrip, ReaderReadsEveryValueAndMemo)
{
    // Builds 200 rows with memo columns of several widths, writes them and reads the table back
    // through our own reader. NULLs are compared here too, unlike in the pxlib test.
    const MemoLayout& layout = GetParam();
    // Ten bytes of a memo column refer to the .MB and the rest is the leader. The widths 60, 10,
    // 11, 20 and 30 thus keep 50, 0, 1, 10 and 20 bytes of a value in the record.
    std::vector<WriterField> fields{{"Memo", FieldType::Memo, 60},
                                    {"Rich", FieldType::FmtMemo, 10},
                                    {"Blob", FieldType::Blob, 11},
                                    {"Ole", FieldType::Ole, 20},
                                    {"Picture", FieldType::Graphic, 30},
                                    {"Name", FieldType::Alpha, 12},
                                    {"Day", FieldType::Date},
                                    {"Small", FieldType::Short},
                                    {"Price", FieldType::Currency},
                                    {"Measure", FieldType::Number}};
    if (layout.version >= 10) {
        const std::vector<WriterField> later{
            {"Count", FieldType::Long},   {"Done", FieldType::Logical},
            {"At", FieldType::Time},      {"Stamp", FieldType::Timestamp},
            {"Id", FieldType::AutoInc},   {"Cents", FieldType::Bcd, 2},
            {"Raw", FieldType::Bytes, 6},
        };
        fields.insert(fields.end(), later.begin(), later.end());
    }
    // The sizes sit on both sides of each limit: 50 and 51 for the widest leader, 2048 and 2049
    // for sub-allocation. A single block has a 9-byte header, so 4087 bytes fill one 4096-byte
    // unit and 4088 need a second.
    const std::vector<std::size_t> memoSizes{0,   1,    10,   11,   20,   50,   51,   60,
                                             100, 2000, 2048, 2049, 4087, 4088, 4096, 70000};
    WriterOptions options;
    options.version = layout.version;
    options.blockSizeKiB = layout.blockSizeKiB;
    options.password = layout.password;
    TableWriter writer(fields, options);
    std::vector<std::vector<Value>> rows;
    // Enough rows to use up the 64 slots of several sub-allocated blocks.
    for (int r = 0; r < 200; ++r) {
        std::vector<Value> row;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const auto i = static_cast<std::size_t>(r) + f;
            // The NULLs run diagonally: field 0 is NULL in row 4, field 1 in row 3. As 9 and the
            // 16 memo sizes share no factor, each memo column still gets every size with a real
            // value.
            const bool null = (r + static_cast<int>(f)) % 9 == 4;
            // Every type in the list above needs a case here. One without it would add nothing,
            // and the later values of the row would slide into the wrong columns.
            switch (fields[f].type) {
            case FieldType::Memo:
            case FieldType::FmtMemo:
            case FieldType::Blob:
            case FieldType::Ole:
            case FieldType::Graphic:
                // The seed differs for every cell, since there are fewer than 31 columns. A value
                // fetched from another row or column therefore does not match by chance of having
                // the same length.
                if (null)
                    row.emplace_back(Null{});
                else
                    row.emplace_back(bytesOf(memoSizes[i % memoSizes.size()],
                                             static_cast<unsigned>(r * 31 + f)));
                break;
            case FieldType::Alpha:
                // Both branches are wrapped in Value because the conditional operator needs one
                // common type.
                row.emplace_back(null ? Value(Null{}) : Value("name " + std::to_string(r)));
                break;
            case FieldType::Bytes:
                // Lengths run from 1 to 6 in a field of 6, so both padded and full values occur.
                row.emplace_back(null ? Value(Null{}) : Value(bytesOf(1 + i % 6, 7)));
                break;
            case FieldType::Date:
            case FieldType::Long:
                row.emplace_back(null ? Value(Null{}) : Value(std::int32_t{730000 - 3 * r}));
                break;
            case FieldType::Short:
                row.emplace_back(null ? Value(Null{}) : Value(std::int32_t{r - 100}));
                break;
            case FieldType::Time:
                // The last row gives 199 * 400000 = 79600000, still below the 86400000
                // milliseconds of a day.
                row.emplace_back(null ? Value(Null{}) : Value(std::int32_t{r * 400000}));
                break;
            case FieldType::AutoInc:
                row.emplace_back(std::int32_t{r + 1});
                break;
            case FieldType::Currency:
            case FieldType::Number:
            case FieldType::Timestamp:
                // Multiples of a quarter have an exact binary form, so no rounding enters the
                // comparison.
                row.emplace_back(null ? Value(Null{}) : Value(r * -2.25 + 0.5));
                break;
            case FieldType::Logical:
                row.emplace_back(null ? Value(Null{}) : Value(r % 2 == 0));
                break;
            case FieldType::Bcd:
                // Adding 10 keeps the fraction at two digits, the number of decimals of the field.
                // Row 0 gives "-50.10", row 50 "0.60" and row 199 "149.29".
                row.emplace_back(
                    null ? Value(Null{})
                         : Value(std::to_string(r - 50) + "." + std::to_string(10 + r % 90)));
                break;
            }
        }
        // The row is handed to the writer before it is moved into the expected rows; the other way
        // round the writer would get an emptied one.
        writer.addRecord(row);
        rows.push_back(std::move(row));
    }
    TempDir dir;
    const std::string path = dir.file("memo.db");
    writer.write(path);
    ASSERT_TRUE(std::filesystem::exists(dir.file("memo.mb")));

    OpenOptions open;
    // The wrong password comes first, so opening a protected table proves that the reader goes on
    // to the next one in the list.
    open.passwords = {"not this one", layout.password};
    const Table table = Table::open(path, open);
    EXPECT_EQ(table.version(), layout.version);
    EXPECT_EQ(table.encrypted(), std::string(layout.password).size() > 0);
    expectSameTable(table, fields, rows);
}

// The version 9 table has the ten basic columns, the other three have seventeen.
const MemoLayout kMemoLayouts[] = {
    {"v4x_1k", 9, 1, ""},
    {"v5_2k_encrypted", 11, 2, "Geheim"},
    {"v7_16k", 12, 16, ""},
    {"v7_4k_encrypted", 12, 4, "evt123"},
};

std::string memoLayoutName(const ::testing::TestParamInfo<MemoLayout>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, WriterRoundTrip, ::testing::ValuesIn(kMemoLayouts),
                         memoLayoutName);

// 3.x tables: no data header, no code page, the short 3.0 header.
TEST(WriterRoundTrip, OldVersionsWithoutDataHeader)
{
    // Five types that the old versions know; the first column is the key, so its values must be
    // unique and ascending.
    const std::vector<WriterField> fields{{"Abv", FieldType::Alpha, 2},
                                          {"Since", FieldType::Date},
                                          {"Rank", FieldType::Short},
                                          {"Area", FieldType::Number},
                                          {"Budget", FieldType::Currency}};
    for (const int version : {3, 4}) {
        SCOPED_TRACE("version " + std::to_string(version));
        WriterOptions options;
        options.version = version;
        options.blockSizeKiB = 1;
        options.keyFields = 1;
        TableWriter writer(fields, options);
        std::vector<std::vector<Value>> rows;
        for (int r = 0; r < 120; ++r) {
            // The key counts in letters: row 0 is "AA", row 27 "BB" and row 119 "EP". That keeps
            // the rows in key order, up to 676 of them.
            rows.push_back(
                {std::string(1, static_cast<char>('A' + r / 26)) + static_cast<char>('A' + r % 26),
                 r % 5 == 0 ? Value(Null{}) : Value(std::int32_t{700000 + r}), std::int32_t{r},
                 r * 1.5, r % 7 == 0 ? Value(Null{}) : Value(-0.25)});
            writer.addRecord(rows.back());
        }
        // Declared inside the loop, so each version writes into an empty directory and cannot read
        // the other's table.
        TempDir dir;
        const std::string path = dir.file("STATES.DB");
        writer.write(path);
        const Table table = Table::open(path);
        EXPECT_EQ(table.version(), version);
        EXPECT_EQ(table.keyFieldCount(), 1);
        expectSameTable(table, fields, rows);
    }
}

// The password guards the table: a wrong one or none fails, and the message keeps it secret.
TEST(WriterRoundTrip, PasswordProtectedTableNeedsItsPassword)
{
    const std::vector<WriterField> fields{{"Text", FieldType::Alpha, 20},
                                          {"Notes", FieldType::Memo, 15}};
    WriterOptions options;
    options.password = "cont456";
    TableWriter writer(fields, options);
    // At 3000 bytes the memo is over the 2048-byte limit and gets a block of its own in the .MB.
    writer.addRecord({std::string("only"), bytesOf(3000, 1)});
    TempDir dir;
    const std::string path = dir.file("CONTACT.DB");
    writer.write(path);

    // No password at all, one that is a letter short, one in the wrong case and an unrelated one.
    // A reader that compared prefixes or ignored case would let one of them in.
    const std::vector<std::vector<std::string>> refused{{}, {"cont45"}, {"CONT456"}, {"evt123"}};
    for (const std::vector<std::string>& passwords : refused) {
        OpenOptions open;
        open.passwords = passwords;
        try {
            (void)Table::open(path, open);
            // Records the failure without leaving the loop, so the remaining passwords are still
            // tried.
            ADD_FAILURE() << "opened with " << passwords.size() << " wrong passwords";
        } catch (const Error& e) {
            // The message is checked as well as the throw, which is why a try block stands here:
            // it must name the table but not show the right password.
            EXPECT_EQ(std::string(e.what()).find("cont456"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("CONTACT.DB"), std::string::npos) << e.what();
        }
    }
    OpenOptions open;
    open.passwords = {"cont456"};
    const Table table = Table::open(path, open);
    // Reading the memo shows that the password opens the .MB too, not just the records.
    EXPECT_EQ(table.blob(0, 1), bytesOf(3000, 1));
}

// Memo values of several open tables read in turns, their memo files alike in layout, and a
// table opened again after it was written anew at the same path: each value from its own file
// as it is now, whichever was read last.
TEST(WriterRoundTrip, MemosOfTablesReadInTurnsAndOpenedAgainStayTheirOwn)
{
    // The sizes depend on the row alone: 40, 340 and so on to 1840 bytes. All are too long for the
    // 1-byte leader and short enough for sub-allocation, so tables written this way have memos of
    // the same lengths in the same order.
    const auto write = [](const std::string& path, const char* password, unsigned seed) {
        WriterOptions options;
        options.password = password;
        TableWriter writer({{"Notes", FieldType::Memo, 11}}, options);
        for (unsigned r = 0; r < 150; ++r)
            writer.addRecord({bytesOf(40 + r % 7 * 300, seed + r)});
        writer.write(path);
    };
    const auto open = [](const std::string& path) {
        OpenOptions options;
        options.passwords = {"first", "second"};
        return Table::open(path, options);
    };
    TempDir dir;
    const std::string a = dir.file("A.DB"), b = dir.file("B.DB"), c = dir.file("C.DB");
    write(a, "first", 1);
    write(b, "second", 1000);
    write(c, "", 2000);
    // The three tables stay open together, and their seeds lie far enough apart that no two
    // records share a seed.
    const Table tables[] = {open(a), open(b), open(c)};
    const unsigned seeds[] = {1, 1000, 2000};
    // The table changes with every read. Anything the reader kept from the previous memo file
    // would give a value of the right length but with the wrong bytes.
    for (unsigned r = 0; r < 150; ++r)
        for (std::size_t t = 0; t < 3; ++t)
            ASSERT_EQ(tables[t].blob(r, 0), bytesOf(40 + r % 7 * 300, seeds[t] + r))
                << "table " << t << " record " << r;

    // Written over while the first table object on that path still exists. Only the seed is new,
    // so a remembered block of the old memo file would show as a mismatch.
    write(a, "first", 5000);
    const Table again = open(a);
    for (unsigned r = 0; r < 150; ++r)
        ASSERT_EQ(again.blob(r, 0), bytesOf(40 + r % 7 * 300, 5000 + r)) << "record " << r;
}

// The .MB takes the .DB's letter case, letter by letter.
TEST(WriterRoundTrip, MemoFileNameFollowsTheTableName)
{
    const std::vector<std::pair<std::string, std::string>> names{
        {"EVENT.DB", "EVENT.MB"}, {"event.db", "event.mb"}, {"Event.Db", "Event.Mb"}};
    for (const auto& [db, mb] : names) {
        // A memo of one byte fits into the 1-byte leader of this column, yet the .MB is expected
        // all the same.
        TableWriter writer({{"Memo", FieldType::Memo, 11}});
        writer.addRecord({std::string("x")});
        // A new directory for each name, so a memo file left by the previous name cannot satisfy
        // the check.
        TempDir dir;
        writer.write(dir.file(db));
        EXPECT_TRUE(std::filesystem::exists(dir.file(mb))) << db;
        EXPECT_EQ(Table::open(dir.file(db)).blob(0, 0), "x");
    }
}

} // namespace
