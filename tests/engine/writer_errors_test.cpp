// What the writer refuses: tables the format cannot hold and values that would not read back
// as given. A refused record leaves the table as it was.

#include "paradox/Table.h"
#include "paradox_writer/Writer.h"

#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace pdx;
using enginetest::TempDir;

// Runs f and turns its outcome into text that the tests search for a fragment. A thrown Error
// gives its message. A normal return gives "no error", which contains none of the expected
// fragments, so a refusal that does not happen fails the search instead of passing unseen. Only
// Error is caught: an exception of another type passes through and fails the test.
template <typename F> std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// Sets the version byte and the block size and leaves the writer's other defaults alone. A case
// passes its own block size where the size is what is tested, or where 2 KiB would bring in a
// second reason to refuse.
WriterOptions version(int v, int blockSizeKiB = 2)
{
    WriterOptions o;
    o.version = v;
    o.blockSizeKiB = blockSizeKiB;
    return o;
}

// One table definition that the constructor must refuse. The type stays an aggregate, since the
// cases name its members in declaration order.
struct TableCase {
    const char* what;
    std::vector<WriterField> fields;
    WriterOptions options;
    // A fragment, not the whole text: the check is a substring search, so wording around it may
    // change but this part may not.
    const char* message;
};

// The constructor alone must refuse these: no record is added and no file is written, so a check
// moved to addRecord or write would make the cases fail.
TEST(WriterErrors, RefusesTablesTheFormatCannotHold)
{
    const WriterField text{"Text", FieldType::Alpha, 10};
    // Used with two fields, so the key count is one more than the table has.
    WriterOptions keyed3 = version(12);
    keyed3.keyFields = 3;
    WriterOptions keyedMemo = version(12);
    keyedMemo.keyFields = 1;
    WriterOptions codePage = version(12);
    // Above 65535, the largest number that the header's two-byte code page can hold.
    codePage.codePage = 70000;
    // Each case should break one rule only, or another refusal could answer first. The 256 fields
    // of 10 bytes make records of 2560 bytes, so that case takes 16 KiB blocks to leave the field
    // count as the sole fault. Four fields of 255 make 1020 bytes, less than 1024, yet they are
    // refused because a block also holds its own header. The name with a NUL is built with an
    // explicit length, as a plain literal would end at "A".
    const std::vector<TableCase> cases{
        {.what = "version too low",
         .fields = {text},
         .options = version(2),
         .message = "version byte 2 is not 3 to 12"},
        {.what = "version too high",
         .fields = {text},
         .options = version(13),
         .message = "version byte 13 is not 3 to 12"},
        {.what = "odd block size",
         .fields = {text},
         .options = version(12, 5),
         .message = "blocks of 5 KiB"},
        {.what = "16 KiB before 7",
         .fields = {text},
         .options = version(11, 16),
         .message = "blocks of 16 KiB"},
        {.what = "no fields",
         .fields = {},
         .options = version(12),
         .message = "1 to 255 fields, not 0"},
        {.what = "too many fields",
         .fields = std::vector<WriterField>(256, text),
         .options = version(12, 16),
         .message = "1 to 255 fields, not 256"},
        {.what = "more keys than fields",
         .fields = {text, text},
         .options = keyed3,
         .message = "3 key fields in a table of 2"},
        {.what = "long in 4.x",
         .fields = {{"N", FieldType::Long}},
         .options = version(9),
         .message = "not in tables of version 9"},
        {.what = "memo in 3.5",
         .fields = {{"M", FieldType::Memo, 20}},
         .options = version(4),
         .message = "not in tables of version 4"},
        {.what = "logical in 3.0",
         .fields = {{"L", FieldType::Logical}},
         .options = version(3),
         .message = "not in tables of version 3"},
        {.what = "alpha of 0",
         .fields = {{"A", FieldType::Alpha, 0}},
         .options = version(12),
         .message = "size 0 out of range"},
        {.what = "alpha of 256",
         .fields = {{"A", FieldType::Alpha, 256}},
         .options = version(12),
         .message = "size 256 out of range"},
        {.what = "memo without pointer",
         .fields = {{"M", FieldType::Memo, 9}},
         .options = version(12),
         .message = "size 9"},
        {.what = "33 decimals",
         .fields = {{"B", FieldType::Bcd, 33}},
         .options = version(12),
         .message = "size 33 out of range"},
        {.what = "unknown type",
         .fields = {{"X", static_cast<FieldType>(0x30), 4}},
         .options = version(12),
         .message = "unknown type"},
        {.what = "memo key",
         .fields = {{"M", FieldType::Memo, 20}},
         .options = keyedMemo,
         .message = "cannot be a key field"},
        {.what = "NUL in a name",
         .fields = {{std::string("A\0B", 3), FieldType::Alpha, 4}},
         .options = version(12),
         .message = "NUL"},
        {.what = "record over the block",
         .fields = {{"A", FieldType::Alpha, 255},
                    {"B", FieldType::Alpha, 255},
                    {"C", FieldType::Alpha, 255},
                    {"D", FieldType::Alpha, 255}},
         .options = version(12, 1),
         .message = "records of 1020 bytes do not fit blocks of 1 KiB"},
        {.what = "code page", .fields = {text}, .options = codePage, .message = "code page 70000"},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The writer lives only inside the lambda, so construction is the one step that can supply
        // the message.
        const std::string message = errorOf([&] { TableWriter writer(c.fields, c.options); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// One value that its field must refuse. It is tried as the second value of a record, behind a
// valid one.
struct ValueCase {
    const char* what;
    WriterField field;
    Value value;
    const char* message;
};

// Refusal has two parts here: the error must say what is wrong and in which field, and the writer
// must stay usable with its earlier records intact.
TEST(WriterErrors, RefusesValuesThatWouldNotReadBack)
{
    // The cases cover a wrong C++ type, a size or range overrun and the NULL patterns. Integers
    // are stored with the sign bit flipped, so the lowest short, -32768, would become all zero
    // bytes, which mean NULL; 32768 is simply one past the top. BCD values are decimal text: the
    // long one has 31 digits before the 2 decimals of its field, 33 in all.
    const std::vector<ValueCase> cases{
        {.what = "alpha too long",
         .field = {"A", FieldType::Alpha, 3},
         .value = std::string("four"),
         .message = "4 bytes do not fit 3"},
        {.what = "bytes too long",
         .field = {"Y", FieldType::Bytes, 2},
         .value = std::string("abc"),
         .message = "3 bytes do not fit 2"},
        {.what = "alpha number",
         .field = {"A", FieldType::Alpha, 3},
         .value = std::int32_t{1},
         .message = "expects text"},
        {.what = "short above",
         .field = {"S", FieldType::Short},
         .value = std::int32_t{32768},
         .message = "32768 out of range"},
        {.what = "short NULL pattern",
         .field = {"S", FieldType::Short},
         .value = std::int32_t{-32768},
         .message = "out of range"},
        {.what = "long NULL pattern",
         .field = {"I", FieldType::Long},
         .value = std::numeric_limits<std::int32_t>::min(),
         .message = "read back as NULL"},
        {.what = "date as text",
         .field = {"D", FieldType::Date},
         .value = std::string("2024-01-01"),
         .message = "expects an integer"},
        {.what = "number as integer",
         .field = {"N", FieldType::Number},
         .value = std::int32_t{5},
         .message = "expects a floating"},
        {.what = "logical as integer",
         .field = {"L", FieldType::Logical},
         .value = std::int32_t{1},
         .message = "expects a truth"},
        {.what = "BCD too many decimals",
         .field = {"B", FieldType::Bcd, 2},
         .value = std::string("1.234"),
         .message = "no decimal"},
        {.what = "BCD too many digits",
         .field = {"B", FieldType::Bcd, 2},
         .value = std::string("1234567890123456789012345678901"),
         .message = "no decimal"},
        {.what = "BCD not a number",
         .field = {"B", FieldType::Bcd, 2},
         .value = std::string("12a"),
         .message = "no decimal"},
        {.what = "BCD exponent",
         .field = {"B", FieldType::Bcd, 2},
         .value = std::string("1e5"),
         .message = "no decimal"},
        {.what = "BCD sign only",
         .field = {"B", FieldType::Bcd, 2},
         .value = std::string("-"),
         .message = "no decimal"},
        {.what = "BCD as double",
         .field = {"B", FieldType::Bcd, 2},
         .value = 1.5,
         .message = "expects decimal text"},
        {.what = "memo as number",
         .field = {"M", FieldType::Memo, 20},
         .value = 1.5,
         .message = "expects text"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A good record before and after the refused one: the table keeps exactly those two.
        const std::vector<WriterField> fields{{"Tag", FieldType::Alpha, 5}, c.field};
        // Version 12 accepts all the field types in the list, so the constructor does not refuse a
        // case before its value is tried.
        TableWriter writer(fields, version(12));
        // NULL suits a field of any type listed, so the good records need no valid value for each
        // type.
        writer.addRecord({std::string("one"), Null{}});
        const std::string message = errorOf([&] {
            // "bad" is valid for the first field, so the refusal comes after one value has passed.
            // Bytes left behind from it would show up in the table read back below.
            writer.addRecord({std::string("bad"), c.value});
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The error must also quote the field's name, which tells a caller with many fields where
        // to look.
        EXPECT_NE(message.find("\"" + c.field.name + "\""), std::string::npos) << message;
        writer.addRecord({std::string("two"), Null{}});
        TempDir dir;
        // Reading the file back checks what was stored, not just what the writer counts.
        writer.write(dir.file("T.DB"));
        const Table table = Table::open(dir.file("T.DB"));
        // Asserted, because the cell reads below need both records to exist. A failure here also
        // ends the loop, leaving later cases untried.
        ASSERT_EQ(table.recordCount(), 2U);
        EXPECT_EQ(table.alpha(0, 0), "one");
        EXPECT_EQ(table.alpha(1, 0), "two");
    }
}

TEST(WriterErrors, RefusesTheWrongNumberOfValues)
{
    TableWriter writer({{"A", FieldType::Alpha, 5}, {"B", FieldType::Long}});
    // The count is checked before the values: "x" alone would suit the first field.
    EXPECT_NE(errorOf([&] { writer.addRecord({std::string("x")}); }).find("1 values for 2"),
              std::string::npos);
    // The short record must not be counted.
    EXPECT_EQ(writer.recordCount(), 0U);
}

// A block number is 16 bits wide: one record more than 65535 blocks hold is refused.
TEST(WriterErrors, RefusesMoreBlocksThanTheFormatCounts)
{
    // A record takes 510 bytes. Two would take 1020, which the case "record over the block" shows
    // to be too much for 1 KiB, so records and blocks count alike.
    TableWriter writer({{"A", FieldType::Alpha, 255}, {"B", FieldType::Alpha, 255}},
                       version(12, 1)); // one record a block
    const std::vector<Value> row{std::string("a"), std::string("b")};
    // Fills exactly 65535 blocks. These calls are not wrapped in errorOf, so a refusal that comes
    // too early throws out of the test and fails it.
    for (int i = 0; i < 0xFFFF; ++i)
        writer.addRecord(row);
    EXPECT_NE(errorOf([&] { writer.addRecord(row); }).find("more than 65535 blocks"),
              std::string::npos);
    // The refused record leaves the count at the limit.
    EXPECT_EQ(writer.recordCount(), 0xFFFFU);
}

// An output path that cannot be created must give an Error with the file's name in it, even for a
// table without records.
TEST(WriterErrors, NamesTheFileItCannotWrite)
{
    TableWriter writer({{"A", FieldType::Alpha, 5}});
    TempDir dir;
    // The folder "missing" is not created here, so the write succeeds only if the writer makes
    // folders itself, which it must not do.
    const std::string message = errorOf([&] { writer.write(dir.file("missing/EVENT.DB")); });
    EXPECT_NE(message.find("EVENT.DB: cannot create the file"), std::string::npos) << message;
}

} // namespace
