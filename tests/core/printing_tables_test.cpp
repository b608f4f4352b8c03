// The calendar printed from real Paradox tables through the table adapter.

#include "support/HostBuilder.h"

#include "host/HostSchema.h"
#include "platform/DateFormats.h"
#include "report/CalendarLayout.h"
#include "report/ReportPrinter.h"
#include "report/TableEvents.h"
#include "schedule/HostTables.h"
#include "support/RecordingSurface.h"
#include "tables/Tables.h"

#include <gtest/gtest.h>

namespace {

// Writes the tables, opens them and joins contacts to events, then prints through TableEvents and
// CalendarLayout onto a recording surface. The three events differ in what they leave out, so that
// the defaults show in the printed lines.
class TableEventsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The formats are shared state: they are fixed here so that the expected texts do not
        // depend on the machine, and reset in TearDown.
        DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
        host.writeContacts({{"C1", "Main", "Acme", "Smith", "Ann", "1 Main St", "Springfield", "IL",
                             "62701", "555-0101", "555-0102", "555-0103"},
                            {"C2", "Vendors", "Bolt", "Jones", "Bob"}});
        host.writeDatabases({"Main", "Vendors"});
        host.writeUsers({"ABC"});
        EventSpec first;
        first.recno = "C1";
        // An empty who is printed as "All".
        first.who = "";
        first.type = "CALL";
        first.summary = "call Ann";
        first.date = QDate(2025, 3, 4);
        first.time = QTime(23, 30);
        // 23:30 plus 45 minutes passes midnight. The printed end stays at 11:59:00 PM, while the
        // duration line still says 45 min.
        first.duration = 45;
        EventSpec second;
        second.recno = "C2";
        second.who = "ABC";
        second.type = "MEETING";
        second.summary = "vendor meeting";
        second.date = QDate(2025, 3, 5);
        second.where = "Room 4";
        EventSpec third;
        third.recno = "C1";
        third.who = "ABC";
        third.type = "TO-DO";
        third.summary = "no time, no duration";
        third.date = QDate(2025, 3, 6);
        host.writeEvents({first, second, third});
        host.useSession();
        HostTables::holdWhatTheSelectionReads(events, contacts);
        for (auto [t, name] : {std::pair<TTable*, const char*>{&contacts, host::contacts::Table},
                               {&events, host::events::Table}}) {
            t->setDatabaseName(HostTables::Alias);
            t->setTableName(QLatin1String(name));
            t->Open();
        }
        HostTables::addContactLookups(events, contacts);
    }
    void TearDown() override { DateFormats::setFormats({}, {}); }

    // Returns only the event lines of the report, with texts that share a baseline joined by tabs
    // in the order they were put.
    QStringList print(const QStringList& databases)
    {
        TableEvents list(events, databases);
        RecordingSurface surface;
        ReportPrinter report(surface);
        CalendarLayout layout(list, [] { return CalendarHeading{"all", 2, "All users"}; });
        layout.bind(report);
        report.OnBeforePrint = [&] { list.First(); };
        report.RunReport();
        QStringList lines; // the event texts, one a line, tab-joined
        // No text has this baseline, so the first one starts a line and lines.last() is not
        // reached on an empty list.
        double baseline = -1;
        for (const RecordedText& t : surface.texts()) {
            // Event texts are told from the rest of the page by their font alone, plain 10-point
            // Times New Roman; changing it in the layout would empty the result.
            if (t.points != 10 || t.bold || t.face != "Times New Roman")
                continue;
            if (t.baseline != baseline)
                lines.append(t.text);
            else
                lines.last() += "\t" + t.text;
            baseline = t.baseline;
        }
        return lines;
    }

    // Declared before the tables so that it is destroyed after them.
    HostBuilder host;
    TTable contacts;
    TwwTable events;
};

TEST_F(TableEventsTest, PrintsTheFieldsOfTheChosenDatabasesEvents)
{
    // The vendor event of 3/5 is missing because its contact is in another database. The event
    // without a time prints no start, and 12:00:00 AM as its end.
    const QStringList expected = {
        "Date: 3/4/25\tCALL\tName: Ann Smith",
        "11:30:00 PM\tCompany: Acme",
        "11:59:00 PM\tAddr: 1 Main St  Springfield IL 62701",
        " 45 min\tPhone1: 555-0101  Phone2: 555-0102  Fax1: 555-0103",
        "Database/Who: Main/All",
        "Summary: call Ann",
        "Date: 3/6/25\tTO-DO\tName: Ann Smith",
        "Company: Acme",
        "12:00:00 AM\tAddr: 1 Main St  Springfield IL 62701",
        "0 min\tPhone1: 555-0101  Phone2: 555-0102  Fax1: 555-0103",
        "Database/Who: Main/ABC",
        "Summary: no time, no duration",
    };
    EXPECT_EQ(print({"main"}), expected); // letter case of the database ignored
}

TEST_F(TableEventsTest, AWhereLineOnlyWhenWhereIsSet)
{
    const QStringList lines = print({"Vendors"});
    // The Where text takes the place beside the duration and moves the phone numbers to a line of
    // their own. The contact has no address or phones, so only labels and separators remain.
    const QStringList expected = {
        "Date: 3/5/25\tMEETING\tName: Bob Jones",
        "Company: Bolt",
        "12:00:00 AM\tAddr:     ",
        "0 min\tWhere: Room 4",
        "Phone1:   Phone2:   Fax1: ",
        "Database/Who: Vendors/ABC",
        "Summary: vendor meeting",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(print({"Elsewhere"}).isEmpty());
}

} // namespace
