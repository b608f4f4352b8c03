// Tables of every non-memo type written by our writer, read back by Debian's pxlib as an
// independent oracle (pxlib aborts on tables with memo files, so none here have memos).

#include "paradox_writer/Writer.h"

#include "support/EngineTestSupport.h"

extern "C" {
#include <paradox.h>
}

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pdx;
using enginetest::TempDir;

// One run of the suite: the writer's options, the number of rows to make and what pxlib should
// report. The name ends up in the test's name, so it must be unique and hold nothing but letters,
// digits and underscores.
struct Layout {
    const char* name;
    int version;
    int blockSizeKiB;
    int codePage;
    int keyFields;
    const char* password;
    int records;
    int pxlibVersion; // pxlib's px_fileversion for the version byte
};

// The layouts cover table versions 3 to 12, keyed and unkeyed, with and without a password. The
// last one has no records, so it tests nothing but the header and the field list.
const Layout kLayouts[] = {
    {"v3_0_1k", 3, 1, 0, 0, "", 300, 30},
    {"v3_5_2k_keyed", 4, 2, 0, 1, "", 250, 35},
    {"v3_5_encrypted", 4, 1, 0, 0, "abc", 120, 35},
    {"v4x_3k_cp850", 9, 3, 850, 0, "", 400, 40},
    {"v5_4k_cp437_encrypted", 11, 4, 437, 0, "secret", 500, 50},
    {"v7_16k_cp1252", 12, 16, 1252, 0, "", 2000, 70},
    {"v7_1k_keyed_encrypted", 12, 1, 1252, 2, "Pass word!", 301, 70},
    {"v7_2k_cp866_empty", 12, 2, 866, 0, "", 0, 70},
};

// Failure messages name the layout instead of dumping its bytes.
void PrintTo(const Layout& layout, std::ostream* os)
{
    *os << layout.name;
}

std::vector<WriterField> fieldsFor(int version)
{
    // These six types go into every table. The first columns form the key of a keyed layout, so
    // their order matters: with two key fields the key is Name and Day.
    std::vector<WriterField> fields{
        {"Name", FieldType::Alpha, 20},    {"Day", FieldType::Date, 0},
        {"Small", FieldType::Short, 0},    {"Price", FieldType::Currency, 0},
        {"Measure", FieldType::Number, 0}, {"Long text", FieldType::Alpha, 255},
    };
    // The nine further types are added from version 10 on, so version 9 gets 6 columns and version
    // 12 gets 15. For a Bcd field the size is its number of decimals, not its width.
    if (version >= 10) {
        const std::vector<WriterField> later{
            {"Count", FieldType::Long, 0}, {"Done", FieldType::Logical, 0},
            {"At", FieldType::Time, 0},    {"Stamp", FieldType::Timestamp, 0},
            {"Id", FieldType::AutoInc, 0}, {"Cents", FieldType::Bcd, 2},
            {"Whole", FieldType::Bcd, 0},  {"Fraction", FieldType::Bcd, 32},
            {"Raw", FieldType::Bytes, 16},
        };
        fields.insert(fields.end(), later.begin(), later.end());
    }
    return fields;
}

// Walks round the list as i grows; i must not be negative and the list not empty. The result
// points into the list, which the callers below pass as a temporary, so it must be copied within
// the same statement, as their return does.
template <typename T> const T& pick(const std::vector<T>& values, int i)
{
    return values[static_cast<std::size_t>(i) % values.size()];
}

// A value for row and column: edge values of each type, with NULLs spread over every column.
Value sampleValue(const WriterField& field, int row, int column)
{
    // Comes before the NULL rule, so this column counts 1, 2, 3 without gaps.
    if (field.type == FieldType::AutoInc)
        return std::int32_t{row + 1};
    // Since 7 and 11 share no factor, each column gets one NULL in any 11 rows running. Column 0
    // has its first at row 7 (49 % 11 = 5), column 1 at row 5 (38 % 11 = 5).
    if ((row * 7 + column * 3) % 11 == 5)
        return Null{};
    const int i = row + column;
    switch (field.type) {
    case FieldType::Alpha: {
        static const std::vector<std::string> texts{"A", "Smith & Co.", "caf\xE9 cr\xE8me",
                                                    "  leading blanks", "tab\there"};
        std::string text = pick(texts, i) + " " + std::to_string(row);
        // Fills the field to its last byte, which leaves no room for a closing zero. Row 0 of the
        // 20-wide Name is twenty times 'a'.
        if (i % 9 == 0)
            text.assign(static_cast<std::size_t>(field.size), static_cast<char>('a' + row % 26));
        // Long row numbers can overrun the field: "  leading blanks 1003" has 21 characters and
        // Name takes 20. Cutting here keeps the expected text equal to what fits.
        text.resize(std::min(text.size(), static_cast<std::size_t>(field.size)));
        return text;
    }
    case FieldType::Short:
        // Starts at -32767 because -32768 would be stored as all zero bytes, which is the format's
        // NULL. The Long values below stop one short of their minimum for the same reason.
        return pick<std::int32_t>({-32767, 32767, 0, -1, 1, 12345}, i);
    case FieldType::Long:
        return pick<std::int32_t>({-2147483647, 2147483647, 0, -1, 1, 123456789}, i);
    case FieldType::Date:
        // Day numbers count from day 1 = 0001-01-01. On that scale 730120 is 2000-01-01, 3652059
        // is 9999-12-31, and -366 lies before year 1.
        return pick<std::int32_t>({1, 736695, -366, 3652059, 730120 + row}, i);
    case FieldType::Time:
        // Milliseconds since midnight: 86399999 is the last one of a day and 3601000 is 01:00:01.
        return pick<std::int32_t>({0, 86399999, 3601000, 43200000 + row}, i);
    case FieldType::Currency:
        return pick<double>({0.0, -40.0, 7320.0, 1234567.89, -0.01}, i);
    case FieldType::Number:
        return pick<double>({0.0, 1e300, -1e-300, -1.387, 200.36, 3.141592653589793, -0.0}, i);
    case FieldType::Timestamp:
        // Milliseconds on the same day scale: 63716202001000 is day 737456 times 86400000 plus
        // 3601000, which is 2020-02-01 01:00:01.
        return pick<double>({63716202001000.0, 86400000.0, 63716202001000.0 + row * 1000.0}, i);
    case FieldType::Logical:
        return i % 3 == 0;
    case FieldType::Bcd: {
        // The longest values use up 32 digits in all: 30 whole digits beside 2 decimals here, 32
        // whole digits where there are no decimals.
        if (field.size == 2)
            return pick<std::string>(
                {"1.23", "-1.23", "0", "0.01", "-99.99", "123456789012345678901234567890"}, i);
        if (field.size == 0)
            return pick<std::string>({"1", "-1", "0", "12345678901234567890123456789012", "-7"}, i);
        return pick<std::string>({"0.123", "-0.5", "0.00000000000000000000000000000001", "0"}, i);
    }
    // The length 8 must be given, as a string made from the literal alone would end at the zero in
    // its second place. With the row number the value has 9 to 12 bytes, fewer than the field's
    // 16.
    case FieldType::Bytes:
        // pxlib takes a leading zero byte for NULL, so zeros only inside.
        return std::string("\x01\x00\xFF raw\x00", 8) + std::to_string(row);
    default:
        return Null{};
    }
}

// pxlib's text for a BCD value: the integer part, a point, then exactly `decimals` digits.
std::string pxlibBcdText(std::string text, int decimals)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.erase(0, 1);
    }
    const std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // For a whole part of nothing but zeros the search finds no position, and the minimum turns
    // that into "erase everything"; the next step then puts back a single zero.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty())
        whole = "0";
    // Pads with zeros or cuts to the wanted length. "1.5" with 2 decimals becomes "1.50", and "1"
    // with none becomes "1.", with the point kept.
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    // Zero carries no minus sign, so "-0.00" is expected as "0.00".
    if (whole == "0" && fraction.find_first_not_of('0') == std::string::npos)
        negative = false;
    return (negative ? "-" : "") + whole + "." + fraction;
}

// Lets a unique_ptr own the pxlib document, so it is closed and then released even when an ASSERT
// leaves the test early.
struct PxDocDeleter {
    void operator()(pxdoc_t* doc) const
    {
        PX_close(doc);
        PX_delete(doc);
    }
};

class WriterPxlib : public ::testing::TestWithParam<Layout> {};

// Writes the layout's table, keeps a copy of each row, then lets pxlib open the result. Header and
// field list are checked first, because the value checks rely on the lengths pxlib reports there.
TEST_P(WriterPxlib, PxlibReadsEveryValue)
{
    const Layout& layout = GetParam();
    const std::vector<WriterField> fields = fieldsFor(layout.version);
    WriterOptions options;
    options.version = layout.version;
    options.blockSizeKiB = layout.blockSizeKiB;
    options.codePage = layout.codePage;
    options.keyFields = layout.keyFields;
    options.password = layout.password;
    TableWriter writer(fields, options);
    std::vector<std::vector<Value>> rows;
    for (int r = 0; r < layout.records; ++r) {
        std::vector<Value> row;
        for (std::size_t c = 0; c < fields.size(); ++c)
            row.push_back(sampleValue(fields[c], r, static_cast<int>(c)));
        writer.addRecord(row);
        rows.push_back(std::move(row));
    }
    EXPECT_EQ(writer.recordCount(), rows.size());
    TempDir dir;
    const std::string path = dir.file("SAMPLE.DB");
    writer.write(path);
    // Without memo columns the writer must not create a memo file; pxlib could not read the table
    // beside one.
    EXPECT_FALSE(std::filesystem::exists(dir.file("SAMPLE.MB")));

    std::unique_ptr<pxdoc_t, PxDocDeleter> px(PX_new());
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(PX_open_file(px.get(), path.c_str()), 0);
    const pxhead_t* head = px->px_head;
    EXPECT_EQ(head->px_fileversion, layout.pxlibVersion);
    EXPECT_EQ(head->px_filetype, layout.keyFields > 0 ? pxfFileTypIndexDB : pxfFileTypNonIndexDB);
    EXPECT_EQ(head->px_maxtablesize, layout.blockSizeKiB);
    EXPECT_EQ(head->px_primarykeyfields, layout.keyFields);
    // Versions 3 and 4 have no code page in their header, so there is nothing to compare.
    if (layout.version >= 5) {
        EXPECT_EQ(head->px_doscodepage, layout.codePage);
    }
    ASSERT_EQ(PX_get_num_records(px.get()), layout.records);
    ASSERT_EQ(PX_get_num_fields(px.get()), static_cast<int>(fields.size()));
    const pxfield_t* pf = PX_get_fields(px.get());
    std::vector<int> offsets;
    // pxlib returns a record as one run of bytes, so each field's start is the sum of the lengths
    // before it: Name at 0, Day at 20, Small at 24. The sum must come out as the record size.
    int offset = 0;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        EXPECT_EQ(std::string(pf[c].px_fname), fields[c].name);
        EXPECT_EQ(static_cast<int>(pf[c].px_ftype), static_cast<int>(fields[c].type));
        if (fields[c].type == FieldType::Bcd) {
            EXPECT_EQ(pf[c].px_fdc, fields[c].size);
        }
        offsets.push_back(offset);
        offset += pf[c].px_flen;
    }
    ASSERT_EQ(PX_get_recordsize(px.get()), offset);

    std::vector<char> record(static_cast<std::size_t>(offset));
    for (int r = 0; r < layout.records; ++r) {
        ASSERT_NE(PX_get_record(px.get(), r, record.data()), nullptr) << "record " << r;
        for (std::size_t c = 0; c < fields.size(); ++c) {
            const Value& expected = rows[static_cast<std::size_t>(r)][c];
            if (std::holds_alternative<Null>(expected))
                continue; // pxlib 0.6.8 decodes NULLs as values
            SCOPED_TRACE("record " + std::to_string(r) + " field " + fields[c].name);
            char* data = record.data() + offsets[c];
            const int len = pf[c].px_flen;
            switch (fields[c].type) {
            case FieldType::Alpha: {
                char* text = nullptr;
                ASSERT_EQ(PX_get_data_alpha(px.get(), data, len, &text), 1);
                EXPECT_EQ(std::string(text), std::get<std::string>(expected));
                // The text was allocated by pxlib, so it goes back through the document's own free
                // function.
                px->free(px.get(), text);
                break;
            }
            case FieldType::Bytes: {
                char* bytes = nullptr;
                ASSERT_EQ(PX_get_data_bytes(px.get(), data, len, &bytes), 1);
                // The field has a fixed width and comes back whole, so the shorter expected value
                // is filled up with zero bytes.
                std::string padded = std::get<std::string>(expected);
                padded.resize(static_cast<std::size_t>(len), '\0');
                EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(len)), padded);
                px->free(px.get(), bytes);
                break;
            }
            case FieldType::Short: {
                short value = 0;
                ASSERT_EQ(PX_get_data_short(px.get(), data, len, &value), 1);
                EXPECT_EQ(value, std::get<std::int32_t>(expected));
                break;
            }
            // All four are stored as 4-byte integers and read by the same call; just the meaning
            // of the number differs.
            case FieldType::Long:
            case FieldType::AutoInc:
            case FieldType::Date:
            case FieldType::Time: {
                long value = 0;
                ASSERT_EQ(PX_get_data_long(px.get(), data, len, &value), 1);
                EXPECT_EQ(value, std::get<std::int32_t>(expected));
                break;
            }
            case FieldType::Number:
            case FieldType::Currency:
            case FieldType::Timestamp: {
                double value = 0;
                ASSERT_EQ(PX_get_data_double(px.get(), data, len, &value), 1);
                // Comparing bits instead of values tells -0.0 from 0.0, which == would take as
                // equal, and allows no rounding.
                EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
                          std::bit_cast<std::uint64_t>(std::get<double>(expected)))
                    << value << " vs " << std::get<double>(expected);
                break;
            }
            case FieldType::Logical: {
                char value = 0;
                ASSERT_EQ(PX_get_data_byte(px.get(), data, len, &value), 1);
                EXPECT_EQ(value != 0, std::get<bool>(expected));
                break;
            }
            case FieldType::Bcd: {
                char* text = nullptr;
                ASSERT_EQ(PX_get_data_bcd(px.get(), reinterpret_cast<unsigned char*>(data),
                                          pf[c].px_fdc, &text),
                          1);
                EXPECT_EQ(std::string(text),
                          pxlibBcdText(std::get<std::string>(expected), fields[c].size));
                px->free(px.get(), text);
                break;
            }
            // A type added to fieldsFor without a case here fails the test instead of passing
            // unread.
            default:
                FAIL() << "unexpected type";
            }
        }
    }
}

std::string layoutName(const ::testing::TestParamInfo<Layout>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, WriterPxlib, ::testing::ValuesIn(kLayouts), layoutName);

} // namespace
