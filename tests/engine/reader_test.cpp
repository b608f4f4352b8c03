// The reader on the real tables: headers, known values, passwords, memo files, change stamps.

#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using enginetest::fixturesDir;

using enginetest::settledOptions;

// Opens the sample tables under the fixtures directory and checks what pdx::Table and pdx::Reading
// give back, from headers down to single values, error texts and change stamps. Two lists carry
// most of the data: kHeaders says what a table's header must report and tells the full scan which
// tables to walk, while kValues names single cells that checkValue reads with the accessor fitting
// the field. Both go through openFixture, whose default options also open the protected tables.
// Tests that alter a table work on copies in a temporary directory or on bytes in memory, so the
// fixtures stay unchanged.
pdx::Table openFixture(const std::string& rel, const pdx::OpenOptions& options = settledOptions())
{
    return pdx::Table::open((fixturesDir() / rel).string(), options);
}

using enginetest::errorOf;

// ---- Headers of every table ------------------------------------------------------------------

struct HeaderCase {
    // Path relative to the fixtures directory. Its last part, extension and letter case included,
    // is also the name the table must report.
    const char* file;
    std::size_t records;
    int version;
    int codePage; // effective, 1252 being the default
    std::size_t fields;
};

// Shared by two tests: HeadersOfEveryTable compares these numbers, and EveryValueOfEveryTableReads
// walks the same files, so a table added here is covered by both. Files ending in .XG0, .X06 and
// .X02 are opened just like the .DB files.
const HeaderCase kHeaders[] = {
    {.file = "pdxdriver-db/AREACODE.DB",
     .records = 135,
     .version = 9,
     .codePage = 437,
     .fields = 4},
    {.file = "pdxdriver-db/AREACODES.DB",
     .records = 370,
     .version = 12,
     .codePage = 1252,
     .fields = 3},
    {.file = "pdxdriver-db/AREACODES.XG0",
     .records = 370,
     .version = 12,
     .codePage = 1252,
     .fields = 3},
    {.file = "pdxdriver-db/CONTACTS.DB",
     .records = 55,
     .version = 12,
     .codePage = 437,
     .fields = 4},
    {.file = "pdxdriver-db/CUSTOMER.DB",
     .records = 20,
     .version = 12,
     .codePage = 1252,
     .fields = 10},
    {.file = "pdxdriver-db/CUSTOMER.X06",
     .records = 20,
     .version = 12,
     .codePage = 1252,
     .fields = 3},
    {.file = "pdxdriver-db/DECIMAL.DB", .records = 9, .version = 12, .codePage = 1252, .fields = 1},
    {.file = "pdxdriver-db/GENERAL.DB", .records = 3, .version = 11, .codePage = 936, .fields = 3},
    {.file = "pdxdriver-db/HERCULES.DB",
     .records = 20,
     .version = 12,
     .codePage = 1252,
     .fields = 2},
    {.file = "pdxdriver-db/ORDERS.DB",
     .records = 224,
     .version = 12,
     .codePage = 437,
     .fields = 11},
    {.file = "pdxdriver-db/ROMAN8.db", .records = 1, .version = 9, .codePage = 1252, .fields = 1},
    {.file = "pdxdriver-encrypt/encrypted.db",
     .records = 4,
     .version = 11,
     .codePage = 850,
     .fields = 2},
    {.file = "pdxdriver-encrypt/encrypted35.db",
     .records = 2,
     .version = 4,
     .codePage = 1252,
     .fields = 2},
    {.file = "pdxdriver-encrypt/encryptedmemo.db",
     .records = 2,
     .version = 9,
     .codePage = 1252,
     .fields = 1},
    {.file = "pdxdriver-fields/bcd.db", .records = 3, .version = 11, .codePage = 850, .fields = 3},
    {.file = "pdxdriver-fields/bytes.db",
     .records = 1,
     .version = 11,
     .codePage = 850,
     .fields = 1},
    {.file = "pdxdriver-fields/date35.db",
     .records = 3,
     .version = 4,
     .codePage = 1252,
     .fields = 1},
    {.file = "pdxdriver-fields/date4.db", .records = 3, .version = 9, .codePage = 850, .fields = 1},
    {.file = "pdxdriver-fields/date5.db",
     .records = 3,
     .version = 11,
     .codePage = 850,
     .fields = 2},
    {.file = "pdxdriver-fields/date7.db",
     .records = 5,
     .version = 11,
     .codePage = 850,
     .fields = 2},
    {.file = "pdxdriver-fields/fmemo.db",
     .records = 2,
     .version = 11,
     .codePage = 850,
     .fields = 2},
    {.file = "pdxdriver-fields/graphic240.db",
     .records = 1,
     .version = 11,
     .codePage = 850,
     .fields = 2},
    {.file = "pdxdriver-fields/logical.db",
     .records = 4,
     .version = 11,
     .codePage = 1252,
     .fields = 1},
    {.file = "pdxdriver-fields/long.db", .records = 3, .version = 11, .codePage = 850, .fields = 2},
    {.file = "pdxdriver-fields/memo.db", .records = 2, .version = 11, .codePage = 850, .fields = 2},
    {.file = "pdxdriver-fields/time.db",
     .records = 3,
     .version = 11,
     .codePage = 1252,
     .fields = 1},
    {.file = "pdxdriver-fields/timestamp.db",
     .records = 2,
     .version = 11,
     .codePage = 850,
     .fields = 1},
    {.file = "pdxdriver-geog/County.DB",
     .records = 3218,
     .version = 12,
     .codePage = 437,
     .fields = 4},
    {.file = "pdxdriver-geog/tblAC.DB",
     .records = 220,
     .version = 12,
     .codePage = 437,
     .fields = 4},
    {.file = "pdxdriver-geog/tblsttes.DB",
     .records = 58,
     .version = 12,
     .codePage = 437,
     .fields = 13},
    {.file = "pdxdriver-secidx/C.DB", .records = 3, .version = 11, .codePage = 1252, .fields = 3},
    {.file = "pdxdriver-secidx/C.X02", .records = 3, .version = 11, .codePage = 1252, .fields = 3},
    {.file = "pdxdriver-secidx/fk4.XG0", .records = 2, .version = 11, .codePage = 850, .fields = 4},
    {.file = "pdxdriver-secidx/fk4.db", .records = 2, .version = 11, .codePage = 850, .fields = 4},
    {.file = "pdxdriver-v3/AREACODE.DB",
     .records = 239,
     .version = 3,
     .codePage = 1252,
     .fields = 6},
    {.file = "pdxdriver-v3/STATES.DB", .records = 53, .version = 3, .codePage = 1252, .fields = 4},
    {.file = "rparadox/TypSammlung.DB",
     .records = 5,
     .version = 12,
     .codePage = 1252,
     .fields = 14},
    {.file = "rparadox/biolife.db", .records = 28, .version = 9, .codePage = 437, .fields = 8},
    {.file = "rparadox/country.db", .records = 18, .version = 9, .codePage = 850, .fields = 5},
    {.file = "rparadox/empty.db", .records = 0, .version = 12, .codePage = 1252, .fields = 7},
    {.file = "rparadox/of_cp866.db", .records = 2197, .version = 9, .codePage = 866, .fields = 19},
};

TEST(Reader, HeadersOfEveryTable)
{
    VANTREL_REQUIRE_FIXTURES();
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.file);
        // A failed EXPECT below lets the loop go on to the next table, but an exception from
        // opening one ends the whole test there.
        const pdx::Table t = openFixture(c.file);
        EXPECT_EQ(t.recordCount(), c.records);
        EXPECT_EQ(t.version(), c.version);
        EXPECT_EQ(t.codePage(), c.codePage);
        EXPECT_EQ(t.fields().size(), c.fields);
        EXPECT_EQ(t.name(), fs::path(c.file).filename().string());
    }
}

TEST(Reader, CodePageDefaultApplies)
{
    VANTREL_REQUIRE_FIXTURES();
    pdx::OpenOptions options;
    // Differs from the usual default of 1252 on purpose: the header list expects 1252 for
    // STATES.DB and ROMAN8.db, and only another default can show that this number came from the
    // options and not from the file. GENERAL.DB must keep its own 936 whatever the default is.
    options.defaultCodePage = 850;
    EXPECT_EQ(openFixture("pdxdriver-v3/STATES.DB", options).codePage(), 850);  // 3.x: none stored
    EXPECT_EQ(openFixture("pdxdriver-db/ROMAN8.db", options).codePage(), 850);  // stored as 0
    EXPECT_EQ(openFixture("pdxdriver-db/GENERAL.DB", options).codePage(), 936); // stored
}

TEST(Reader, FieldLayout)
{
    VANTREL_REQUIRE_FIXTURES();
    const pdx::Table t = openFixture("rparadox/TypSammlung.DB");
    using T = pdx::FieldType;
    // Type and size in bytes of each field, in record order. The sizes are also what the expected
    // offsets are summed from, so a wrong size here makes the offsets of all later fields fail
    // too.
    const std::vector<std::pair<T, int>> expected = {
        {T::Alpha, 30},  {T::Number, 8},  {T::Currency, 8}, {T::Short, 2},     {T::Long, 4},
        {T::Bcd, 17},    {T::Date, 4},    {T::Time, 4},     {T::Timestamp, 8}, {T::Memo, 11},
        {T::Logical, 1}, {T::AutoInc, 4}, {T::Blob, 10},    {T::Bytes, 255}};
    // Has to stop the test on a mismatch, because the loop indexes the table's fields by the
    // length of the expected list.
    ASSERT_EQ(t.fields().size(), expected.size());
    // Fields follow each other without padding, so an offset is the sum of the sizes before it:
    // the Alpha starts at 0, the Number at 30, the Currency at 38, the Short at 46, and the 255
    // Bytes at 111.
    int offset = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(t.fields()[i].type, expected[i].first) << i;
        EXPECT_EQ(t.fields()[i].size, expected[i].second) << i;
        EXPECT_EQ(t.fields()[i].offset, offset) << i;
        offset += expected[i].second;
    }
    // Field 5 is the Bcd field. Its 6 decimals are why kValues expects texts such as -40.000000
    // from this table.
    EXPECT_EQ(t.fields()[5].decimals, 6);
    EXPECT_EQ(t.fields()[2].name, "W\xe4hrung"); // cp1252 bytes as stored
    // The lookup ignores letter case: kValues finds the same field as Integer kurz.
    EXPECT_EQ(t.fieldIndex("integer KURZ"), 3);
    // An unknown name gives -1 and does not throw, so callers have to test the index before using
    // it.
    EXPECT_EQ(t.fieldIndex("Zaehler"), -1);
    EXPECT_EQ(t.keyFieldCount(), 2);
}

// ---- Known values ----------------------------------------------------------------------------

struct Null {};
// Stands for a value too long to spell out: the full length is compared, but just the beginning of
// the content. With an empty prefix, as for the FMEMO values, the length alone is checked.
struct BlobOf {
    std::size_t size;
    // A std::string and not a C string, because a prefix may contain zero bytes. The one for
    // bytes.db has 7 bytes, four of them zero, and is built with an explicit length so that it
    // isn't cut at the first.
    std::string prefix;
};
using Expected = std::variant<Null, std::string, std::int32_t, double, bool, BlobOf>;

struct ValueCase {
    const char* file;
    // Counted from 0, while the failure trace prints it from 1.
    std::size_t row;
    const char* field;
    // The alternative held here picks the accessor, so the way a literal is written matters: 1 is
    // an int32 and leads to integer(), 1.0 is a double and leads to number().
    Expected expected;
};

// Times are milliseconds since midnight: 3601000 is 01:00:01 and 33925000 is 09:25:25. Dates are
// day numbers; with 1 January of year 1 as day 1, 736695 is 1 January 2018 and 736726 is 1
// February 2018. A timestamp joins the two as milliseconds: 63716202001000 is 737456 days of
// 86400000 plus 3601000, again 01:00:01. The date -366 shows that a negative day number is a value
// and not NULL. Texts are the bytes as stored, so non-ASCII letters are written as escapes of the
// table's own code page.
const ValueCase kValues[] = {
    {.file = "pdxdriver-encrypt/encrypted.db", .row = 0, .field = "Id", .expected = 1},
    {.file = "pdxdriver-encrypt/encrypted.db",
     .row = 0,
     .field = "Text",
     .expected = std::string("Value 1")},
    {.file = "pdxdriver-encrypt/encrypted.db",
     .row = 1,
     .field = "Text",
     .expected = std::string("Value 2")},
    {.file = "pdxdriver-encrypt/encrypted.db", .row = 3, .field = "Id", .expected = 4},
    {.file = "pdxdriver-encrypt/encrypted.db",
     .row = 3,
     .field = "Text",
     .expected = std::string("Last one")},
    {.file = "pdxdriver-encrypt/encrypted35.db", .row = 0, .field = "A", .expected = 1.0},
    {.file = "pdxdriver-encrypt/encrypted35.db",
     .row = 0,
     .field = "B",
     .expected = std::string("Test 1")},
    {.file = "pdxdriver-encrypt/encrypted35.db", .row = 1, .field = "A", .expected = 2.0},
    {.file = "pdxdriver-encrypt/encrypted35.db",
     .row = 1,
     .field = "B",
     .expected = std::string("Test2")},
    {.file = "pdxdriver-encrypt/encryptedmemo.db",
     .row = 0,
     .field = "TEXT",
     .expected = BlobOf{55855, " The PARADOX File Structure"}},
    {.file = "pdxdriver-encrypt/encryptedmemo.db",
     .row = 1,
     .field = "TEXT",
     .expected = BlobOf{494832, "(This is stale and you may wish to find"}},
    {.file = "pdxdriver-fields/time.db", .row = 0, .field = "Time", .expected = 3601000},
    {.file = "pdxdriver-fields/time.db", .row = 1, .field = "Time", .expected = Null{}},
    {.file = "pdxdriver-fields/time.db", .row = 2, .field = "Time", .expected = 10803000},
    {.file = "pdxdriver-fields/timestamp.db", .row = 0, .field = "Timestamp", .expected = Null{}},
    {.file = "pdxdriver-fields/timestamp.db",
     .row = 1,
     .field = "Timestamp",
     .expected = 63716202001000.0},
    {.file = "pdxdriver-fields/date35.db", .row = 0, .field = "DATE", .expected = 736695},
    {.file = "pdxdriver-fields/date35.db", .row = 1, .field = "DATE", .expected = 736726},
    {.file = "pdxdriver-fields/date35.db", .row = 2, .field = "DATE", .expected = 736696},
    {.file = "pdxdriver-fields/date4.db", .row = 0, .field = "DATE", .expected = 736695},
    {.file = "pdxdriver-fields/date4.db", .row = 2, .field = "DATE", .expected = 736696},
    {.file = "pdxdriver-fields/date5.db", .row = 1, .field = "DATE", .expected = 736726},
    {.file = "pdxdriver-fields/date5.db", .row = 0, .field = "TIME", .expected = 36000000},
    {.file = "pdxdriver-fields/date5.db", .row = 1, .field = "TIME", .expected = 37800000},
    {.file = "pdxdriver-fields/date5.db", .row = 2, .field = "TIME", .expected = 33925000},
    {.file = "pdxdriver-fields/date7.db", .row = 3, .field = "DATE", .expected = Null{}},
    {.file = "pdxdriver-fields/date7.db", .row = 3, .field = "TIME", .expected = 36000000},
    {.file = "pdxdriver-fields/date7.db", .row = 4, .field = "DATE", .expected = 736695},
    {.file = "pdxdriver-fields/date7.db", .row = 4, .field = "TIME", .expected = Null{}},
    {.file = "pdxdriver-fields/logical.db", .row = 0, .field = "BOOL", .expected = true},
    {.file = "pdxdriver-fields/logical.db", .row = 1, .field = "BOOL", .expected = false},
    {.file = "pdxdriver-fields/logical.db", .row = 3, .field = "BOOL", .expected = true},
    {.file = "pdxdriver-fields/long.db", .row = 0, .field = "LONG", .expected = 1},
    {.file = "pdxdriver-fields/long.db", .row = 1, .field = "Id", .expected = 2},
    {.file = "pdxdriver-fields/long.db", .row = 2, .field = "Id", .expected = 3},
    {.file = "pdxdriver-fields/long.db", .row = 2, .field = "LONG", .expected = Null{}},
    {.file = "pdxdriver-fields/bcd.db", .row = 0, .field = "A", .expected = std::string("1.23")},
    {.file = "pdxdriver-fields/bcd.db", .row = 0, .field = "B", .expected = std::string("1")},
    {.file = "pdxdriver-fields/bcd.db", .row = 0, .field = "C", .expected = std::string("0.123")},
    {.file = "pdxdriver-fields/bcd.db", .row = 1, .field = "A", .expected = std::string("-1.23")},
    {.file = "pdxdriver-fields/bcd.db", .row = 1, .field = "B", .expected = std::string("-1")},
    {.file = "pdxdriver-fields/bcd.db", .row = 1, .field = "C", .expected = std::string("-0.123")},
    {.file = "pdxdriver-fields/bcd.db", .row = 2, .field = "A", .expected = std::string("0.00")},
    {.file = "pdxdriver-fields/bcd.db", .row = 2, .field = "B", .expected = Null{}},
    {.file = "pdxdriver-fields/bcd.db", .row = 2, .field = "C", .expected = std::string("0.9999")},
    {.file = "pdxdriver-fields/bytes.db",
     .row = 0,
     .field = "BYTES",
     .expected = BlobOf{255, std::string("1\0"
                                         "2\0"
                                         "3\0\0",
                                         7)}},
    {.file = "pdxdriver-fields/memo.db",
     .row = 0,
     .field = "MEMO",
     .expected = BlobOf{555, "0123456789001234567890"}},
    {.file = "pdxdriver-fields/memo.db",
     .row = 1,
     .field = "MEMO",
     .expected = std::string("01234567890\n")},
    {.file = "pdxdriver-fields/fmemo.db", .row = 0, .field = "FMEMO", .expected = BlobOf{169, ""}},
    {.file = "pdxdriver-fields/fmemo.db", .row = 1, .field = "FMEMO", .expected = BlobOf{726, ""}},
    {.file = "pdxdriver-fields/graphic240.db",
     .row = 0,
     .field = "Graph",
     .expected = BlobOf{20078, "BM"}},
    {.file = "pdxdriver-db/CUSTOMER.DB", .row = 0, .field = "DateEntered", .expected = 728691},
    {.file = "pdxdriver-db/CUSTOMER.DB", .row = 0, .field = "CustNo", .expected = 1},
    {.file = "pdxdriver-db/CUSTOMER.DB",
     .row = 0,
     .field = "Comments",
     .expected = std::string("Small comment (less 100 symbols)")},
    {.file = "pdxdriver-db/ORDERS.DB", .row = 0, .field = "Order No", .expected = 1001.0},
    {.file = "pdxdriver-db/ORDERS.DB", .row = 0, .field = "Customer No", .expected = 1221.0},
    {.file = "pdxdriver-db/ORDERS.DB", .row = 0, .field = "Sale Date", .expected = 725830},
    {.file = "pdxdriver-db/ORDERS.DB", .row = 0, .field = "Ship Date", .expected = 725832},
    {.file = "pdxdriver-db/ORDERS.DB",
     .row = 0,
     .field = "Ship VIA",
     .expected = std::string("UPS")},
    {.file = "pdxdriver-db/ORDERS.DB", .row = 0, .field = "Total Invoice", .expected = 7320.0},
    {.file = "pdxdriver-db/DECIMAL.DB", .row = 0, .field = "DECIMAL", .expected = -200.0},
    {.file = "pdxdriver-db/DECIMAL.DB", .row = 3, .field = "DECIMAL", .expected = 1.0},
    {.file = "pdxdriver-db/DECIMAL.DB", .row = 6, .field = "DECIMAL", .expected = 200.36},
    {.file = "pdxdriver-db/DECIMAL.DB", .row = 7, .field = "DECIMAL", .expected = 1.37},
    {.file = "pdxdriver-db/DECIMAL.DB", .row = 8, .field = "DECIMAL", .expected = -1.387},
    {.file = "pdxdriver-db/ROMAN8.db",
     .row = 0,
     .field = "A",
     .expected = std::string("\xeb\xf8\xbe\xf4")},
    {.file = "pdxdriver-secidx/C.DB", .row = 0, .field = "B", .expected = 4},
    {.file = "pdxdriver-secidx/C.DB", .row = 2, .field = "C", .expected = 3},
    {.file = "pdxdriver-secidx/C.DB", .row = 2, .field = "B", .expected = 6},
    {.file = "rparadox/country.db",
     .row = 0,
     .field = "Name",
     .expected = std::string("Argentina")},
    {.file = "rparadox/country.db",
     .row = 0,
     .field = "Capital",
     .expected = std::string("Buenos Aires")},
    {.file = "rparadox/TypSammlung.DB", .row = 4, .field = "Numerisch", .expected = -40.0},
    {.file = "rparadox/TypSammlung.DB", .row = 4, .field = "W\xe4hrung", .expected = -40.0},
    {.file = "rparadox/TypSammlung.DB", .row = 4, .field = "Integer kurz", .expected = -40},
    {.file = "rparadox/TypSammlung.DB", .row = 4, .field = "Integer lang", .expected = -40},
    {.file = "rparadox/TypSammlung.DB",
     .row = 4,
     .field = "BCD",
     .expected = std::string("-40.000000")},
    {.file = "rparadox/TypSammlung.DB", .row = 1, .field = "BCD", .expected = Null{}},
    {.file = "rparadox/TypSammlung.DB", .row = 3, .field = "Numerisch", .expected = 0.0},
    {.file = "rparadox/TypSammlung.DB", .row = 3, .field = "Integer kurz", .expected = 0},
    {.file = "rparadox/TypSammlung.DB",
     .row = 3,
     .field = "BCD",
     .expected = std::string("0.000000")},
    {.file = "rparadox/TypSammlung.DB", .row = 2, .field = "Datum", .expected = -366},
    {.file = "rparadox/TypSammlung.DB",
     .row = 2,
     .field = "Memo",
     .expected = BlobOf{40, "Dies ist eine Memo im 'F\xfcnften"}},
    {.file = "rparadox/TypSammlung.DB", .row = 0, .field = "Memo", .expected = Null{}},
};

// Checks one cell in two steps: the kind of the expected value selects the branch, and the field's
// type then selects the accessor within it. A failed ASSERT leaves just this function, so the
// caller goes on with the next case.
void checkValue(const pdx::Table& t, const ValueCase& c)
{
    const int f = t.fieldIndex(c.field);
    // fieldIndex answers -1 for an unknown name; stopping here keeps that from being cast to a
    // huge index below.
    ASSERT_GE(f, 0) << "no field " << c.field;
    ASSERT_LT(c.row, t.recordCount());
    const pdx::FieldType type = t.fields()[static_cast<std::size_t>(f)].type;
    using T = pdx::FieldType;
    // NULL is settled first and through isNull, since the accessors can't tell it apart: integer()
    // gives 0 for a NULL.
    if (std::holds_alternative<Null>(c.expected)) {
        EXPECT_TRUE(t.isNull(c.row, f));
        return;
    }
    // Needed for the expected zeros. Record 3 of TypSammlung.DB must hold a real 0 in Integer
    // kurz, and a NULL there would read as 0 as well and pass the comparison.
    ASSERT_FALSE(t.isNull(c.row, f));
    if (const auto* s = std::get_if<std::string>(&c.expected)) {
        // Three kinds of field give text: Alpha, Bcd as a decimal string with its trailing zeros,
        // such as 0.00, and otherwise a memo short enough to be compared whole.
        if (type == T::Alpha)
            EXPECT_EQ(t.alpha(c.row, f), *s);
        else if (type == T::Bcd)
            EXPECT_EQ(t.bcd(c.row, f), *s);
        else
            EXPECT_EQ(t.blob(c.row, f), *s);
    } else if (const auto* i = std::get_if<std::int32_t>(&c.expected)) {
        // A date and a time are int32 values like the plain integers but have accessors of their
        // own. The last branch serves Short, Long and AutoInc fields.
        if (type == T::Date)
            EXPECT_EQ(t.date(c.row, f), *i);
        else if (type == T::Time)
            EXPECT_EQ(t.timeMs(c.row, f), *i);
        else
            EXPECT_EQ(t.integer(c.row, f), *i);
    } else if (const auto* d = std::get_if<double>(&c.expected)) {
        // Doubles are compared exactly, without a tolerance: 200.36 must come back as the very
        // double the literal stands for, so a rounding step in the reader would show up.
        if (type == T::Timestamp)
            EXPECT_EQ(t.timestampMs(c.row, f), *d);
        else
            EXPECT_EQ(t.number(c.row, f), *d);
    } else if (const auto* b = std::get_if<bool>(&c.expected)) {
        EXPECT_EQ(t.logical(c.row, f), *b);
    } else if (const auto* blob = std::get_if<BlobOf>(&c.expected)) {
        // Fixed-length Bytes fields are read with bytes(), memos and graphics with blob(). For
        // bytes.db the length is the full field size of 255, so trailing zero bytes count.
        const std::string v = type == T::Bytes ? t.bytes(c.row, f) : t.blob(c.row, f);
        EXPECT_EQ(v.size(), blob->size);
        // substr stops at the end of a shorter value, so a value that is too short fails the
        // comparison and doesn't throw.
        EXPECT_EQ(v.substr(0, blob->prefix.size()), blob->prefix);
    }
}

TEST(Reader, KnownValues)
{
    VANTREL_REQUIRE_FIXTURES();
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(std::string(c.file) + " record " + std::to_string(c.row + 1) + " " + c.field);
        // The table is opened anew for each case and lives until checkValue returns, so no case
        // depends on what an earlier one read.
        checkValue(openFixture(c.file), c);
    }
}

TEST(Reader, EveryValueOfEveryTableReads)
{
    VANTREL_REQUIRE_FIXTURES();
    using T = pdx::FieldType;
    for (const HeaderCase& c : kHeaders) {
        SCOPED_TRACE(c.file);
        const pdx::Table t = openFixture(c.file);
        for (std::size_t row = 0; row < t.recordCount(); ++row) {
            for (int f = 0; f < static_cast<int>(t.fields().size()); ++f) {
                const pdx::Field& field = t.fields()[static_cast<std::size_t>(f)];
                // The null flag and the accessor must agree: for Bcd and memo-like fields an empty
                // string has to mean NULL, and a value that isn't NULL must not come back empty.
                const bool null = t.isNull(row, f);
                switch (field.type) {
                case T::Bcd:
                    EXPECT_EQ(t.bcd(row, f).empty(), null);
                    break;
                // These five types share blob(), so reading each record also follows its reference
                // into the memo file where the value isn't held in the record itself.
                case T::Memo:
                case T::Blob:
                case T::FmtMemo:
                case T::Ole:
                case T::Graphic:
                    EXPECT_EQ(t.blob(row, f).empty(), null) << "record " << row + 1;
                    break;
                default:
                    break;
                }
            }
        }
    }
}

// Puts four bytes together with the lowest first: 6E 4E 00 00 gives 0x4E6E, which is 20078, the
// length kValues expects for the graphic in graphic240.db. The cast to unsigned char matters where
// char is signed, since a byte of 0x80 or more would otherwise be sign-extended and set all the
// higher bits. If fewer than four bytes are left, at() throws std::out_of_range.
std::uint32_t le32At(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s.at(at + i))) << (8 * i);
    return v;
}

TEST(Reader, GraphicsAreWholeBitmaps)
{
    VANTREL_REQUIRE_FIXTURES();
    // Without the 8 extra bytes a graphic is a BMP whose header states its own size.
    for (const char* file : {"pdxdriver-fields/graphic240.db", "rparadox/biolife.db"}) {
        SCOPED_TRACE(file);
        const pdx::Table t = openFixture(file);
        // Stays -1 if the table has no graphic field, which the ASSERT after the loop catches
        // before it is used as a column. With several such fields the last one would be taken.
        int graphic = -1;
        for (std::size_t f = 0; f < t.fields().size(); ++f)
            if (t.fields()[f].type == pdx::FieldType::Graphic)
                graphic = static_cast<int>(f);
        ASSERT_GE(graphic, 0);
        for (std::size_t row = 0; row < t.recordCount(); ++row) {
            const std::string bmp = t.blob(row, graphic);
            // Two bytes of signature and four of size are read next, so a shorter value has to
            // stop the test first. This also demands a picture in each record, as a NULL would
            // come back empty.
            ASSERT_GE(bmp.size(), 6u);
            EXPECT_EQ(bmp.substr(0, 2), "BM");
            // A BMP header holds the size of the whole file at offset 2. Equality shows that
            // nothing was left in front of the picture and nothing is missing or added at its end.
            EXPECT_EQ(le32At(bmp, 2), bmp.size()) << "record " << row + 1;
        }
    }
}

TEST(Reader, FreeBlockOutsideTheChainIsSkipped)
{
    VANTREL_REQUIRE_FIXTURES();
    // biolife.db has 4 blocks in the file and 3 in the chain.
    const pdx::Table t = openFixture("rparadox/biolife.db");
    // The count alone doesn't prove which blocks were read, so the loop below looks at the records
    // themselves.
    ASSERT_EQ(t.recordCount(), 28u);
    // A set drops duplicates: if a record were read twice in place of another, fewer than 28
    // numbers would remain.
    std::set<double> species;
    for (std::size_t row = 0; row < t.recordCount(); ++row) {
        // Catches blank records, which a block without valid data could supply.
        EXPECT_FALSE(t.alpha(row, t.fieldIndex("Category")).empty()) << row;
        species.insert(t.number(row, t.fieldIndex("Species No")));
    }
    EXPECT_EQ(species.size(), 28u); // every record once, none from the free block
}

TEST(Reader, ShortLastBlockOnDisk)
{
    VANTREL_REQUIRE_FIXTURES();
    // For STATES.DB the bytes kept come to 1889 and end with the last record: its 29 records take
    // 638 bytes, and the other 24 of the 53 lie in front of that block. For encrypted.db the 4
    // records need 136 bytes, well within the 256 kept after the first 2048.
    struct Case {
        const char* file;
        std::size_t keep; // bytes of the file left
        std::size_t records;
    };
    // STATES.DB's last 1 KiB block holds 29 records of 22 bytes; encrypted.db's only block
    // 4 records of 34 bytes, kept to a whole 256-byte chunk so that it still decrypts.
    const Case cases[] = {
        {.file = "pdxdriver-v3/STATES.DB", .keep = 221 + 1024 + 6 + 29 * 22, .records = 53},
        {.file = "pdxdriver-encrypt/encrypted.db", .keep = 2048 + 256, .records = 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto bytes = enginetest::readFile(fixturesDir() / c.file);
        // Makes sure that resize really cuts the file; with a larger number it would append zero
        // bytes and the test would check nothing.
        ASSERT_LT(c.keep, bytes.size());
        bytes.resize(c.keep);
        const pdx::Table t = pdx::Table::fromBytes("SHORT.DB", bytes, {}, settledOptions());
        EXPECT_EQ(t.recordCount(), c.records);
        // The last record lies nearest to the cut, so it is the first to suffer if the reader
        // drops or blanks a short block.
        EXPECT_FALSE(t.alpha(c.records - 1, 1).empty());
    }
}

// ---- Passwords -------------------------------------------------------------------------------

TEST(Reader, PasswordProtectedTables)
{
    VANTREL_REQUIRE_FIXTURES();
    const char* files[] = {"pdxdriver-encrypt/encrypted.db", "pdxdriver-encrypt/encrypted35.db",
                           "pdxdriver-encrypt/encryptedmemo.db"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string name = fs::path(file).filename().string();
        // The matching password is second in the list, so a wrong one before it must not end the
        // search.
        EXPECT_TRUE(openFixture(file, settledOptions({"wrong", "123"})).encrypted());
        // No password and several wrong ones must lead to the same message.
        for (const auto& passwords :
             {std::vector<std::string>{}, std::vector<std::string>{"secret-guess", "1234", ""}}) {
            const std::string message =
                errorOf([&] { openFixture(file, settledOptions(passwords)); });
            // The message starts with the bare file name and not with the full path, and is
            // compared whole, so a change of wording has to be made here too.
            EXPECT_EQ(message, name + ": the table is password protected and no matching "
                                      "password was given");
            // The passwords that were tried must not turn up in an error text, which may end up in
            // a log or on a screen.
            EXPECT_EQ(message.find("secret-guess"), std::string::npos);
        }
    }
    // The counterpart: options that carry passwords don't make an unprotected table count as
    // encrypted.
    EXPECT_FALSE(openFixture("pdxdriver-fields/long.db").encrypted());
}

// ---- Files and errors ------------------------------------------------------------------------

TEST(Reader, MissingFilesAndDirectories)
{
    enginetest::TempDir dir;
    // The directory is fresh and empty, so the file can't exist.
    const std::string missingTable = (dir / "EVENT.DB").string();
    std::string message = errorOf([&] { pdx::Table::open(missingTable); });
    EXPECT_NE(message.find("EVENT.DB"), std::string::npos) << message;
    EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
    // probe() has to fail like open() and not return a stamp for a table that isn't there.
    EXPECT_THROW(pdx::Table::probe(missingTable), pdx::Error);

    // Here the parent is missing too, and the message must name the directory, since that is the
    // part of the path to put right.
    const std::string missingDir = (dir / "nowhere" / "EVENT.DB").string();
    message = errorOf([&] { pdx::Table::open(missingDir); });
    EXPECT_NE(message.find("nowhere: the directory does not exist"), std::string::npos) << message;
    // The path exists this time but leads to the directory itself, which needs a message other
    // than the one for a missing file.
    message = errorOf([&] { pdx::Table::open(dir.path().string()); });
    EXPECT_NE(message.find("is a directory"), std::string::npos) << message;
}

TEST(Reader, MemoFileFoundInAnyLetterCase)
{
    VANTREL_REQUIRE_FIXTURES();
    const auto db = enginetest::readFile(fixturesDir() / "pdxdriver-fields/memo.db");
    const auto mb = enginetest::readFile(fixturesDir() / "pdxdriver-fields/memo.mb");
    // In the third pair the two names differ in the case of their letters even in the stem, so the
    // memo file can't be found by swapping the extension alone.
    for (const auto& [dbName, mbName] :
         {std::pair{"MEMO.DB", "MEMO.MB"}, {"memo.db", "memo.mb"}, {"Memo.Db", "mEMo.mB"}}) {
        SCOPED_TRACE(mbName);
        // A new directory per pair keeps one memo file in each; a leftover from an earlier pair
        // could otherwise be found in place of the right one.
        enginetest::TempDir dir;
        enginetest::writeFile(dir / dbName, db);
        enginetest::writeFile(dir / mbName, mb);
        const std::string path = (dir / dbName).string();
        const pdx::Table t = pdx::Table::open(path, settledOptions());
        // The length kValues lists for this memo. It shows that the memo file was really found and
        // read, not just that opening succeeded.
        EXPECT_EQ(t.blob(0, 1).size(), 555u);
        // Reading looks for the memo file as well, so it gets the same names. The predicate
        // accepts each field, which brings in the memo column.
        const pdx::Reading r = pdx::Reading::openHolding(
            path, [](const pdx::Field&) { return true; }, settledOptions());
        EXPECT_EQ(r.blob(0, 1), t.blob(0, 1));
    }
}

TEST(Reader, MissingMemoFileIsAnError)
{
    VANTREL_REQUIRE_FIXTURES();
    enginetest::TempDir dir;
    // Copies the table without its memo file, which is the whole setup of the error.
    enginetest::writeFile(dir / "CUSTOMER.DB",
                          enginetest::readFile(fixturesDir() / "pdxdriver-db/CUSTOMER.DB"));
    const std::string path = (dir / "CUSTOMER.DB").string();
    const char* const missing = "CUSTOMER.DB: the memo file CUSTOMER.MB is missing";
    // Opening already fails, before a memo value is asked for. Reading gives the same text when
    // the memo column is among the fields it is to hold.
    EXPECT_EQ(errorOf([&] { pdx::Table::open(path, settledOptions()); }), missing);
    EXPECT_EQ(errorOf([&] { (void)pdx::Reading::open(path, {"Comments"}, settledOptions()); }),
              missing);

    // From bytes without a memo file, only values outside the leader fail.
    const pdx::Table t = pdx::Table::fromBytes(
        "CUSTOMER.DB", enginetest::readFile(fixturesDir() / "pdxdriver-db/CUSTOMER.DB"), {});
    // The text of record 0 is held in the record itself, so it can be read without a memo file.
    EXPECT_EQ(t.blob(0, t.fieldIndex("Comments")), "Small comment (less 100 symbols)");
    // The text of record 1 isn't, so the error comes with the access to the value and not from
    // fromBytes.
    EXPECT_THROW(t.blob(1, t.fieldIndex("Comments")), pdx::Error);
}

// A memo file that is there but cannot be used is named with the reason, not as missing.
TEST(Reader, UnusableMemoFileIsNamedWithItsReason)
{
    VANTREL_REQUIRE_FIXTURES();
    const auto db = enginetest::readFile(fixturesDir() / "pdxdriver-db/CUSTOMER.DB");
    struct Case {
        const char* what;
        // Puts the unusable entry at the path of the memo file. The lambdas below capture nothing,
        // which lets them convert to a plain function pointer.
        void (*make)(const std::filesystem::path& mb);
        const char* message;
    };
    // Both kinds of entry exist under the right name, so a bare test for existence would accept
    // them. The FIFO has no writer: a reader that opened it in the usual blocking way would wait
    // forever, and the test would hang and not fail.
    const Case cases[] = {
        {.what = "a directory",
         .make = [](const std::filesystem::path& mb) { std::filesystem::create_directory(mb); },
         .message = "CUSTOMER.DB: the memo file CUSTOMER.MB is not a regular file"},
        {.what = "a FIFO",
         .make = [](const std::filesystem::path& mb) { ASSERT_EQ(::mkfifo(mb.c_str(), 0600), 0); },
         .message = "CUSTOMER.DB: the memo file CUSTOMER.MB is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enginetest::TempDir dir;
        enginetest::writeFile(dir / "CUSTOMER.DB", db);
        c.make(dir / "CUSTOMER.MB");
        const std::string path = (dir / "CUSTOMER.DB").string();
        // Table and Reading must report the same text, so that the message doesn't depend on which
        // of them met the file.
        EXPECT_EQ(errorOf([&] { pdx::Table::open(path, settledOptions()); }), c.message);
        EXPECT_EQ(errorOf([&] { (void)pdx::Reading::open(path, {"Comments"}, settledOptions()); }),
                  c.message);
    }
}

TEST(Reader, UnreadableMemoFileIsNamedWithTheSystemsReason)
{
    VANTREL_REQUIRE_FIXTURES();
    const auto db = enginetest::readFile(fixturesDir() / "pdxdriver-db/CUSTOMER.DB");
    // Root isn't held back by permission bits, so the error can't be brought about and the test is
    // skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: a file without read permission is still readable";
    enginetest::TempDir dir;
    enginetest::writeFile(dir / "CUSTOMER.DB", db);
    enginetest::writeFile(dir / "CUSTOMER.MB", {0});
    // Comes after the write, which needs the file to be writable. One byte of content is enough,
    // as the open is refused before it could be read.
    std::filesystem::permissions(dir / "CUSTOMER.MB", std::filesystem::perms::none);
    // The end of the message is the system's own text for a refused access, passed on unchanged.
    EXPECT_EQ(errorOf([&] { pdx::Table::open((dir / "CUSTOMER.DB").string(), settledOptions()); }),
              "CUSTOMER.DB: cannot read the memo file CUSTOMER.MB: Permission denied");
}

TEST(Reader, FromBytesMatchesOpen)
{
    VANTREL_REQUIRE_FIXTURES();
    const auto dir = fixturesDir() / "pdxdriver-encrypt";
    const pdx::Table a = pdx::Table::open((dir / "encryptedmemo.db").string(), settledOptions());
    // Table a finds its memo file next to the table on disk, while b is handed both files as
    // bytes. Equal blobs show that the two ways decrypt and look up memos alike.
    const pdx::Table b =
        pdx::Table::fromBytes("encryptedmemo.db", enginetest::readFile(dir / "encryptedmemo.db"),
                              enginetest::readFile(dir / "encryptedmemo.mb"), settledOptions());
    // Stops on a mismatch, since the loop uses a's count to read from b.
    ASSERT_EQ(a.recordCount(), b.recordCount());
    for (std::size_t row = 0; row < a.recordCount(); ++row)
        EXPECT_EQ(a.blob(row, 0), b.blob(row, 0));
}

TEST(Reader, AccessorMisuseIsAnError)
{
    VANTREL_REQUIRE_FIXTURES();
    // long.db has 3 records and 2 fields, the autoincrement Id at 0 and LONG at 1, so record 3 and
    // field 2 are the first indices past the end.
    const pdx::Table t = openFixture("pdxdriver-fields/long.db");
    EXPECT_THROW(t.number(0, 0), pdx::Error);  // an autoincrement, not a number
    EXPECT_THROW(t.alpha(0, 1), pdx::Error);   // a long
    EXPECT_THROW(t.integer(3, 0), pdx::Error); // only 3 records
    EXPECT_THROW(t.integer(0, 2), pdx::Error); // only 2 fields
    EXPECT_THROW(t.record(3), pdx::Error);
    // The same cell is listed as NULL in kValues. Reading it isn't an error, so a caller that must
    // tell NULL from 0 has to ask isNull.
    EXPECT_EQ(t.integer(2, 1), 0); // NULL reads as 0
}

// ---- Change stamps ---------------------------------------------------------------------------

void patch(const fs::path& path, std::size_t at, std::uint8_t value)
{
    auto bytes = enginetest::readFile(path);
    // at() throws for an offset past the end, so a wrong offset can't quietly leave the file as it
    // was.
    bytes.at(at) = value;
    // Taken before the write, which would give the file a new time; the stamp could then differ
    // because of the time, and the byte would go untested.
    const auto time = fs::last_write_time(path);
    enginetest::writeFile(path, bytes);
    fs::last_write_time(path, time); // only the byte differs
}

TEST(Reader, StampFollowsEveryChange)
{
    VANTREL_REQUIRE_FIXTURES();
    enginetest::TempDir dir;
    const auto db = dir / "memo.db";
    const auto mb = dir / "memo.mb";
    fs::copy_file(fixturesDir() / "pdxdriver-fields/memo.db", db);
    fs::copy_file(fixturesDir() / "pdxdriver-fields/memo.mb", mb);

    const pdx::Table t = pdx::Table::open(db.string(), settledOptions());
    const pdx::ChangeStamp original = t.stamp();
    // Everything below compares probe() with the stamp of the opened table, which makes sense only
    // if both agree on an untouched file.
    EXPECT_EQ(pdx::Table::probe(db.string()), original);

    struct Change {
        const char* what;
        fs::path file;
        std::size_t offset;
    };
    // Each entry is a single byte that must count towards the stamp by itself: seven in the header
    // of the table and one at offset 3 of the memo file. probe() is given the path of the table in
    // all cases and has to find the memo file on its own.
    const Change changes[] = {{"counter 0x2D", db, 0x2D}, {"counter 0x2E", db, 0x2E},
                              {"counter 0x12", db, 0x12}, {"counter 0x70", db, 0x70},
                              {"counter 0x74", db, 0x74}, {"record count", db, 0x06},
                              {"update time", db, 0x60},  {"memo counter", mb, 0x03}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const auto before = enginetest::readFile(c.file);
        // Flipping the lowest bit changes the byte whatever its value, for example 0x04 to 0x05,
        // and stays within the byte.
        patch(c.file, c.offset, static_cast<std::uint8_t>(before[c.offset] ^ 0x01));
        EXPECT_NE(pdx::Table::probe(db.string()), original);
        // Putting the old byte back must restore the old stamp. This shows that the stamp depends
        // on the state of the files and not on the number of writes, and lets the next case start
        // clean.
        patch(c.file, c.offset, before[c.offset]);
        EXPECT_EQ(pdx::Table::probe(db.string()), original);
    }
    for (const fs::path& file : {db, mb}) {
        SCOPED_TRACE(file.string());
        const auto time = fs::last_write_time(file);
        // A step of 1500 nanoseconds is far below a second, so a stamp that kept the time in whole
        // seconds would miss it.
        fs::last_write_time(file, time + std::chrono::nanoseconds(1500));
        EXPECT_NE(pdx::Table::probe(db.string()), original);
        fs::last_write_time(file, time);
        // The old time is set again after the file has grown, so the size is the one property the
        // stamp can go by.
        fs::resize_file(file, fs::file_size(file) + 1);
        fs::last_write_time(file, time);
        EXPECT_NE(pdx::Table::probe(db.string()), original);
        // Cuts off exactly the byte that was added, which leaves the content as at the start;
        // resizing touches the time, so that is put back once more.
        fs::resize_file(file, fs::file_size(file) - 1);
        fs::last_write_time(file, time);
        EXPECT_EQ(pdx::Table::probe(db.string()), original);
    }
    // Done last because nothing restores the file. probe() must answer with a different stamp and
    // not throw, although opening a table whose memo file is missing is an error.
    fs::remove(mb);
    EXPECT_NE(pdx::Table::probe(db.string()), original);
}

} // namespace
