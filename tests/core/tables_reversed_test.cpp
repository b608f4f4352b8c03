// A table walked in reverse: the same records as its order and range give, backwards, and key
// searches that find what they find in the forward walk.

#include "support/HostBuilder.h"

#include "host/HostSchema.h"
#include "platform/DateFormats.h"
#include "tables/Tables.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QDate kDay(2026, 3, 10);

// Twenty events over five days, and four contacts for them to point at, give every test here ties
// in time, blank times and repeated keys. Each test opens its own tables on these files and flips
// setReversed on an open table.
class ReversedTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The formats are set through a static call and would outlast this test, so TearDown sets
        // them back to empty ones.
        DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
        host.writeContacts(
            {{QStringLiteral("C1"), QStringLiteral("Main"), QStringLiteral("Acme")},
             {QStringLiteral("C2"), QStringLiteral("Main"), QStringLiteral("Bolt")},
             {QStringLiteral("C3"), QStringLiteral("Main"), QStringLiteral("Cog")},
             {QStringLiteral("C4"), QStringLiteral("Main"), QStringLiteral("Dock")}});
        host.writeDatabases({QStringLiteral("Main")});
        host.writeUsers({QStringLiteral("ABC")});
        std::vector<EventSpec> events;
        // Several a day, two at one time, one without a time, over five days.
        for (int day = 0; day < 5; ++day)
            for (const auto& [summary, time] : {std::pair("a", std::optional(QTime(9, 0))),
                                                std::pair("b", std::optional(QTime(9, 0))),
                                                std::pair("c", std::optional(QTime(14, 30))),
                                                std::pair("d", std::optional<QTime>())}) {
                EventSpec e;
                // Days 0 to 4 give C1, C2, C3, C4 and C1 again, so each contact has events and C1
                // has those of two days.
                e.recno = QStringLiteral("C%1").arg(day % 4 + 1);
                // Only days 1 and 3 belong to ABC, so a filter on that user keeps 8 of the 20
                // events.
                e.who = day % 2 ? QStringLiteral("ABC") : QString();
                e.summary = QStringLiteral("%1%2").arg(day).arg(QLatin1String(summary));
                e.date = kDay.addDays(day);
                e.time = time;
                events.push_back(e);
            }
        host.writeEvents(events);
        host.useSession();
    }
    void TearDown() override { DateFormats::setFormats({}, {}); }

    void open(TTable& t, const char* name)
    {
        t.setDatabaseName(QLatin1String(host::Alias));
        t.setTableName(QLatin1String(name));
        t.Open();
    }

    // Starts from First() each time, so it can be called again after a change of direction; it
    // leaves the table at Eof.
    static QStringList walk(TTable& t, const char* field = host::events::Summary)
    {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QLatin1String(field)).AsString();
        return out;
    }

    static QStringList backwards(QStringList list)
    {
        std::reverse(list.begin(), list.end());
        return list;
    }

    HostBuilder host;
};

// The steps build on each other: a range is set while the index is in use, and the last range is
// set while the filter still holds.
TEST_F(ReversedTableTest, WalksTheOrderRangeAndFilterBackwards)
{
    TwwTable events;
    open(events, host::events::Table);
    const host::Index& index = host::DateTimeIndex;
    events.addIndexDef({QLatin1String(index.name),
                        {QLatin1String(index.keyFields[0]), QLatin1String(index.keyFields[1])}});
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"primary order", [] {}},
        {"date-time index", [&] { events.setIndexName(QLatin1String(index.name)); }},
        {"a range",
         [&] {
             // The index runs from later to earlier dates, so the later day is the range's first
             // bound.
             events.SetRange(QDateTime(kDay.addDays(3), QTime()),
                             QDateTime(kDay.addDays(1), QTime()));
         }},
        {"a filter",
         [&] {
             events.Filter() = QStringList{QStringLiteral("(WHO = ABC)")};
             events.FilterActivate();
         }},
        {"another range",
         [&] { events.SetRange(QDateTime(kDay.addDays(4), QTime()), QDateTime(kDay, QTime())); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The step before left the table reversed, so the forward walk has to be asked for again.
        events.setReversed(false);
        const QStringList forward = walk(events);
        // Two empty lists would agree in both directions and prove nothing.
        ASSERT_FALSE(forward.isEmpty());
        events.setReversed(true);
        EXPECT_EQ(walk(events), backwards(forward));
        EXPECT_EQ(events.RecordCount(), forward.size());
    }
    events.setReversed(false);
    // The filter leaves days 3 and 1. Within a day 14:30 comes first, then the two events at 9:00
    // in the order they were written, then the one without a time, which counts as midnight.
    EXPECT_EQ(walk(events), (QStringList{"3c", "3a", "3b", "3d", "1c", "1a", "1b", "1d"}))
        << "forward again, latest first";
}

TEST_F(ReversedTableTest, KeySearchesFindWhatTheyFindForwards)
{
    TTable contacts;
    open(contacts, host::contacts::Table);
    TwwTable events;
    open(events, host::events::Table);
    const TableState state = events.state();
    const int recno = state.fieldIndex(QStringLiteral("RecNo"));
    std::vector<std::uint32_t> rows;
    for (std::uint32_t r = 0; r < state.recordCount(); ++r)
        rows.push_back(r);
    // The whole table comes first because the range, once set, stays on contacts for the second
    // pass.
    for (const bool ranged : {false, true}) {
        SCOPED_TRACE(ranged ? "ranged" : "whole");
        if (ranged)
            contacts.SetRange(QStringLiteral("C2"), QStringLiteral("C3"));
        contacts.setReversed(false);
        const std::vector<std::int32_t> forward = contacts.findKeyRecords(state, rows, recno);
        QStringList found;
        for (const char* key : {"C1", "C2", "C3", "C4"})
            if (contacts.FindKey(QLatin1String(key)))
                found << contacts.FieldByName(QStringLiteral("Company")).AsString();
        contacts.setReversed(true);
        // The answers are record numbers and not places in the walk, so they must be the same
        // numbers in both directions.
        EXPECT_EQ(contacts.findKeyRecords(state, rows, recno), forward);
        // One search reports an absent key as an empty optional and the other as a negative
        // number; both are turned into ~0u to be compared.
        for (const std::uint32_t r : rows)
            EXPECT_EQ(contacts.findKeyRecord(state, r, recno).value_or(~0u),
                      forward[r] < 0 ? ~0u : static_cast<std::uint32_t>(forward[r]))
                << r;
        QStringList foundReversed;
        for (const char* key : {"C1", "C2", "C3", "C4"})
            if (contacts.FindKey(QLatin1String(key)))
                foundReversed << contacts.FieldByName(QStringLiteral("Company")).AsString();
        EXPECT_EQ(foundReversed, found);
        EXPECT_EQ(found, ranged ? (QStringList{"Bolt", "Cog"})
                                : (QStringList{"Acme", "Bolt", "Cog", "Dock"}));
    }
}

} // namespace
