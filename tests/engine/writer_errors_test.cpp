// What the writer refuses: tables the format cannot hold and values that would not read back
// as given. A refused record leaves the table as it was.

#include "paradox/Table.h"
#include "paradox_writer/Writer.h"

#include "writer_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using namespace pdx;
using writertest::TempDir;

template <typename F> std::string errorOf(F&& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

WriterOptions version(int v, int blockSizeKiB = 2)
{
    WriterOptions o;
    o.version = v;
    o.blockSizeKiB = blockSizeKiB;
    return o;
}

struct TableCase {
    const char* what;
    std::vector<WriterField> fields;
    WriterOptions options;
    const char* message;
};

TEST(WriterErrors, RefusesTablesTheFormatCannotHold)
{
    const WriterField text{"Text", FieldType::Alpha, 10};
    WriterOptions keyed3 = version(12);
    keyed3.keyFields = 3;
    WriterOptions keyedMemo = version(12);
    keyedMemo.keyFields = 1;
    WriterOptions codePage = version(12);
    codePage.codePage = 70000;
    const std::vector<TableCase> cases{
        {"version too low", {text}, version(2), "version byte 2 is not 3 to 12"},
        {"version too high", {text}, version(13), "version byte 13 is not 3 to 12"},
        {"odd block size", {text}, version(12, 5), "blocks of 5 KiB"},
        {"16 KiB before 7", {text}, version(11, 16), "blocks of 16 KiB"},
        {"no fields", {}, version(12), "1 to 255 fields, not 0"},
        {"too many fields", std::vector<WriterField>(256, text), version(12, 16),
         "1 to 255 fields, not 256"},
        {"more keys than fields", {text, text}, keyed3, "3 key fields in a table of 2"},
        {"long in 4.x", {{"N", FieldType::Long}}, version(9), "not in tables of version 9"},
        {"memo in 3.5", {{"M", FieldType::Memo, 20}}, version(4), "not in tables of version 4"},
        {"logical in 3.0", {{"L", FieldType::Logical}}, version(3), "not in tables of version 3"},
        {"alpha of 0", {{"A", FieldType::Alpha, 0}}, version(12), "size 0 out of range"},
        {"alpha of 256", {{"A", FieldType::Alpha, 256}}, version(12), "size 256 out of range"},
        {"memo without pointer", {{"M", FieldType::Memo, 9}}, version(12), "size 9"},
        {"33 decimals", {{"B", FieldType::Bcd, 33}}, version(12), "size 33 out of range"},
        {"unknown type", {{"X", static_cast<FieldType>(0x30), 4}}, version(12), "unknown type"},
        {"memo key", {{"M", FieldType::Memo, 20}}, keyedMemo, "cannot be a key field"},
        {"NUL in a name", {{std::string("A\0B", 3), FieldType::Alpha, 4}}, version(12), "NUL"},
        {"record over the block",
         {{"A", FieldType::Alpha, 255},
          {"B", FieldType::Alpha, 255},
          {"C", FieldType::Alpha, 255},
          {"D", FieldType::Alpha, 255}},
         version(12, 1),
         "records of 1020 bytes do not fit blocks of 1 KiB"},
        {"code page", {text}, codePage, "code page 70000"},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = errorOf([&] { TableWriter writer(c.fields, c.options); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

struct ValueCase {
    const char* what;
    WriterField field;
    Value value;
    const char* message;
};

TEST(WriterErrors, RefusesValuesThatWouldNotReadBack)
{
    const std::vector<ValueCase> cases{
        {"alpha too long", {"A", FieldType::Alpha, 3}, std::string("four"), "4 bytes do not fit 3"},
        {"bytes too long", {"Y", FieldType::Bytes, 2}, std::string("abc"), "3 bytes do not fit 2"},
        {"alpha number", {"A", FieldType::Alpha, 3}, std::int32_t{1}, "expects text"},
        {"short above", {"S", FieldType::Short}, std::int32_t{32768}, "32768 out of range"},
        {"short NULL pattern", {"S", FieldType::Short}, std::int32_t{-32768}, "out of range"},
        {"long NULL pattern",
         {"I", FieldType::Long},
         std::numeric_limits<std::int32_t>::min(),
         "read back as NULL"},
        {"date as text", {"D", FieldType::Date}, std::string("2024-01-01"), "expects an integer"},
        {"number as integer", {"N", FieldType::Number}, std::int32_t{5}, "expects a floating"},
        {"logical as integer", {"L", FieldType::Logical}, std::int32_t{1}, "expects a truth"},
        {"BCD too many decimals", {"B", FieldType::Bcd, 2}, std::string("1.234"), "no decimal"},
        {"BCD too many digits",
         {"B", FieldType::Bcd, 2},
         std::string("1234567890123456789012345678901"),
         "no decimal"},
        {"BCD not a number", {"B", FieldType::Bcd, 2}, std::string("12a"), "no decimal"},
        {"BCD exponent", {"B", FieldType::Bcd, 2}, std::string("1e5"), "no decimal"},
        {"BCD sign only", {"B", FieldType::Bcd, 2}, std::string("-"), "no decimal"},
        {"BCD as double", {"B", FieldType::Bcd, 2}, 1.5, "expects decimal text"},
        {"memo as number", {"M", FieldType::Memo, 20}, 1.5, "expects text"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A good record before and after the refused one: the table keeps exactly those two.
        const std::vector<WriterField> fields{{"Tag", FieldType::Alpha, 5}, c.field};
        TableWriter writer(fields, version(12));
        writer.addRecord({std::string("one"), Null{}});
        const std::string message = errorOf([&] {
            writer.addRecord({std::string("bad"), c.value});
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_NE(message.find("\"" + c.field.name + "\""), std::string::npos) << message;
        writer.addRecord({std::string("two"), Null{}});
        TempDir dir;
        writer.write(dir.file("T.DB"));
        const Table table = Table::open(dir.file("T.DB"));
        ASSERT_EQ(table.recordCount(), 2U);
        EXPECT_EQ(table.alpha(0, 0), "one");
        EXPECT_EQ(table.alpha(1, 0), "two");
    }
}

TEST(WriterErrors, RefusesTheWrongNumberOfValues)
{
    TableWriter writer({{"A", FieldType::Alpha, 5}, {"B", FieldType::Long}});
    EXPECT_NE(errorOf([&] { writer.addRecord({std::string("x")}); }).find("1 values for 2"),
              std::string::npos);
    EXPECT_EQ(writer.recordCount(), 0U);
}

// A block number is 16 bits wide: one record more than 65535 blocks hold is refused.
TEST(WriterErrors, RefusesMoreBlocksThanTheFormatCounts)
{
    TableWriter writer({{"A", FieldType::Alpha, 255}, {"B", FieldType::Alpha, 255}},
                       version(12, 1)); // one record a block
    const std::vector<Value> row{std::string("a"), std::string("b")};
    for (int i = 0; i < 0xFFFF; ++i)
        writer.addRecord(row);
    EXPECT_NE(errorOf([&] { writer.addRecord(row); }).find("more than 65535 blocks"),
              std::string::npos);
    EXPECT_EQ(writer.recordCount(), 0xFFFFU);
}

TEST(WriterErrors, NamesTheFileItCannotWrite)
{
    TableWriter writer({{"A", FieldType::Alpha, 5}});
    TempDir dir;
    const std::string message = errorOf([&] { writer.write(dir.file("missing/EVENT.DB")); });
    EXPECT_NE(message.find("EVENT.DB: cannot create the file"), std::string::npos) << message;
}

} // namespace
