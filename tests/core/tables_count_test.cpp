// A table's record count is the number of rows a walk visits, whether it is asked before the
// rows are listed or after, with and without a filter, an index and a range; and a walk set up
// again visits the rows of what it is set up with now.

#include "support/HostBuilder.h"

#include "host/HostSchema.h"
#include "platform/DateFormats.h"
#include "tables/Tables.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

const QDate kDay(2026, 3, 10);

EventSpec event(const char* summary, QDate date, const char* who)
{
    EventSpec e;
    e.recno = QStringLiteral("C1");
    e.who = QLatin1String(who);
    e.summary = QLatin1String(summary);
    e.date = date;
    return e;
}

std::vector<std::int64_t> walkedRecords(TTable& t)
{
    std::vector<std::int64_t> records;
    for (t.First(); !t.Eof(); t.Next())
        records.push_back(t.RecordNumber());
    return records;
}

// One contact, one database, and five events of two users on five days, the session set.
void writeFiveEvents(HostBuilder& host)
{
    host.writeContacts({{QStringLiteral("C1"), QStringLiteral("Main"), QStringLiteral("Acme"),
                         QStringLiteral("Smith"), QStringLiteral("Ann")}});
    host.writeDatabases({QStringLiteral("Main")});
    host.writeUsers({QStringLiteral("ABC")});
    host.useSession();
    host.writeEvents({event("a", kDay, "ABC"), event("b", kDay.addDays(1), "DEF"),
                      event("c", kDay.addDays(2), "ABC"), event("d", kDay.addDays(-3), "ABC"),
                      event("e", kDay.addDays(9), "DEF")});
}

int walked(TTable& t)
{
    int rows = 0;
    for (t.First(); !t.Eof(); t.Next())
        ++rows;
    return rows;
}

TEST(TableCount, CountsTheRowsAWalkVisits)
{
    DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
    HostBuilder host;
    writeFiveEvents(host);

    const auto byDay = [](TTable& t) {
        const host::Index& index = host::DateTimeIndex;
        t.addIndexDef({QLatin1String(index.name),
                       {QLatin1String(index.keyFields[0]), QLatin1String(index.keyFields[1])}});
        t.setIndexName(QLatin1String(index.name));
    };
    const auto onlyABC = [](TwwTable& t) {
        t.Filter() = QStringList{QStringLiteral("(WHO = ABC)")};
        t.FilterActivate();
    };
    struct Case {
        const char* name;
        std::function<void(TwwTable&)> set;
        int rows;
    };
    const Case cases[] = {
        {"nothing set", [](TwwTable&) {}, 5},
        {"a filter", onlyABC, 3},
        {"a filter set and cleared",
         [&](TwwTable& t) {
             onlyABC(t);
             (void)t.RecordCount();
             t.Filter().clear();
             t.FilterActivate();
         },
         5},
        {"an index", byDay, 5},
        {"an index and a range",
         [&](TwwTable& t) {
             byDay(t);
             t.SetRange(QDateTime(kDay.addDays(2), QTime(23, 59)), QDateTime(kDay, QTime(0, 0)));
         },
         3},
        {"an index, a range and a filter",
         [&](TwwTable& t) {
             byDay(t);
             t.SetRange(QDateTime(kDay.addDays(2), QTime(23, 59)), QDateTime(kDay, QTime(0, 0)));
             onlyABC(t);
         },
         2},
    };
    for (const Case& c : cases) {
        for (const bool countFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (countFirst ? ", counted first" : ", walked first"));
            TwwTable events;
            events.setDatabaseName(QLatin1String(host::Alias));
            events.setTableName(QLatin1String(host::events::Table));
            events.Open();
            c.set(events);
            if (countFirst) {
                EXPECT_EQ(events.RecordCount(), c.rows);
                EXPECT_EQ(walked(events), c.rows);
            } else {
                EXPECT_EQ(walked(events), c.rows);
                EXPECT_EQ(events.RecordCount(), c.rows);
            }
        }
    }
    DateFormats::setFormats({}, {});
}

// The same index, days, order and filter set again give the rows they gave, from the first one;
// a change of any of them, a new state of the file, or a Close and Open give the new rows.
TEST(TableCount, AWalkSetUpAgainVisitsTheRowsOfWhatItIsSetUpWith)
{
    DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
    HostBuilder host;
    writeFiveEvents(host); // records 0 to 4

    TwwTable events;
    events.setDatabaseName(QLatin1String(host::Alias));
    events.setTableName(QLatin1String(host::events::Table));
    const host::Index& index = host::DateTimeIndex;
    const auto setUp = [&](QDate later, QDate earlier, const char* filter, QTime at = {0, 0}) {
        events.addIndexDef(
            {QLatin1String(index.name),
             {QLatin1String(index.keyFields[0]), QLatin1String(index.keyFields[1])}});
        events.setIndexName(QLatin1String(index.name));
        events.SetRange(QDateTime(later, at), QDateTime(earlier, at));
        events.Filter().clear();
        if (*filter)
            events.Filter().append(QLatin1String(filter));
        events.FilterActivate();
    };
    using Records = std::vector<std::int64_t>;
    events.Open();

    setUp(kDay.addDays(2), kDay, "(WHO = ABC)");
    EXPECT_EQ(walkedRecords(events), (Records{2, 0}));
    // Again, at other times of the same days, from a walk at its end.
    setUp(kDay.addDays(2), kDay, "(WHO = ABC)", QTime(15, 30));
    EXPECT_EQ(events.RecordNumber(), 2);
    EXPECT_EQ(events.RecordCount(), 2);
    EXPECT_EQ(walkedRecords(events), (Records{2, 0}));

    events.setReversed(true);
    EXPECT_EQ(walkedRecords(events), (Records{0, 2}));
    events.setReversed(false);
    EXPECT_EQ(walkedRecords(events), (Records{2, 0}));
    setUp(kDay.addDays(2), kDay, "");
    EXPECT_EQ(walkedRecords(events), (Records{2, 1, 0}));
    // The rest of a walk at once, which leaves it at its end.
    events.First();
    events.Next();
    const std::span<const std::uint32_t> rest = events.walkToEnd();
    EXPECT_EQ(std::vector<std::uint32_t>(rest.begin(), rest.end()),
              (std::vector<std::uint32_t>{1, 0}));
    EXPECT_TRUE(events.Eof());
    EXPECT_TRUE(events.walkToEnd().empty());
    setUp(kDay.addDays(2), kDay, "(WHO = DEF)");
    EXPECT_EQ(walkedRecords(events), (Records{1}));
    setUp(kDay.addDays(9), kDay.addDays(1), "(WHO = ABC)");
    EXPECT_EQ(walkedRecords(events), (Records{2}));
    setUp(kDay.addDays(2), kDay, "(WHO = ABC)");
    EXPECT_EQ(walkedRecords(events), (Records{2, 0}));

    // The host saves: a stays on its day for DEF, d moves into the range for ABC.
    host.writeEvents({event("a", kDay, "DEF"), event("b", kDay.addDays(1), "DEF"),
                      event("c", kDay.addDays(2), "ABC"), event("d", kDay.addDays(1), "ABC"),
                      event("e", kDay.addDays(9), "DEF")});
    setUp(kDay.addDays(2), kDay, "(WHO = ABC)");
    EXPECT_EQ(walkedRecords(events), (Records{2, 3}));

    // The state read stays alive over the Close (as a selection shown keeps it).
    const TableState shown = events.state();
    events.Close();
    events.Open();
    setUp(kDay.addDays(2), kDay, "(WHO = ABC)");
    EXPECT_EQ(walkedRecords(events), (Records{2, 3}));
    DateFormats::setFormats({}, {});
}

} // namespace
