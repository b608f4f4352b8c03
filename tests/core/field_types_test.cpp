// A host table whose field descriptor gives a field that the program reads another type is
// refused when the tables open, with the table, the field, its type and the expected one; a
// type read the same way is accepted.

#include "support/HostBuilder.h"

#include "host/HostSchema.h"
#include "schedule/HostTables.h"
#include "tables/Tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives field `field` (its place in the host's layout) of a written table the type byte `type`,
// and dates the file back so that the reader does not wait for it to be quiet.
void retype(const QString& path, std::span<const host::FieldLayout> layout, std::string_view field,
            std::uint8_t type)
{
    const fs::path file = path.toStdString();
    std::vector<char> bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GE(bytes.at(0x39), 4) << "a table with the data header";
    std::size_t i = 0;
    while (i < layout.size() && layout[i].name != field)
        ++i;
    ASSERT_LT(i, layout.size()) << field;
    bytes.at(0x78 + 2 * i) = static_cast<char>(type); // the descriptor: type, then size
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(10));
}

struct RetypeCase {
    const char* name;
    const char* table;
    const char* field;
    std::uint8_t type;
    const char* message; // empty: accepted
};

void PrintTo(const RetypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FieldTypes : public testing::TestWithParam<RetypeCase> {};

TEST_P(FieldTypes, AFieldReadAsAnotherTypeIsRefusedWhenTheTablesOpen)
{
    HostBuilder host;
    host.writeStandardTables();
    EventSpec withMemo = dayEvent(QStringLiteral("C1"), QStringLiteral("ABC"), 1);
    withMemo.memo = QStringLiteral("Bring the contract");
    host.writeEvents({withMemo});
    host.useSession();
    const QString table = QString::fromLatin1(GetParam().table);
    const auto layout = table == QLatin1String(host::events::Table)
                            ? host::eventFields(host::EventFields::All)
                        : table == QLatin1String(host::contacts::Table) ? host::contactFields()
                                                                        : host::databaseFields();
    retype(host.tablePath(table), layout, GetParam().field, GetParam().type);

    TwwTable events;
    TTable contacts, databases, users;
    std::string message;
    try {
        HostTables::openScheduleTables({events, contacts, databases, users},
                                       [](const QStringList&) {});
    } catch (const EngineError& e) {
        message = e.what();
    }
    EXPECT_EQ(message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, FieldTypes,
    testing::Values(RetypeCase{"CompletedAsAlpha", host::events::Table, host::events::Completed,
                               0x01, "EVENT.DB: field Completed is Alpha(1), expected Logical"},
                    RetypeCase{"DurationAsDate", host::events::Table, host::events::Duration, 0x02,
                               "EVENT.DB: field Duration is Date, expected Long Integer"},
                    RetypeCase{"MemoAsAlpha", host::events::Table, "Memo", 0x01,
                               "EVENT.DB: field Memo is Alpha(60), expected Memo"},
                    RetypeCase{"EventTimeAsLong", host::events::Table, host::events::EventTime,
                               0x04, "EVENT.DB: field EventTime is Long Integer, expected Time"},
                    RetypeCase{"ContactDbAsBytes", host::contacts::Table, host::contacts::DB, 0x18,
                               "CONTACT.DB: field DB is Bytes, expected Alpha"},
                    RetypeCase{"DatabaseNameAsBytes", host::databases::Table, host::databases::Db,
                               0x18, "DATABASE.DB: field db is Bytes, expected Alpha"},
                    RetypeCase{"DurationAsAutoincrement", host::events::Table,
                               host::events::Duration, 0x16, ""},
                    RetypeCase{"AFieldNotReadAsAnother", host::events::Table, "Priority", 0x18,
                               ""}),
    [](const testing::TestParamInfo<RetypeCase>& p) { return std::string(p.param.name); });

// Writes a table's stored code page and dates the file back.
void setCodePage(const QString& path, std::uint16_t codePage)
{
    const fs::path file = path.toStdString();
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(0x6A);
    const char bytes[] = {static_cast<char>(codePage & 0xFF), static_cast<char>(codePage >> 8)};
    f.write(bytes, 2);
    f.close();
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(10));
}

// A code page that no converter knows is said once for the table, however often it is read,
// and its text is read (in the code page of tables that store none).
TEST(CodePages, AnUnknownCodePageIsSaidOnceAndReadAs1252)
{
    for (const std::uint16_t codePage : {std::uint16_t{9999}, std::uint16_t{65535}}) {
        SCOPED_TRACE(codePage);
        HostBuilder host;
        host.writeStandardTables();
        host.writeEvents({dayEvent(QStringLiteral("C1"), QStringLiteral("ABC"), 0, QTime(9, 0),
                                   QStringLiteral("Call"), QStringLiteral("Caf\u00E9"))});
        host.useSession();
        setCodePage(host.tablePath(QLatin1String(host::events::Table)), codePage);
        QStringList told;
        Session().setWarningHandler([&](const QString& text) { told << text; });
        for (int i = 0; i < 2; ++i) {
            TTable events;
            events.setDatabaseName(HostTables::Alias);
            events.setTableName(QLatin1String(host::events::Table));
            events.Open();
            events.First();
            EXPECT_EQ(events.FieldByName(host::events::Summary).AsString(),
                      QStringLiteral("Caf\u00E9"));
        }
        EXPECT_EQ(told, QStringList{QStringLiteral("EVENT.DB stores code page %1, which is not "
                                                   "known; its text is read as code page 1252")
                                        .arg(codePage)});
        Session().reset();
    }
}

TEST(CodePages, AKnownCodePageIsNotSaid)
{
    HostBuilder host;
    host.writeStandardTables();
    host.useSession();
    setCodePage(host.tablePath(QLatin1String(host::events::Table)), 866);
    QStringList told;
    Session().setWarningHandler([&](const QString& text) { told << text; });
    TTable events;
    events.setDatabaseName(HostTables::Alias);
    events.setTableName(QLatin1String(host::events::Table));
    events.Open();
    EXPECT_TRUE(told.isEmpty()) << told.join(u'\n').toStdString();
    Session().reset();
}

} // namespace
