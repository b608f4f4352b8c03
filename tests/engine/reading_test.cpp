// The reading of chosen fields: the same values as the whole table on every real table, only
// the fields asked for held, records fetched later only from the state the reading saw.

#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "paradox_writer/Writer.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

namespace fs = std::filesystem;
using enginetest::fixturesDir;

using enginetest::settledOptions;

using enginetest::errorOf;

// Gives the names in field order. A reading opened with all of them holds the entire record, which
// lets the comparison below go through the table's field indexes without meeting a field that was
// not read.
std::vector<std::string> allNames(const pdx::Table& t)
{
    std::vector<std::string> names;
    for (const pdx::Field& f : t.fields())
        names.push_back(f.name);
    return names;
}

// Every field of every record through the reading, every record through a later fetch and every
// memo value through it, against the whole table.
void expectSameAsTable(const fs::path& path, const pdx::OpenOptions& o)
{
    const pdx::Table table = pdx::Table::open(path.string(), o);
    const pdx::Reading reading = pdx::Reading::open(path.string(), allNames(table), o);
    // The counts are asserted, not just expected, because the loops below index both objects by
    // the table's counts. After a mismatch the cell calls would fail for a reason that hides the
    // real one.
    ASSERT_EQ(reading.recordCount(), table.recordCount());
    ASSERT_EQ(reading.fields().size(), table.fields().size());
    EXPECT_EQ(reading.stamp(), table.stamp());
    EXPECT_EQ(reading.version(), table.version());
    EXPECT_EQ(reading.codePage(), table.codePage());
    EXPECT_EQ(reading.encrypted(), table.encrypted());
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < table.recordCount(); ++r) {
        rows.push_back(r);
        for (std::size_t f = 0; f < table.fields().size(); ++f) {
            const pdx::Field& field = table.fields()[f];
            const pdx::Cell cell = reading.cell(r, static_cast<int>(f));
            // The stored bytes are compared, not the decoded values, so a difference that two
            // decoders would both smooth over still shows. The table's record is one block of
            // bytes with the field at its offset, while the reading gives a pointer to that
            // field's own bytes.
            ASSERT_EQ(std::memcmp(cell.data(), table.record(r) + field.offset,
                                  static_cast<std::size_t>(field.size)),
                      0)
                << "record " << r << " field " << field.name;
            ASSERT_EQ(cell.isNull(), table.isNull(r, static_cast<int>(f)));
        }
    }
    // The rows asked for are 0, 1, 2 and so on, so entry i of the fetch is record i of the table.
    // That is why the loop below can use i for both sides.
    const pdx::Records records = reading.fetch(rows);
    ASSERT_EQ(records.size(), rows.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        for (std::size_t f = 0; f < table.fields().size(); ++f) {
            const pdx::Field& field = table.fields()[f];
            const int index = static_cast<int>(f);
            ASSERT_EQ(std::memcmp(records.cell(i, index).data(), table.record(i) + field.offset,
                                  static_cast<std::size_t>(field.size)),
                      0);
            // These five types have their value fetched through blob, which can fail for a single
            // record of a table that otherwise opens. The bytes compared above are just what the
            // record itself stores for them.
            if (field.type == pdx::FieldType::Memo || field.type == pdx::FieldType::Blob ||
                field.type == pdx::FieldType::FmtMemo || field.type == pdx::FieldType::Graphic ||
                field.type == pdx::FieldType::Ole) {
                std::string ours, theirs;
                // Each string is assigned only after its blob call returns. If both sides fail,
                // both stay empty and the two messages decide; if one side fails, the messages
                // differ even where the other value is empty.
                const std::string ourError = errorOf([&] { ours = records.blob(i, index); });
                const std::string theirError = errorOf([&] { theirs = table.blob(i, index); });
                EXPECT_EQ(ourError, theirError);
                EXPECT_EQ(ours, theirs) << "record " << i << " field " << field.name;
            }
        }
    }
}

TEST(Reading, EveryRealTableReadsAsTheWholeTable)
{
    VANTREL_REQUIRE_FIXTURES();
    int tables = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fixturesDir())) {
        std::string ext = entry.path().extension().string();
        // Lowers the extension, so EVENT.DB and event.db are both taken. The cast to unsigned char
        // is needed because tolower is undefined for negative values, which a plain char may have
        // for letters beyond ASCII.
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".db")
            continue;
        SCOPED_TRACE(entry.path().string());
        // The whole table is tried first and its outcome picks the branch: an empty message leads
        // to the full comparison, any other to a check that the reading gives that same message.
        // The reading is then asked for no fields, so an unknown field name cannot be what fails.
        const std::string tableError =
            errorOf([&] { (void)pdx::Table::open(entry.path().string(), settledOptions()); });
        if (!tableError.empty()) {
            // The same fault, named the same way.
            EXPECT_EQ(errorOf([&] {
                          (void)pdx::Reading::open(entry.path().string(), {}, settledOptions());
                      }),
                      tableError);
            continue;
        }
        // A failed assertion in the helper leaves the helper alone, so the loop goes on to the
        // next file and this one is still counted.
        expectSameAsTable(entry.path(), settledOptions());
        ++tables;
    }
    // Guards against passing on nothing: if the walk found no files, or most of them failed to
    // open, no comparison would fail. At least 26 tables have to open.
    EXPECT_GT(tables, 25);
}

// Writes a table, and its memo file beside it, whose values depend on the record number alone. Two
// calls with different counts therefore agree on the records they share, and tests can tell a
// changed file from changed values. An empty password gives an unprotected table.
void writeEvents(const fs::path& path, std::size_t records, const std::string& password,
                 int blockKiB = 4)
{
    pdx::WriterOptions o;
    o.password = password;
    o.blockSizeKiB = blockKiB;
    pdx::TableWriter w({{"Recno", pdx::FieldType::Alpha, 21},
                        {"Summary", pdx::FieldType::Alpha, 200},
                        {"EventDate", pdx::FieldType::Date},
                        {"Completed", pdx::FieldType::Logical},
                        {"Memo", pdx::FieldType::Memo, 20}},
                       o);
    // Record 5 becomes R5, five times the letter f, day 730005, false, and a memo of 35 letters m.
    // Record 190 has an empty Summary, as 190 % 190 is 0. Records whose number is not a multiple
    // of five have a null memo, so tests that read memo text use records such as 0 and 5.
    for (std::size_t i = 0; i < records; ++i)
        w.addRecord(
            {"R" + std::to_string(i), std::string(i % 190, static_cast<char>('a' + i % 26)),
             static_cast<std::int32_t>(730000 + i % 3000), (i % 3) == 0,
             i % 5 == 0 ? pdx::Value(std::string(30 + i % 70, 'm')) : pdx::Value(pdx::Null{})});
    w.write(path.string());
}

TEST(Reading, BigProtectedTableHoldsOnlyTheFieldsAskedFor)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "EVENT.DB";
    writeEvents(db, 20'000, "evt123");
    const pdx::Table table = pdx::Table::open(db.string(), settledOptions({"evt123"}));
    // The names differ from the table's in order, and one in case. Neither matters afterwards:
    // cells are still addressed by the table's own field index, so Recno is 0, EventDate 2 and
    // Completed 3, and the gap at 1 is the Summary left out.
    const pdx::Reading reading = pdx::Reading::open(
        db.string(), {"completed", "Recno", "EventDate"}, settledOptions({"evt123"}));
    ASSERT_EQ(reading.recordCount(), 20'000u);
    EXPECT_TRUE(reading.encrypted());
    EXPECT_TRUE(reading.holds(0));
    EXPECT_FALSE(reading.holds(1));
    EXPECT_TRUE(reading.holds(2));
    EXPECT_TRUE(reading.holds(3));
    // Asserting stops at the first wrong record instead of printing up to 20,000 failures.
    for (std::size_t r = 0; r < table.recordCount(); ++r) {
        ASSERT_EQ(reading.cell(r, 0).alpha(), table.alpha(r, 0)) << r;
        ASSERT_EQ(reading.cell(r, 2).date(), table.date(r, 2)) << r;
        ASSERT_EQ(reading.cell(r, 3).logical(), table.logical(r, 3)) << r;
    }
    // Field 1 exists in the table but is not held, and that is an error, not an empty or null
    // cell. The message gives the zero-based index.
    const std::string notRead = errorOf([&] { (void)reading.cell(0, 1); });
    EXPECT_EQ(notRead, "EVENT.DB: field 1 was not read");
    EXPECT_THROW((void)reading.cell(0, 2).alpha(), pdx::Error); // a date
    EXPECT_THROW((void)reading.cell(20'000, 0), pdx::Error);

    // Read on several threads (the table is several MiB), every field as the whole table.
    expectSameAsTable(db, settledOptions({"evt123"}));

    // The text of a few rows, later, as when they are drawn.
    const pdx::Records some = reading.fetch({19'999, 5, 12'345});
    // Entries keep the order asked for, not file order, so entry 0 is record 19,999 and entry 1 is
    // record 5. No field list is given, so Summary and Memo come along although the reading was
    // opened without them.
    ASSERT_EQ(some.size(), 3u);
    EXPECT_EQ(some.row(0), 19'999u);
    EXPECT_EQ(some.cell(0, 1).alpha(), table.alpha(19'999, 1));
    EXPECT_EQ(some.cell(1, 1).alpha(), table.alpha(5, 1));
    EXPECT_EQ(some.blob(1, 4), table.blob(5, 4));
    EXPECT_EQ(some.cell(2, 0).alpha(), "R12345");

    EXPECT_EQ(errorOf([&] {
                  (void)pdx::Reading::open(db.string(), {"Who"}, settledOptions({"evt123"}));
              }),
              "EVENT.DB: the table has no field Who");
    EXPECT_EQ(
        errorOf([&] { (void)pdx::Reading::open(db.string(), {"Recno"}, settledOptions({})); }),
        "EVENT.DB: the table is password protected and no matching password was given");
}

// A protected table opened without its password fails with its own kind of error, however it
// is opened; other failures are not of that kind.
TEST(Reading, AMissingPasswordIsAKindOfErrorOfItsOwn)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "EVENT.DB";
    writeEvents(db, 50, "evt123");
    const fs::path plain = dir / "PLAIN.DB";
    writeEvents(plain, 50, "");
    // The flag noPassword says whether the opening has to fail for want of a password. Where it is
    // false, a failure of another kind is allowed, and so is success.
    struct Case {
        const char* name;
        fs::path path;
        std::vector<std::string> passwords;
        std::vector<std::string> fields;
        bool noPassword;
    };
    for (const Case& c : {
             Case{"none given", db, {}, {"Recno"}, true},
             Case{"wrong ones", db, {"wrong1", "other77"}, {"Recno"}, true},
             Case{"an empty one", db, {""}, {"Recno"}, true},
             Case{"its own, no such field", db, {"evt123"}, {"Who"}, false},
             Case{"unprotected, no such field", plain, {}, {"Who"}, false},
         }) {
        SCOPED_TRACE(c.name);
        const pdx::OpenOptions o = settledOptions(c.passwords);
        // The lambdas hold c and o by reference, which is enough because they run within the same
        // round of the loop.
        const std::function<void()> opens[] = {
            [&] { (void)pdx::Table::open(c.path.string(), o); },
            [&] { (void)pdx::Reading::open(c.path.string(), c.fields, o); },
        };
        for (const auto& open : opens) {
            try {
                open();
                // A return without an exception is wrong only for the password cases. The whole
                // table takes no field names, so with a matching password, or none needed, it
                // opens even where the reading fails on the field Who.
                if (c.noPassword)
                    ADD_FAILURE() << "opened without its password";
            } catch (const pdx::NoMatchingPassword& e) {
                // This kind is caught ahead of the general error, so the handler below sees
                // nothing but the others. The three cases that may arrive here all use EVENT.DB,
                // so one fixed message fits them.
                EXPECT_TRUE(c.noPassword) << e.what();
                EXPECT_STREQ(e.what(), "EVENT.DB: the table is password protected and no "
                                       "matching password was given");
            } catch (const pdx::Error& e) {
                EXPECT_FALSE(c.noPassword) << e.what();
            }
        }
    }
}

// What a reading holds is chosen by the field, and a fetch reads only the fields asked for.
TEST(Reading, HoldsAndFetchesOnlyTheChosenFields)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "EVENT.DB";
    writeEvents(db, 2'000, "evt123");
    const pdx::OpenOptions o = settledOptions({"evt123"});
    const pdx::Table table = pdx::Table::open(db.string(), o);

    // The choice is made by a function that is shown the field's description, so a caller can pick
    // by type without knowing names. Here it takes field 4 and leaves 0 to 3.
    const pdx::Reading texts = pdx::Reading::openHolding(
        db.string(), [](const pdx::Field& f) { return f.type == pdx::FieldType::Memo; }, o);
    for (int f = 0; f < 4; ++f)
        EXPECT_FALSE(texts.holds(f)) << f;
    EXPECT_TRUE(texts.holds(4));
    // A held memo's value comes from the memo file of the reading's state.
    for (std::size_t r = 0; r < 50; ++r)
        ASSERT_EQ(texts.blob(r, 4), table.blob(r, 4)) << r;

    // A reading that holds no field still knows its record count and the state it saw, which is
    // all the fetches below need from it.
    const pdx::Reading none = pdx::Reading::openHolding(
        db.string(), [](const pdx::Field&) { return false; }, o);
    EXPECT_EQ(none.recordCount(), 2'000u);

    // A row asked for twice is given twice: the four rows make four entries, and entries 1 and 2
    // are both record 3. Callers can match entries to their own list by position.
    const pdx::Records some = none.fetch({1'999, 3, 3, 700}, {1, 3});
    ASSERT_EQ(some.size(), 4u);
    EXPECT_TRUE(some.holds(1));
    EXPECT_TRUE(some.holds(3));
    EXPECT_FALSE(some.holds(0));
    const std::size_t rows[] = {1'999, 3, 3, 700};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(some.row(i), rows[i]);
        EXPECT_EQ(some.cell(i, 1).alpha(), table.alpha(rows[i], 1)) << i;
        EXPECT_EQ(some.cell(i, 3).logical(), table.logical(rows[i], 3)) << i;
    }
    // Fetched records have their own wording, not fetched, where a reading says not read, so the
    // message tells which of the two was asked.
    EXPECT_EQ(errorOf([&] { (void)some.cell(0, 0); }), "EVENT.DB: field 0 was not fetched");
    // A column gives the same bytes as the cells.
    for (const int f : {1, 3}) {
        // The column is checked against the cells by address, for the field description as well as
        // for the data. Both have to point at the same storage; an equal copy elsewhere would not
        // pass.
        const pdx::Records::Column column = some.column(f);
        EXPECT_EQ(column.field, &some.cell(0, f).field());
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(column.at(i), some.cell(i, f).data()) << f << " " << i;
    }
    EXPECT_EQ(errorOf([&] { (void)some.column(0); }), "EVENT.DB: field 0 was not fetched");
    // The table has fields 0 to 4, so 9 is refused by the fetch itself, before there are any
    // records to ask.
    EXPECT_EQ(errorOf([&] { (void)none.fetch({0}, {9}); }), "EVENT.DB: field 9 does not exist");

    // Blobs of fetched records, and of held fields, say when the files have moved on.
    const pdx::Records memos = none.fetch({5}, {4});
    // Read while the files are unchanged, to show that the same call succeeds before it has to
    // fail below. Record 5 is one of those with a memo.
    EXPECT_EQ(memos.blob(0, 4), table.blob(5, 4));
    // The first 2,000 records are written with the same values again and one is added. The
    // failures below therefore come from the files' state, not from a difference in the record
    // asked for.
    writeEvents(db, 2'001, "evt123");
    EXPECT_THROW((void)memos.blob(0, 4), pdx::Changed);
    EXPECT_THROW((void)texts.blob(5, 4), pdx::Changed);
    EXPECT_THROW((void)none.fetch({5}, {1}), pdx::Changed);
    EXPECT_EQ(some.cell(0, 1).alpha(), table.alpha(1'999, 1)); // what was fetched stays
}

TEST(Reading, DatesAndTimesOfEveryRecordAtOnce)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "EVENT.DB";
    pdx::TableWriter w({{"EventDate", pdx::FieldType::Date},
                        {"EventTime", pdx::FieldType::Time},
                        {"Summary", pdx::FieldType::Alpha, 20}},
                       {});
    for (std::int32_t i = 0; i < 3'000; ++i)
        w.addRecord({i % 7 == 0 ? pdx::Value(pdx::Null{}) : pdx::Value(730'000 + i % 40),
                     i % 5 == 0 ? pdx::Value(pdx::Null{}) : pdx::Value(i * 1'000),
                     std::string("s")});
    w.write(db.string());
    const pdx::Reading all =
        pdx::Reading::open(db.string(), {"EventDate", "EventTime", "Summary"}, settledOptions({}));
    // Gives one integer a record, indexed by record number, with 0 standing for null. For a time 0
    // is also midnight, so a caller who must tell the two apart has to ask the cell whether it is
    // null.
    const std::vector<std::int32_t> days = all.dateTimeValues(0), times = all.dateTimeValues(1);
    ASSERT_EQ(days.size(), 3'000u);
    ASSERT_EQ(times.size(), 3'000u);
    for (std::size_t r = 0; r < 3'000; ++r) {
        EXPECT_EQ(days[r], all.cell(r, 0).isNull() ? 0 : all.cell(r, 0).date()) << r;
        EXPECT_EQ(times[r], all.cell(r, 1).isNull() ? 0 : all.cell(r, 1).timeMs()) << r;
    }
    EXPECT_EQ(days[7], 0);
    EXPECT_EQ(times[10], 0);
    EXPECT_EQ(times[3], 3'000);
    EXPECT_THROW((void)all.dateTimeValues(2), pdx::Error); // not a date or time
    // Field 1 is a time and exists, so what fails here is that it is not held. The call above
    // fails on a held field of the wrong type.
    const pdx::Reading dates = pdx::Reading::open(db.string(), {"EventDate"}, settledOptions({}));
    EXPECT_EQ(errorOf([&] { (void)dates.dateTimeValues(1); }), "EVENT.DB: field 1 was not read");
}

// The times of a day's rows, which lie far apart in the file, on a table whose held columns
// are several MiB (held in huge pages where the system grants them): each row's own value, in
// the order asked for, and nothing read past the count.
TEST(Reading, DatesAndTimesOfChosenRowsOfABigTable)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "EVENT.DB";
    pdx::TableWriter w({{"EventDate", pdx::FieldType::Date},
                        {"EventTime", pdx::FieldType::Time},
                        {"Recno", pdx::FieldType::Alpha, 60}},
                       {});
    // The 68 bytes are 4 for the date, 4 for the time and 60 for the text. 70,000 records make
    // 4,760,000 bytes, against 4,194,304 in 4 MiB; a much smaller count or a shorter text would
    // drop below the size this test is about.
    constexpr std::int32_t kRecords = 70'000; // 68 bytes held a record: over 4 MiB
    // The cycles 11, 97, 13 and 86,400 share no common step with the stride of 37 used below, so
    // the rows picked there mix nulls and different values. The largest time is 69,999,000 ms,
    // which fits 32 bits and lies within one day.
    for (std::int32_t i = 0; i < kRecords; ++i)
        w.addRecord({i % 11 == 0 ? pdx::Value(pdx::Null{}) : pdx::Value(730'000 + i % 97),
                     i % 13 == 0 ? pdx::Value(pdx::Null{}) : pdx::Value(i % 86'400 * 1'000),
                     "R" + std::to_string(i)});
    w.write(db.string());
    const pdx::Table table = pdx::Table::open(db.string(), settledOptions());
    const pdx::Reading reading =
        pdx::Reading::open(db.string(), {"EventDate", "EventTime", "Recno"}, settledOptions());
    ASSERT_EQ(reading.recordCount(), static_cast<std::size_t>(kRecords));
    const std::vector<std::int32_t> days = reading.dateTimeValues(0);
    for (std::size_t r = 0; r < table.recordCount(); ++r) {
        ASSERT_EQ(days[r], table.isNull(r, 0) ? 0 : table.date(r, 0)) << r;
        ASSERT_EQ(reading.cell(r, 2).alpha(), table.alpha(r, 2)) << r;
    }

    // Far apart, backwards, some twice; past the count, rows that do not exist.
    std::vector<std::uint32_t> rows;
    // The index is unsigned, so the loop has to stop while 37 can still be subtracted; a test for
    // r >= 0 would never end. From 69,999 it goes down to 69, and the 32 that follows ends it.
    for (std::uint32_t r = kRecords - 1; r >= 37; r -= 37)
        rows.push_back(r);
    rows.insert(rows.end(), {0, 36, 0, 69'999});
    // Taken before the rows that do not exist are appended, so the call below is told of the real
    // ones alone. The 40 that follow lie directly behind them, where a look ahead that ignored the
    // count would run into them.
    const std::size_t count = rows.size();
    rows.insert(rows.end(), 40, 0xFFFFFFF0u);
    // No record has the time -1, and a null gives 0, so a slot left unwritten shows up in the
    // comparison.
    std::vector<std::int32_t> times(count, -1);
    reading.dateTimeValues(1, rows.data(), count, times.data());
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(times[i], table.isNull(rows[i], 1) ? 0 : table.timeMs(rows[i], 1)) << i;
    // Record 69,999 is not null, since 69,999 % 13 is 7, so this pins a real value, 69,999,000,
    // without going through the table.
    EXPECT_EQ(times[0], 69'999 % 86'400 * 1'000);

    // Index 70,000 is the first past the end, and the message counts records from one, hence
    // 70001. The next call passes a count of 1, which leaves that row out, so it is the field's
    // type that fails there.
    const std::uint32_t missing[] = {5, 70'000};
    std::int32_t out[2];
    EXPECT_EQ(errorOf([&] { reading.dateTimeValues(1, missing, 2, out); }),
              "EVENT.DB: record 70001 does not exist (70000 records)");
    EXPECT_EQ(errorOf([&] { reading.dateTimeValues(2, missing, 1, out); }),
              "EVENT.DB: field Recno has type 0x1, not the one asked for");
    // A cell's accessors of another type, and cells that are not there.
    const std::pair<std::function<void()>, std::string> faults[] = {
        {[&] { (void)reading.cell(5, 2).date(); },
         "EVENT.DB: field Recno has type 0x1, not the one asked for"},
        {[&] { (void)reading.cell(5, 1).logical(); },
         "EVENT.DB: field EventTime has type 0x14, not the one asked for"},
        {[&] { (void)reading.cell(5, 0).alpha(); },
         "EVENT.DB: field EventDate has type 0x2, not the one asked for"},
        {[&] { (void)reading.cell(5, 0).timeMs(); },
         "EVENT.DB: field EventDate has type 0x2, not the one asked for"},
        {[&] { (void)reading.cell(70'000, 0); },
         "EVENT.DB: record 70001 does not exist (70000 records)"},
        {[&] { (void)reading.cell(70'000, 7); },
         "EVENT.DB: record 70001 does not exist (70000 records)"},
        {[&] { (void)reading.cell(0, 3); }, "EVENT.DB: field 3 was not read"},
        {[&] { (void)reading.cell(0, -1); }, "EVENT.DB: field -1 was not read"},
    };
    for (const auto& [fault, message] : faults)
        EXPECT_EQ(errorOf(fault), message);
}

// Blocks whose chain does not run through the file in order: the reading follows the chain.
TEST(Reading, ChainOutOfFileOrder)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "EVENT.DB";
    // The smallest block size here gives a long chain: a record takes 246 bytes, so at most four
    // fit 1,024 bytes and 600 records need at least 150 blocks. The swap below needs six.
    writeEvents(db, 600, "", 1);
    auto bytes = enginetest::readFile(db);
    // The header's length is stored at offset 2, low byte first: the bytes 0x00 0x08 mean 2,048.
    // The blocks start right behind it.
    const std::size_t header = bytes[2] | (bytes[3] << 8);
    const std::size_t block = 1024;
    // Blocks are numbered from one, so at(1) is the end of the header and at(2) lies 1,024 bytes
    // further. The block size has to match the one given to the writer above.
    auto at = [&](std::size_t n) {
        return bytes.begin() + static_cast<std::ptrdiff_t>(header + (n - 1) * block);
    };
    // Swap blocks 2 and 5 in the file and relink: 1 -> 5 -> 3 -> 4 -> 2 -> 6.
    std::swap_ranges(at(2), at(3), at(5));
    // A block begins with the number of the next one, low byte first. Here n is a place in the
    // file, so after the swap link(5, ...) changes the block that used to be second.
    auto link = [&](std::size_t n, std::size_t next) {
        at(n)[0] = static_cast<std::uint8_t>(next);
        at(n)[1] = static_cast<std::uint8_t>(next >> 8);
    };
    // Places 1, 5, 3, 4, 2, 6 now hold what were blocks 1 to 6, so following the links gives the
    // records in their old order, while going through the file in order would give the fifth
    // block's records second.
    link(1, 5);
    link(5, 3);
    link(4, 2);
    link(2, 6);
    const fs::path moved = dir / "MOVED.DB";
    enginetest::writeFile(moved, bytes);
    // The memo file is found by the table's name, so the moved table needs its own copy for the
    // memo values compared at the end.
    fs::copy_file(dir / "EVENT.MB", dir / "MOVED.MB");

    // The unmoved file is the yardstick. Comparing the moved file with itself alone would miss a
    // mistake in the order that the table and the reading both made.
    const pdx::Table original = pdx::Table::open(db.string(), settledOptions());
    const pdx::Reading reading = pdx::Reading::open(moved.string(), {"Recno"}, settledOptions());
    ASSERT_EQ(reading.recordCount(), original.recordCount());
    for (std::size_t r = 0; r < original.recordCount(); ++r)
        ASSERT_EQ(reading.cell(r, 0).alpha(), original.alpha(r, 0)) << r;
    const pdx::Records records = reading.fetch({0, 10, 599});
    EXPECT_EQ(records.cell(1, 1).alpha(), original.alpha(10, 1));
    expectSameAsTable(moved, settledOptions());
}

TEST(Reading, FetchSaysWhenTheFilesChangedSinceTheReading)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "EVENT.DB";
    writeEvents(db, 300, "");
    const pdx::Reading reading = pdx::Reading::open(db.string(), {"Recno"}, settledOptions());
    const pdx::Records before = reading.fetch({10});
    EXPECT_TRUE(reading.current());

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    // The changes build on each other, the second working on the files the first left. The loop
    // opens a fresh reading each time, so each change is measured against the state just before
    // it.
    const Change changes[] = {
        {"the table written again", [&] { writeEvents(db, 301, ""); }},
        {"the memo file touched",
         [&] {
             // Neither the table nor the memo file's contents change here, just the memo file's
             // time. That alone has to end the reading's state, as memo values are read from that
             // file later.
             fs::last_write_time(dir / "EVENT.MB",
                                 fs::last_write_time(dir / "EVENT.MB") + std::chrono::seconds(1));
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const pdx::Reading fresh = pdx::Reading::open(db.string(), {"Recno"}, settledOptions());
        // Fetched before the change and without a field list, so entry 0 has its memo field.
        // Record 0 has a memo, so the blob call below has to go to the file.
        const pdx::Records fetched = fresh.fetch({0});
        c.make();
        EXPECT_FALSE(fresh.current());
        EXPECT_THROW((void)fresh.fetch({1}), pdx::Changed);
        EXPECT_THROW((void)fetched.blob(0, 4), pdx::Changed); // its memo is read now
        EXPECT_EQ(fetched.cell(0, 0).alpha(), "R0");          // what was fetched stays
    }
}

// A file far longer than its header addresses (here a 40 GB hole) is read only as far as the
// header addresses it.
TEST(Reading, SparseTailIsNeverRead)
{
    enginetest::TempDir dir;
    const fs::path db = dir / "EVENT.DB";
    writeEvents(db, 500, "");
    const auto size = fs::file_size(db);
    std::error_code ec;
    // The form with an error code reports a refusal instead of throwing, and the test is then
    // skipped. The suffix on 40 makes the product 64 bits wide; 40,000,000,000 does not fit in 32.
    fs::resize_file(db, size + 40ull * 1000 * 1000 * 1000, ec);
    if (ec)
        GTEST_SKIP() << "no sparse files here: " << ec.message();
    // Taken by file length, the tail would be nearly ten million more blocks of 4 KiB. The count
    // of 500 has to come from what the header addresses, for the whole table and for the reading
    // alike.
    EXPECT_EQ(pdx::Table::open(db.string(), settledOptions()).recordCount(), 500u);
    EXPECT_EQ(pdx::Reading::open(db.string(), {"Recno"}, settledOptions()).recordCount(), 500u);
    fs::resize_file(db, size);
}

} // namespace
