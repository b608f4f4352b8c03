// A table's record count is the number of rows a walk visits, whether it is asked before the
// rows are listed or after, with and without a filter, an index and a range.

#include "support/HostBuilder.h"

#include "host/HostSchema.h"
#include "platform/DateFormats.h"
#include "tables/Tables.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <string>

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
    host.writeContacts({{QStringLiteral("C1"), QStringLiteral("Main"), QStringLiteral("Acme"),
                         QStringLiteral("Smith"), QStringLiteral("Ann")}});
    host.writeDatabases({QStringLiteral("Main")});
    host.writeUsers({QStringLiteral("ABC")});
    host.useSession();
    host.writeEvents({event("a", kDay, "ABC"), event("b", kDay.addDays(1), "DEF"),
                      event("c", kDay.addDays(2), "ABC"), event("d", kDay.addDays(-3), "ABC"),
                      event("e", kDay.addDays(9), "DEF")});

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

} // namespace
