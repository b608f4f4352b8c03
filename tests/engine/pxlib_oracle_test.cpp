// Every non-NULL value of every fixture table without a memo file, compared with pxlib's
// reading. (Debian's pxlib aborts on tables with a .MB and reads NULLs as values.)

#include "paradox/Table.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

// pxlib's header has no C++ linkage block of its own.
extern "C" {
#include <paradox.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Reads the fixture tables that have no memo file with both pdx::Table and pxlib and expects the
// same values. The test walks the fixture tree, filters by extension and hasMemoFile(), and gives
// each remaining path to compareTable(). That first checks that the counts of records and fields
// agree, then steps through pxlib's raw record and decodes each field on both sides. PxDoc and
// PxString release what pxlib allocated even when an ASSERT leaves compareTable() early; the walk
// then goes on with the next table.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool hasMemoFile(const fs::path& db)
{
    // Looks through the whole directory and compares in lower case because the file system may
    // tell cases apart: CUSTOMER.DB can go with CUSTOMER.MB or customer.mb.
    for (const auto& entry : fs::directory_iterator(db.parent_path()))
        if (lower(entry.path().filename().string()) == lower(db.stem().string() + ".mb"))
            return true;
    return false;
}

struct PxDoc {
    pxdoc_t* doc = PX_new();
    ~PxDoc()
    {
        // PX_close uses the document that PX_delete frees, so the order matters.
        PX_close(doc);
        PX_delete(doc);
    }
};

// The string comes from pxlib's allocator and goes back through doc->free. Each PxString must
// therefore end before its PxDoc, as those in the case blocks below do. A call that set no value
// leaves nothing to free.
struct PxString {
    pxdoc_t* doc;
    char* value = nullptr;
    ~PxString()
    {
        if (value)
            doc->free(doc, value);
    }
};

void compareTable(const fs::path& path)
{
    pdx::OpenOptions options;
    options.passwords = {"123"};
    const pdx::Table ours = pdx::Table::open(path.string(), options);

    PxDoc px;
    ASSERT_NE(px.doc, nullptr);
    ASSERT_EQ(PX_open_file(px.doc, path.c_str()), 0);
    ASSERT_EQ(static_cast<std::size_t>(PX_get_num_records(px.doc)), ours.recordCount());
    ASSERT_EQ(static_cast<std::size_t>(PX_get_num_fields(px.doc)), ours.fields().size());
    const pxfield_t* pxFields = PX_get_fields(px.doc);
    std::vector<char> record(static_cast<std::size_t>(PX_get_recordsize(px.doc)));

    using T = pdx::FieldType;
    for (std::size_t row = 0; row < ours.recordCount(); ++row) {
        ASSERT_NE(PX_get_record(px.doc, static_cast<int>(row), record.data()), nullptr);
        int offset = 0;
        for (int f = 0; f < static_cast<int>(ours.fields().size()); ++f) {
            const pdx::Field& field = ours.fields()[static_cast<std::size_t>(f)];
            char* data = record.data() + offset;
            const int len = pxFields[f].px_flen;
            // Fields lie in the record without gaps, so offset must move on before the null check
            // skips the rest: after a 4-byte first field the next one starts at 4, null or not.
            offset += len;
            ASSERT_EQ(pxFields[f].px_ftype, static_cast<char>(field.type));
            if (ours.isNull(row, f))
                continue;
            SCOPED_TRACE(testing::Message() << "record " << row + 1 << " field " << field.name);
            switch (field.type) {
            case T::Alpha: {
                PxString s{px.doc};
                ASSERT_GT(PX_get_data_alpha(px.doc, data, len, &s.value), 0);
                EXPECT_EQ(ours.alpha(row, f), std::string_view(s.value));
                break;
            }
            case T::Bytes: {
                PxString s{px.doc};
                ASSERT_GT(PX_get_data_bytes(px.doc, data, len, &s.value), 0);
                // The length is given because the bytes can hold zeros, where a plain C string
                // would end.
                EXPECT_EQ(ours.bytes(row, f), std::string(s.value, static_cast<std::size_t>(len)));
                break;
            }
            case T::Short: {
                short v = 0;
                ASSERT_GT(PX_get_data_short(px.doc, data, len, &v), 0);
                EXPECT_EQ(ours.integer(row, f), v);
                break;
            }
            case T::Long:
            case T::AutoInc:
            case T::Date:
            case T::Time: {
                long v = 0;
                ASSERT_GT(PX_get_data_long(px.doc, data, len, &v), 0);
                // pxlib reads all four types as one integer, while pdx has separate accessors for
                // dates and times.
                const std::int32_t mine = field.type == T::Date   ? ours.date(row, f)
                                          : field.type == T::Time ? ours.timeMs(row, f)
                                                                  : ours.integer(row, f);
                EXPECT_EQ(mine, v);
                break;
            }
            case T::Number:
            case T::Currency:
            case T::Timestamp: {
                double v = 0;
                ASSERT_GT(PX_get_data_double(px.doc, data, len, &v), 0);
                const double mine =
                    field.type == T::Timestamp ? ours.timestampMs(row, f) : ours.number(row, f);
                // Both sides decode the same stored bytes, so no tolerance is needed.
                EXPECT_EQ(mine, v);
                break;
            }
            case T::Logical: {
                char v = 0;
                ASSERT_GT(PX_get_data_byte(px.doc, data, len, &v), 0);
                EXPECT_EQ(ours.logical(row, f), v != 0);
                break;
            }
            case T::Bcd: {
                // pxlib prints every nibble; ours stops at a double's precision.
                PxString s{px.doc};
                ASSERT_GT(PX_get_data_bcd(px.doc, reinterpret_cast<unsigned char*>(data),
                                          pxFields[f].px_fdc, &s.value),
                          0);
                const double theirs = std::strtod(s.value, nullptr);
                const double mine = std::strtod(ours.bcd(row, f).c_str(), nullptr);
                // The tolerance is relative: 1.23e-14 for the value 1.23, and none at all for
                // zero.
                EXPECT_NEAR(mine, theirs, std::abs(theirs) * 1e-14) << s.value;
                break;
            }
            // A field type without a case above also ends here, so a new type cannot pass
            // uncompared.
            default:
                ADD_FAILURE() << "memo field in a table without a memo file";
            }
        }
    }
}

TEST(PxlibOracle, EveryNonNullValueMatches)
{
    VANTREL_REQUIRE_FIXTURES();
    PX_boot();
    std::size_t tables = 0;
    for (const auto& entry : fs::recursive_directory_iterator(enginetest::fixturesDir())) {
        const fs::path& p = entry.path();
        if (lower(p.extension().string()) != ".db" || hasMemoFile(p))
            continue;
        SCOPED_TRACE(p.string());
        compareTable(p);
        ++tables;
    }
    // Without this, a walk that found no table to compare would pass.
    EXPECT_GT(tables, 0u);
    PX_shutdown();
}

} // namespace
