// Every damaged table must end in pdx::Error naming the file, by fromBytes() and by open(),
// while all its records and fields are read; never a crash, hang or sanitizer report.

#include "paradox/MemoFile.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "support/DamagedCorpus.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using enginetest::fixturesDir;

const std::vector<DamagedTable>& corpus()
{
    static const std::vector<DamagedTable> tables = damagedTables(fixturesDir());
    return tables;
}

std::vector<std::string> caseIds()
{
    std::vector<std::string> ids;
    for (const DamagedTable& t : corpus())
        ids.push_back(t.id);
    return ids;
}

const DamagedTable& byId(const std::string& id)
{
    for (const DamagedTable& t : corpus())
        if (t.id == id)
            return t;
    throw std::logic_error("no damaged table " + id);
}

// Decodes a value that its bytes alone do not prove sound: a BCD number, or a memo, blob, OLE
// or graphic value. Fixed-size values cannot be damaged beyond their bytes.
template <class Bcd, class Blob>
void decodeValue(pdx::FieldType type, const Bcd& bcd, const Blob& blob)
{
    switch (type) {
    case pdx::FieldType::Bcd:
        bcd();
        break;
    case pdx::FieldType::Memo:
    case pdx::FieldType::Blob:
    case pdx::FieldType::FmtMemo:
    case pdx::FieldType::Ole:
    case pdx::FieldType::Graphic:
        blob();
        break;
    default:
        break;
    }
}

// Reads everything the table offers; returns the messages of the errors met on the way.
std::vector<std::string> readAll(const std::function<pdx::Table()>& open)
{
    std::vector<std::string> errors;
    try {
        const pdx::Table table = open();
        for (std::size_t row = 0; row < table.recordCount(); ++row) {
            for (int f = 0; f < static_cast<int>(table.fields().size()); ++f) {
                try {
                    if (table.isNull(row, f))
                        continue;
                    decodeValue(
                        table.fields()[static_cast<std::size_t>(f)].type,
                        [&] { (void)table.bcd(row, f); }, [&] { (void)table.blob(row, f); });
                } catch (const pdx::Error& e) {
                    errors.push_back(e.what());
                }
            }
        }
    } catch (const pdx::Error& e) {
        errors.push_back(e.what());
    }
    return errors;
}

void expectNamedErrors(const std::vector<std::string>& errors, const DamagedTable& t)
{
    ASSERT_FALSE(errors.empty()) << t.id << " was read without an error";
    const std::string memoName = pdx::MemoFile::nameFor(t.tableName);
    for (const std::string& message : errors) {
        const bool named = message.find(t.tableName) != std::string::npos ||
                           message.find(memoName) != std::string::npos;
        EXPECT_TRUE(named) << "message does not name the file: " << message;
        EXPECT_EQ(message.find(kFixturePassword), std::string::npos)
            << "message shows the password: " << message;
    }
}

pdx::OpenOptions fixtureOptions()
{
    pdx::OpenOptions options;
    options.passwords = {kFixturePassword};
    options.quietInterval = std::chrono::milliseconds(0); // written here just before the read
    return options;
}

class Damaged : public testing::TestWithParam<std::string> {};

TEST_P(Damaged, FromBytesEndsInNamedError)
{
    const DamagedTable& t = byId(GetParam());
    const auto errors =
        readAll([&] { return pdx::Table::fromBytes(t.tableName, t.db, t.mb, fixtureOptions()); });
    expectNamedErrors(errors, t);
}

// The damaged table's files in dir; the path of its .DB.
std::filesystem::path writeTable(const enginetest::TempDir& dir, const DamagedTable& t)
{
    const auto dbPath = dir / t.tableName;
    enginetest::writeFile(dbPath, t.db);
    if (!t.mb.empty())
        enginetest::writeFile(dir / pdx::MemoFile::nameFor(t.tableName), t.mb);
    return dbPath;
}

TEST_P(Damaged, OpenEndsInNamedError)
{
    const DamagedTable& t = byId(GetParam());
    enginetest::TempDir dir;
    const auto dbPath = writeTable(dir, t);
    const auto errors =
        readAll([&] { return pdx::Table::open(dbPath.string(), fixtureOptions()); });
    expectNamedErrors(errors, t);
}

// The reading of chosen fields, as the program reads its tables: every field held, every value
// decoded, every record fetched again.
TEST_P(Damaged, ReadingEndsInNamedError)
{
    const DamagedTable& t = byId(GetParam());
    enginetest::TempDir dir;
    const auto dbPath = writeTable(dir, t);
    std::vector<std::string> errors;
    const auto note = [&](const std::function<void()>& read) {
        try {
            read();
        } catch (const pdx::Error& e) {
            errors.push_back(e.what());
        }
    };
    note([&] {
        const pdx::Reading reading = pdx::Reading::openHolding(
            dbPath.string(), [](const pdx::Field&) { return true; }, fixtureOptions());
        std::vector<std::size_t> rows;
        for (std::size_t row = 0; row < reading.recordCount(); ++row) {
            rows.push_back(row);
            for (int f = 0; f < static_cast<int>(reading.fields().size()); ++f)
                note([&] {
                    const pdx::Cell cell = reading.cell(row, f);
                    if (cell.isNull())
                        return;
                    decodeValue(
                        cell.field().type, [&] { (void)cell.bcd(); },
                        [&] { (void)reading.blob(row, f); });
                });
        }
        const pdx::Records records = reading.fetch(rows);
        ASSERT_EQ(records.size(), rows.size());
    });
    expectNamedErrors(errors, t);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Damaged, testing::ValuesIn(caseIds()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             return param.param;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Damaged);

TEST(DamagedCorpus, FixturesPresent)
{
    VANTREL_REQUIRE_FIXTURES();
    // The undamaged sources read cleanly, so each case's error comes from its damage.
    std::map<std::string, const DamagedTable*> sources;
    for (const DamagedTable& t : corpus())
        sources.emplace(t.tableName, &t);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixturesDir())) {
        if (!sources.count(entry.path().filename().string()))
            continue;
        const auto errors =
            readAll([&] { return pdx::Table::open(entry.path().string(), fixtureOptions()); });
        EXPECT_TRUE(errors.empty()) << entry.path() << ": " << (errors.empty() ? "" : errors[0]);
    }
}

} // namespace
