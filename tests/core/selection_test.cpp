/*
 * Checks how events are chosen, ordered and turned into grid rows, along with the day arithmetic,
 * the stored settings and the user list around it. Most tests share a fixture that writes real
 * tables, opens them, links events to contacts and then runs turnFilterOn with a fixed clock. The
 * result reaches a target object, either as finished rows or as a SelectedEvents that reads its
 * texts when asked. Later tests rewrite the tables while such a selection is still held, to pin
 * down what stays readable and how a current row is found again. The settings tests build on the
 * same fixture, because stored database names are checked against the host's table.
 */
#include "support/HostBuilder.h"

#include "headless/HeadlessSchedule.h"
#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/IniFile.h"
#include "schedule/CalendarDays.h"
#include "schedule/CurrentRow.h"
#include "schedule/EventSelection.h"
#include "schedule/HostTables.h"
#include "schedule/Settings.h"
#include "tables/CellText.h"
#include "tables/Tables.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

// ----- calendar helpers ------------------------------------------------------------------------

struct DayCase {
    QDate from;
    QDate next;
};

TEST(Calfuncs, NextCalendarDayCrossesMonthsYearsAndLeapDays)
{
    // 1900 and 2000 stand side by side because only a century divisible by 400 is a leap year: 28
    // February is followed by 1 March in 1900 and by the 29th in 2000.
    const DayCase cases[] = {
        {.from = {1999, 12, 31}, .next = {2000, 1, 1}},
        {.from = {2000, 2, 28}, .next = {2000, 2, 29}},
        {.from = {2000, 2, 29}, .next = {2000, 3, 1}},
        {.from = {1900, 2, 28}, .next = {1900, 3, 1}},
        {.from = {2023, 2, 28}, .next = {2023, 3, 1}},
        {.from = {2024, 2, 28}, .next = {2024, 2, 29}},
        {.from = {2026, 4, 30}, .next = {2026, 5, 1}},
        {.from = {2026, 1, 31}, .next = {2026, 2, 1}},
        {.from = {2026, 6, 15}, .next = {2026, 6, 16}},
    };
    for (const DayCase& c : cases) {
        // The start carries a time of day, 15:45:10, to show that the result is midnight of the
        // next day and not 24 hours later.
        const QDateTime next = NextCalendarDay(QDateTime(c.from, QTime(15, 45, 10)));
        EXPECT_EQ(next, QDateTime(c.next, QTime(0, 0)))
            << c.from.toString(Qt::ISODate).toStdString();
    }
}

TEST(Calfuncs, MonthLengthAndLeapYears)
{
    const int lengths2023[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m)
        EXPECT_EQ(MonthLength(m, 2023), lengths2023[m - 1]) << m;
    EXPECT_EQ(MonthLength(2, 2024), 29);
    EXPECT_EQ(MonthLength(2, 1900), 28);
    EXPECT_EQ(MonthLength(2, 2000), 29);
    for (auto [year, leap] :
         {std::pair{1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}})
        EXPECT_EQ(YearIsLeap(year), leap) << year;
}

TEST(Calfuncs, AdvanceDaysKeepsTheTimeOnlyForNoDays)
{
    const QDateTime d(QDate(2026, 12, 30), QTime(9, 30));
    EXPECT_EQ(AdvanceDays(0, d), d);
    // Zero and negative counts give the value back untouched, time included; there is no stepping
    // backwards.
    EXPECT_EQ(AdvanceDays(-3, d), d);
    EXPECT_EQ(AdvanceDays(1, d), QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
    // Two days reach 1 January and the third 2 January 2027, so the year turns on the way, and the
    // 9:30 is dropped for midnight.
    EXPECT_EQ(AdvanceDays(3, d), QDateTime(QDate(2027, 1, 2), QTime(0, 0)));
    EXPECT_EQ(AdvanceDays(365, d), QDateTime(QDate(2027, 12, 30), QTime(0, 0)));
}

// ----- selection -------------------------------------------------------------------------------

class RecordingTarget : public SelectionTarget {
public:
    int clears = 0;
    int cursorResets = 0;
    // Tells rows set to an empty list from rows never set. Both leave rows empty, but the grid is
    // treated differently in the two cases.
    bool rowsSet = false;
    QString caption;
    std::vector<GridRow> rows;
    void clearRows() override { ++clears; }
    void setRows(std::vector<GridRow> r) override
    {
        rowsSet = true;
        rows = std::move(r);
    }
    void setCaption(const QString& c) override { caption = c; }
    void setDefaultCursor() override { ++cursorResets; }
    // Column 6 is the summary, which the tests use to name the events they expect.
    QStringList column(int c) const
    {
        QStringList out;
        for (const GridRow& r : rows)
            out << r[static_cast<std::size_t>(c)];
        return out;
    }
};

const QDate kToday(2026, 3, 10);
// The clock is passed in, so results do not depend on the day of the run. 9:00 lies after the
// event at 8:00, which is still selected: the day decides, not the hour.
const QDateTime kNow(kToday, QTime(9, 0));

// Builds an event relative to kToday. An absent completed leaves the field unset, which is a
// different stored state from false; both count as not done, and only true takes the event out.
EventSpec ev(const char* summary, int dayOffset, const char* who = "ABC", const char* recno = "C1",
             std::optional<bool> completed = {}, std::optional<QTime> time = QTime(10, 0))
{
    EventSpec e;
    e.recno = QLatin1String(recno);
    e.who = QLatin1String(who);
    e.summary = QLatin1String(summary);
    e.type = QStringLiteral("CALL");
    e.date = kToday.addDays(dayOffset);
    e.time = time;
    e.completed = completed;
    return e;
}

// Writes one set of contacts, databases and events, opens the tables on it and adds the contact
// lookups. Each test then calls select, which makes a new EventSelection over the same open
// tables, so a filter left by an earlier call has to be replaced by the next one.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
        host.writeContacts({{QStringLiteral("C1"), QStringLiteral("Main"), QStringLiteral("Acme"),
                             QStringLiteral("Smith")},
                            {QStringLiteral("C2"), QStringLiteral("Vendors"),
                             QStringLiteral("Bolt"), QStringLiteral("Jones")}});
        host.writeDatabases(
            {QStringLiteral("Main"), QStringLiteral("Vendors"), QStringLiteral("XX")});
        host.writeUsers({QStringLiteral("ABC")});
        // Each event stands for one reason to be shown or left out: its day, its completed mark,
        // its user, its database or a contact that does not exist. Counted back from March 2026,
        // -2000 days is in 2020 and -20000 days in 1971, on either side of the 1980 limit.
        host.writeEvents({
            ev("yesterday", -1),
            ev("today early", 0, "ABC", "C1", {}, QTime(8, 0)),
            ev("today", 0, "ABC", "C1", false),
            ev("today done", 0, "ABC", "C1", true),
            ev("today vendor", 0, "DEF", "C2"),
            ev("today no who", 0, ""),
            ev("today lower", 0, "abc"),
            ev("missing contact", 0, "ABC", "C404"),
            ev("tomorrow", 1),
            ev("in two days", 2, "ABC", "C1", {}, {}),
            ev("in three days", 3),
            ev("long ago", -2000),
            ev("before 1980", -20000),
            ev("long ago done", -2000, "ABC", "C1", true),
        });
        host.useSession();
        HostTables::holdWhatTheSelectionReads(events, contacts);
        for (auto [t, name] : {std::pair<TTable*, const char*>{&contacts, host::contacts::Table},
                               {&events, host::events::Table},
                               {&databases, host::databases::Table}}) {
            t->setDatabaseName(HostTables::Alias);
            t->setTableName(QLatin1String(name));
            t->Open();
        }
        HostTables::addContactLookups(events, contacts);
    }
    // The formats outlive the fixture, so they are put back for the tests that follow.
    void TearDown() override { DateFormats::setFormats({}, {}); }

    bool select(int days, SelectionState state)
    {
        return EventSelection(events, contacts).turnFilterOn(days, state, target, kNow);
    }

    // XX is in the host's table but left out here, and no user is set, so events of every user in
    // the two databases pass.
    static SelectionState allDatabases()
    {
        SelectionState s;
        s.databases = {QStringLiteral("Main"), QStringLiteral("Vendors")};
        return s;
    }

    // Declared first and so destroyed last, after the tables opened on its files.
    HostBuilder host;
    TTable contacts, databases;
    TwwTable events;
    RecordingTarget target;
};

TEST_F(SelectionTest, OneDayIsTodayOnlyAsTheCaptionSays)
{
    ASSERT_TRUE(select(1, allDatabases()));
    EXPECT_EQ(target.caption, QStringLiteral("Displaying events from 3/10/26 thru 3/10/26"));
    // The four events at 10:00 come before the one at 8:00 and keep their order in the file among
    // themselves. "missing contact" is absent because contact C404 does not exist and so gives no
    // database.
    EXPECT_EQ(target.column(6),
              (QStringList{"today", "today vendor", "today no who", "today lower", "today early"}));
    EXPECT_EQ(target.clears, 1);
}

TEST_F(SelectionTest, SeveralDaysEndOnTheDayBeforeTheUpperBound)
{
    ASSERT_TRUE(select(3, allDatabases()));
    EXPECT_EQ(target.caption, QStringLiteral("Displaying events from 3/10/26 thru 3/12/26"));
    const QStringList summaries = target.column(6);
    // Later days come first, so the event two days ahead leads even though it has no time.
    EXPECT_EQ(summaries.first(), QStringLiteral("in two days"));
    EXPECT_TRUE(summaries.contains(QStringLiteral("tomorrow")));
    EXPECT_FALSE(summaries.contains(QStringLiteral("in three days")));
    EXPECT_FALSE(summaries.contains(QStringLiteral("yesterday")));
}

TEST_F(SelectionTest, PreviousDatesModeReachesBackTo1980AndStillLeavesOutCompleted)
{
    SelectionState s = allDatabases();
    // This flag moves only the lower bound back; with one day chosen the upper bound is still
    // today, so "tomorrow" stays out.
    s.all = true;
    ASSERT_TRUE(select(1, s));
    EXPECT_EQ(target.caption, QStringLiteral("Displaying all not done events thru 3/10/26"));
    const QStringList summaries = target.column(6);
    EXPECT_TRUE(summaries.contains(QStringLiteral("yesterday")));
    EXPECT_TRUE(summaries.contains(QStringLiteral("long ago")));
    EXPECT_FALSE(summaries.contains(QStringLiteral("before 1980")));
    EXPECT_FALSE(summaries.contains(QStringLiteral("long ago done")));
    EXPECT_FALSE(summaries.contains(QStringLiteral("today done")));
    EXPECT_FALSE(summaries.contains(QStringLiteral("tomorrow")));
}

TEST_F(SelectionTest, ColumnsHoldDatabaseWhoDateTimeTypeCompanyNameSummary)
{
    ASSERT_TRUE(select(3, allDatabases()));
    // Also shows that an event without a time has an empty time cell, not midnight.
    const auto& first = target.rows.front(); // in two days, no time
    EXPECT_EQ(first,
              (GridRow{"Main (ABC)", "3/12/26", "", "CALL", "Acme", "Smith", "in two days"}));
    const auto it = std::find_if(target.rows.begin(), target.rows.end(), [](const GridRow& r) {
        return r[6] == QLatin1String("today vendor");
    });
    ASSERT_NE(it, target.rows.end());
    EXPECT_EQ(*it, (GridRow{"Vendors (DEF)", "3/10/26", "10:00:00 AM", "CALL", "Bolt", "Jones",
                            "today vendor"}));
    EXPECT_TRUE(target.column(0).contains(QStringLiteral("Main (All)")));
}

TEST_F(SelectionTest, UserChoiceRestrictsByWhoAndLeavesOutBlankWho)
{
    SelectionState s = allDatabases();
    s.userIndex = 1;
    s.userText = QStringLiteral("ABC");
    ASSERT_TRUE(select(1, s));
    // "abc" matches because letter case is ignored. The event without a user is shown as "(All)"
    // in the grid but does not belong to a chosen user.
    EXPECT_EQ(target.column(6), (QStringList{"today", "today lower", "today early"}));
    // Back to every user: the restriction goes at once.
    s.userIndex = 0;
    // Runs on the same open tables, so it would still give three rows if the user condition of the
    // previous call were left in place.
    ASSERT_TRUE(select(1, s));
    EXPECT_EQ(target.rows.size(), 5u);
}

// A user code is one literal, as it stands in USERDB.DB: its blanks and quotes are part of it.
struct UserCodeCase {
    const char* name;
    const char* code;
    QStringList expected;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const UserCodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class UserCodeTest : public SelectionTest, public ::testing::WithParamInterface<UserCodeCase> {
protected:
    // The base fixture has opened the events already, so they are closed while the file is
    // replaced and opened again on the new one.
    void SetUp() override
    {
        SelectionTest::SetUp();
        events.Close();
        host.writeEvents({ev("A", 0, "A"), ev("quoted A", 0, "\"A\""), ev("no who", 0, ""),
                          ev("two quotes", 0, "\"\""), ev("AB", 0, "AB"), ev("blank AB", 0, " AB"),
                          ev("AB blank", 0, "AB ")});
        events.Open();
    }
};

TEST_P(UserCodeTest, SelectsOnlyTheEventsOfThatCode)
{
    SelectionState s = allDatabases();
    s.userIndex = 1;
    s.userText = QLatin1String(GetParam().code);
    // The result is not checked because one case selects nothing and returns false. The rows are
    // then never set, and the empty column equals the empty list expected.
    select(1, s);
    EXPECT_EQ(target.column(6), GetParam().expected);
}

// Codes that differ only by a blank or a quote must not be mixed up. An empty code with user index
// 1 picks the events without a user, unlike index 0, which means everyone. The last code looks
// like filter syntax and has to be compared as plain text, so it matches no event.
INSTANTIATE_TEST_SUITE_P(
    Codes, UserCodeTest,
    ::testing::Values(
        UserCodeCase{.name = "Plain", .code = "A", .expected = {"A"}},
        UserCodeCase{.name = "LetterCaseIgnored", .code = "a", .expected = {"A"}},
        UserCodeCase{.name = "Quoted", .code = "\"A\"", .expected = {"quoted A"}},
        UserCodeCase{.name = "TwoQuotes", .code = "\"\"", .expected = {"two quotes"}},
        UserCodeCase{.name = "LeadingBlank", .code = " AB", .expected = {"blank AB"}},
        UserCodeCase{.name = "TrailingBlank", .code = "AB ", .expected = {"AB blank"}},
        UserCodeCase{.name = "NoBlanks", .code = "AB", .expected = {"AB"}},
        UserCodeCase{.name = "Empty", .code = "", .expected = {"no who"}},
        UserCodeCase{.name = "CannotAddACondition", .code = "A) OR (WHO <> A", .expected = {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SelectionTest, DatabaseNamesMatchWithoutRegardToLetterCase)
{
    SelectionState s;
    s.databases = {QStringLiteral("vENDORS")};
    ASSERT_TRUE(select(1, s));
    EXPECT_EQ(target.column(6), QStringList{QStringLiteral("today vendor")});
}

TEST_F(SelectionTest, GridRowsCountOnlyTheEventsShown)
{
    SelectionState s; // no database chosen: events are selected, none is shown
    // True although no row is shown: the result tells whether the user and date conditions found
    // events, before the database names are applied. Compare the empty selection below, which
    // returns false.
    EXPECT_TRUE(select(1, s));
    EXPECT_TRUE(target.rowsSet);
    EXPECT_TRUE(target.rows.empty());
    s.databases = {QString()}; // an empty name never admits a missing contact
    EXPECT_TRUE(select(1, s));
    EXPECT_TRUE(target.rows.empty());
}

TEST_F(SelectionTest, EmptySelectionKeepsRowCountBlanksCellsAndResetsCursor)
{
    SelectionState s = allDatabases();
    s.userIndex = 1;
    s.userText = QStringLiteral("ZZZ");
    EXPECT_FALSE(select(1, s));
    EXPECT_EQ(target.clears, 1);
    // With nothing selected the target gets clearRows but no setRows, so the grid keeps its number
    // of rows and only loses the texts. The caption is still updated.
    EXPECT_FALSE(target.rowsSet);
    EXPECT_EQ(target.cursorResets, 1);
    EXPECT_EQ(target.caption, QStringLiteral("Displaying events from 3/10/26 thru 3/10/26"));
}

TEST_F(SelectionTest, EventFilterForPrintingMatchesTheGrid)
{
    const QStringList chosen{QStringLiteral("main")};
    SelectionState s;
    s.databases = chosen;
    ASSERT_TRUE(select(3, s));
    QStringList printed;
    // A second EventSelection can do this because the date and completed conditions from select
    // stay on the events table. Walking it gives the filtered events in grid order, and
    // EventIsOkToShow adds only the database test.
    EventSelection selection(events, contacts);
    for (events.First(); !events.Eof(); events.Next())
        if (selection.EventIsOkToShow(chosen))
            printed << events.FieldByName(QStringLiteral("Summary")).AsString();
    EXPECT_EQ(printed, target.column(6));
    EXPECT_FALSE(printed.contains(QStringLiteral("missing contact")));
}

// Keeps the selection's rows as the window does, their texts read when asked for.
class KeepingTarget : public RecordingTarget {
public:
    // Shared ownership keeps the rows usable after the EventSelection that made them, a temporary
    // in these tests, is gone.
    std::shared_ptr<const SelectedEvents> found;
    void setSelectedRows(std::shared_ptr<const SelectedEvents> r) override { found = std::move(r); }
};

// 700 events of 40 contacts over three days, each at its own minute: event i is at minute i of
// day i % 3.
struct ManyEvents {
    // Every value follows from the index by a formula, so a test can work out the expected row of
    // event i without reading it back from the tables.
    std::vector<ContactSpec> contacts;
    std::vector<EventSpec> events;
    explicit ManyEvents(int count = 700)
    {
        // Even contacts are in Main and odd ones in Vendors. Number 7 has a letter outside ASCII,
        // so the conversion of table text is exercised as well.
        for (int c = 0; c < 40; ++c)
            contacts.push_back(
                {QStringLiteral("K%1").arg(c),
                 c % 2 ? QStringLiteral("Vendors") : QStringLiteral("Main"),
                 c == 7 ? QStringLiteral("Caf\u00e9 7") : QStringLiteral("Company %1").arg(c),
                 QStringLiteral("Name %1").arg(c)});
        for (int i = 0; i < count; ++i) {
            EventSpec e;
            e.recno = contacts[static_cast<std::size_t>(i % 40)].recno;
            // The blank test comes first: event 44 satisfies both 44 % 5 == 4 and 44 % 11 == 0 and
            // gets no user.
            e.who = i % 5 == 4    ? QString()
                    : i % 11 == 0 ? QStringLiteral("\u00c5KE")
                                  : QStringLiteral("ABC");
            e.type = QStringLiteral("T%1").arg(i % 7);
            // Some summaries hold what a listing escapes.
            e.summary = i % 50 == 0   ? QStringLiteral("event %1\tsee C:\\notes").arg(i)
                        : i % 13 == 0 ? QStringLiteral("\u00e9v\u00e9nement %1").arg(i)
                                      : QStringLiteral("event %1").arg(i);
            e.date = kToday.addDays(i % 3);
            // With at most 701 events the last time is 11:40, so the times do not wrap past
            // midnight and no two events are equal in the order.
            e.time = QTime(0, 0).addSecs(60 * i);
            events.push_back(e);
        }
    }
    // The row of event i: later days first, later times first.
    std::vector<int> gridOrder() const
    {
        std::vector<int> order(events.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorts by day and then index, both descending. For 700 events the first row is event 698,
        // the highest with i % 3 == 2; day 1 begins at row 233 with event 697, and day 0 at row
        // 466 with event 699.
        std::sort(order.begin(), order.end(),
                  [](int a, int b) { return std::pair(a % 3, a) > std::pair(b % 3, b); });
        return order;
    }
    // The raw cell texts. Tabs and backslashes are left as they are, so a test that compares
    // written lines must pass the cells through escapeCell first.
    GridRow row(int i) const
    {
        const EventSpec& e = events[static_cast<std::size_t>(i)];
        const ContactSpec& c = contacts[static_cast<std::size_t>(i % 40)];
        return {c.db + QStringLiteral(" (") + (e.who.isEmpty() ? QStringLiteral("All") : e.who) +
                    QStringLiteral(")"),
                e.date->toString(QStringLiteral("M/d/yy")),
                e.time->toString(QStringLiteral("h:mm:ss AP")),
                e.type,
                c.company,
                c.lastName,
                e.summary};
    }
};

TEST_F(SelectionTest, EveryRowOfABigSelectionShowsItsEventAndContact)
{
    const ManyEvents many;
    host.writeContacts(many.contacts);
    host.writeEvents(many.events);
    KeepingTarget kept;
    ASSERT_TRUE(EventSelection(events, contacts).turnFilterOn(3, allDatabases(), kept, kNow));
    ASSERT_TRUE(kept.found);
    ASSERT_EQ(kept.found->size(), many.events.size());
    const std::vector<int> order = many.gridOrder();
    // Rows asked for out of order, as a scrolled grid asks, across the windows of rows whose
    // texts are read together.
    for (std::size_t k = 0; k < order.size(); ++k) {
        // 337 and 700 have no common factor, so the steps 0, 337, 674, 311 and so on visit each
        // row exactly once while jumping between distant windows.
        const std::size_t row = (k * 337) % order.size();
        ASSERT_EQ(kept.found->row(row), many.row(order[row])) << "row " << row;
    }
    // And all at once, as a listing reads them, also as the lines of UTF-8 it writes (in two
    // pieces, so that a piece starts in the middle of a day).
    kept.found->fetchAll();
    std::string lines;
    // The second call must append to what the first one left. Row 250 lies inside day 1, which
    // covers rows 233 to 465, so nothing may rely on a piece starting with a new date.
    kept.found->appendLines(0, 250, lines);
    kept.found->appendLines(250, order.size(), lines);
    const QStringList written =
        QString::fromUtf8(lines.data(), static_cast<qsizetype>(lines.size()))
            .split(QLatin1Char('\n'));
    // Each line ends with a line break, so the split yields one empty entry after the last row.
    ASSERT_EQ(written.size(), static_cast<qsizetype>(order.size()) + 1);
    EXPECT_TRUE(written.back().isEmpty());
    for (std::size_t row = 0; row < order.size(); ++row) {
        ASSERT_EQ(kept.found->row(row), many.row(order[row])) << "row " << row;
        // Escaping comes before joining: a summary such as that of event 50 contains a tab, which
        // would otherwise read as a column break.
        QStringList cells;
        for (const QString& cell : many.row(order[row]))
            cells << escapeCell(cell);
        ASSERT_EQ(written[static_cast<qsizetype>(row)], cells.join(QLatin1Char('\t')))
            << "row " << row;
    }
}

TEST_F(SelectionTest, LinesMadeInPiecesAreTheLinesOfTheirRowsInOrder)
{
    // The pieces are made on several threads once every row's texts are read, and one after
    // the other from windows of rows otherwise; either way each holds its own rows' lines.
    const ManyEvents many;
    host.writeContacts(many.contacts);
    host.writeEvents(many.events);
    struct Case {
        // Whether all texts are read beforehand, which decides between the two ways of making the
        // pieces.
        bool fetched;
        std::size_t from, to, rowsPerPiece;
    };
    // The sizes cover a short last piece, one row per piece, a piece larger than the range, an
    // empty range, which gives no piece, and a single last row.
    const Case cases[] = {
        {true, 0, 700, 37},  {true, 0, 700, 1},     {true, 250, 700, 64}, {true, 0, 700, 1000},
        {false, 0, 700, 37}, {false, 100, 333, 50}, {true, 10, 10, 16},   {true, 699, 700, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fetched " << c.fetched << ", rows " << c.from << ".."
                                        << c.to << " in pieces of " << c.rowsPerPiece);
        KeepingTarget kept;
        ASSERT_TRUE(EventSelection(events, contacts).turnFilterOn(3, allDatabases(), kept, kNow));
        ASSERT_TRUE(kept.found);
        if (c.fetched)
            kept.found->fetchAll();
        // Filled with old strings on purpose: linesInPieces has to replace the contents and set
        // the size, not append to them.
        std::vector<std::string> pieces(3, "left from before");
        kept.found->linesInPieces(c.from, c.to, c.rowsPerPiece, pieces);
        // Division rounded up: 700 rows in pieces of 37 give (700 + 36) / 37 = 19, the last
        // holding 34 rows. For 10 to 10 it is 15 / 16 = 0.
        ASSERT_EQ(pieces.size(), (c.to - c.from + c.rowsPerPiece - 1) / c.rowsPerPiece);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            const std::size_t first = c.from + k * c.rowsPerPiece;
            std::string expected;
            // A new selection for each piece makes the expected lines from texts it reads itself,
            // so they do not depend on what the selection under test has already read.
            KeepingTarget alone;
            ASSERT_TRUE(
                EventSelection(events, contacts).turnFilterOn(3, allDatabases(), alone, kNow));
            // The last piece ends at c.to and not at a full piece length.
            alone.found->appendLines(first, std::min(c.to, first + c.rowsPerPiece), expected);
            ASSERT_EQ(pieces[k], expected) << "piece " << k;
        }
        std::string all;
        for (const std::string& piece : pieces)
            all += piece;
        const QStringList written =
            QString::fromUtf8(all.data(), static_cast<qsizetype>(all.size()))
                .split(QLatin1Char('\n'));
        // Holds for the empty range too: splitting an empty text gives one empty entry, which is 0
        // + 1.
        ASSERT_EQ(written.size(), static_cast<qsizetype>(c.to - c.from) + 1);
        const std::vector<int> order = many.gridOrder();
        for (std::size_t row = c.from; row < c.to; ++row) {
            QStringList cells;
            for (const QString& cell : many.row(order[row]))
                cells << escapeCell(cell);
            ASSERT_EQ(written[static_cast<qsizetype>(row - c.from)], cells.join(QLatin1Char('\t')))
                << "row " << row;
        }
    }
}

TEST_F(SelectionTest, RowsNotReadBeforeTheHostChangedTheTableSayTheyAreGone)
{
    ManyEvents many;
    host.writeContacts(many.contacts);
    host.writeEvents(many.events);
    KeepingTarget shown, listed;
    // Two selections of the same rows: shown reads a window of rows at a time when asked, while
    // listed has read everything before the table changes.
    ASSERT_TRUE(EventSelection(events, contacts).turnFilterOn(3, allDatabases(), shown, kNow));
    ASSERT_TRUE(EventSelection(events, contacts).turnFilterOn(3, allDatabases(), listed, kNow));
    const std::vector<int> order = many.gridOrder();
    EXPECT_EQ(shown.found->row(0), many.row(order[0])); // its window of rows is read
    listed.found->fetchAll();

    // The formulas do not depend on the count, so the last of 701 events is event 700 and the
    // first 700 stay the same.
    many.events.push_back(ManyEvents(701).events.back());
    host.writeEvents(many.events);
    // Row 1 was read together with row 0, so it is served from memory although the file is now
    // another one.
    EXPECT_EQ(shown.found->row(1), many.row(order[1]));
    // Row 600 was outside that window. It must throw rather than read from the changed file, where
    // the same place could hold another event.
    EXPECT_THROW((void)shown.found->row(600), pdx::Changed);
    for (std::size_t row = 0; row < order.size(); ++row)
        ASSERT_EQ(listed.found->row(row), many.row(order[row])) << "row " << row;

    // The next selection reads the table as it is now.
    KeepingTarget again;
    ASSERT_TRUE(EventSelection(events, contacts).turnFilterOn(3, allDatabases(), again, kNow));
    EXPECT_EQ(again.found->size(), 701u);
}

// The grid's current event found again after the host changed the tables: by its date, time
// and texts, wherever the new rows put it.
TEST_F(SelectionTest, TheCurrentRowIsFoundAgainByItsEvent)
{
    // Writes the events and selects over them, ignoring the result because one case has no events.
    // Each call replaces the table under every selection made before it.
    const auto selected = [&](const std::vector<EventSpec>& specs) {
        host.writeEvents(specs);
        KeepingTarget kept;
        EventSelection(events, contacts).turnFilterOn(3, allDatabases(), kept, kNow);
        return kept.found;
    };
    // In grid order these are a (tomorrow), b (today at 10:00) and c (today at 9:00), so {a, b, c}
    // gives rows 0, 1 and 2. "later" sorts above them and "same", at 8:00, below.
    const EventSpec a = ev("a", 1), b = ev("b", 0), c = ev("c", 0, "ABC", "C1", {}, QTime(9, 0));
    const EventSpec later = ev("later", 2), same = ev("same", 0, "ABC", "C2", {}, QTime(8, 0));
    EventSpec bChanged = b;
    bChanged.summary = QStringLiteral("b changed");
    struct Case {
        const char* name;
        std::vector<EventSpec> before;
        // The row number in the old grid. It may be -1 or lie past the last row, and then there is
        // nothing to look for.
        int current;
        std::vector<EventSpec> after;
        std::optional<std::size_t> found;
    };
    // In the first case later, x and a come before b, x ahead of a because it is earlier in the
    // file, so b moves from row 1 to 3. Where several rows are equal, the one closest to the old
    // number wins: from row 4, with equals now at 1 and 2, the answer is 2.
    for (const Case& t : {
             Case{"rows come in above it",
                  {a, b, c},
                  1,
                  {later, ev("x", 1, "ABC", "C2"), a, b, c},
                  3},
             Case{"a row above it goes", {later, a, b, c}, 2, {a, b, c}, 1},
             Case{"rows below it change", {a, b, c}, 1, {a, b}, 1},
             Case{"it is gone", {a, b, c}, 1, {a, c}, std::nullopt},
             Case{"its texts changed", {a, b, c}, 1, {a, bChanged, c}, std::nullopt},
             Case{"it is done", {a, b, c}, 0, {ev("a", 1, "ABC", "C1", true), b, c}, std::nullopt},
             Case{"of equal rows the nearest", {later, a, same, same, same}, 4, {a, same, same}, 2},
             Case{"of equal rows the nearest, above", {same, same}, 0, {later, same, same}, 1},
             Case{"the new selection is empty", {a, b}, 0, {}, std::nullopt},
             Case{"no row is current", {a, b}, -1, {a, b}, std::nullopt},
             Case{"a blank row past the rows", {a, b}, 2, {a, b}, std::nullopt},
         }) {
        SCOPED_TRACE(t.name);
        const auto shown = selected(t.before);
        ASSERT_TRUE(shown);
        // Must be made before the tables are rewritten: it needs the texts of the row, and those
        // can no longer be fetched once the host has changed the file.
        const CurrentRow current(shown, t.current);
        const auto now = selected(t.after);
        EXPECT_EQ(current.findIn(now), t.found);
        if (t.found) {
            ASSERT_TRUE(now);
            // The old selection can still give this row because its texts were read before the
            // change.
            EXPECT_EQ(now->row(*t.found), shown->row(std::size_t(t.current)));
        }
    }
    // No selection shown (an empty one, or rows not made by a selection), and the same rows.
    const auto rows = selected({a, b});
    EXPECT_EQ(CurrentRow(nullptr, 0).findIn(rows), std::nullopt);
    // The very same selection gives no row, since nothing has moved and the current row can stay.
    EXPECT_EQ(CurrentRow(rows, 0).findIn(rows), std::nullopt);
}

// A current row whose texts were not read before the host changed the table cannot be told
// again: the current row stays where it is.
TEST_F(SelectionTest, ACurrentRowNotReadBeforeTheHostChangedIsNotSought)
{
    ManyEvents many;
    host.writeContacts(many.contacts);
    host.writeEvents(many.events);
    KeepingTarget shown;
    ASSERT_TRUE(EventSelection(events, contacts).turnFilterOn(3, allDatabases(), shown, kNow));
    (void)shown.found->row(0); // the window of rows the grid shows first is read
    many.events.push_back(ManyEvents(701).events.back());
    host.writeEvents(many.events);
    // Made after the host's change, yet row 1 can be told because it was read with row 0. Row 600,
    // below, was not; making its CurrentRow must not throw, it only finds nothing later.
    const CurrentRow read(shown.found, 1);
    const GridRow readTexts = shown.found->row(1);
    const CurrentRow unread(shown.found, 600);
    KeepingTarget again;
    ASSERT_TRUE(EventSelection(events, contacts).turnFilterOn(3, allDatabases(), again, kNow));
    EXPECT_EQ(unread.findIn(again.found), std::nullopt);
    const std::optional<std::size_t> found = read.findIn(again.found);
    ASSERT_TRUE(found);
    EXPECT_EQ(again.found->row(*found), readTexts);
}

// A range of many records and days: ordered, filtered and looked up on several threads, in the
// order of the file; the rows are those that one record at a time would give.
TEST_F(SelectionTest, ABigRangeSelectsWhatARecordAtATimeWould)
{
    const int count = 40'000;
    std::vector<ContactSpec> people;
    for (int c = 0; c < 300; ++c)
        people.push_back({QStringLiteral("K%1").arg(c),
                          c % 3 ? QStringLiteral("Main") : QStringLiteral("vendors"),
                          QStringLiteral("Company %1").arg(c), QStringLiteral("Name %1").arg(c)});
    host.writeContacts(people);
    std::vector<EventSpec> specs;
    const char* const whos[] = {"ABC", "DEF", ""};
    for (int i = 0; i < count; ++i) {
        EventSpec e;
        // Every 97th event names a contact that does not exist. Otherwise three events in a row
        // share a contact, one for each entry of whos.
        e.recno = i % 97 == 0 ? QStringLiteral("NONE")
                              : people[static_cast<std::size_t>(i / 3 % 300)].recno;
        e.who = QLatin1String(whos[i % 3]);
        e.summary = QStringLiteral("event %1").arg(i);
        // i % 12 - 1 runs from -1 to 10, so with ten days selected one day falls out at each end.
        e.date = kToday.addDays(i % 12 - 1); // yesterday to ten days ahead
        if (i % 11)
            e.time = QTime(0, 0).addSecs((i * 7919) % 86'400);
        e.completed = i % 5 == 0;
        specs.push_back(e);
    }
    host.writeEvents(specs);

    struct Case {
        int userIndex;
        QString userText;
        QStringList databases;
    };
    const Case cases[] = {{0, {}, {QStringLiteral("Main"), QStringLiteral("Vendors")}},
                          {1, QStringLiteral("ABC"), {QStringLiteral("MAIN")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userText.toStdString());
        SelectionState state;
        state.userIndex = c.userIndex;
        state.userText = c.userText;
        state.databases = c.databases;
        KeepingTarget kept;
        ASSERT_TRUE(EventSelection(events, contacts).turnFilterOn(10, state, kept, kNow));
        std::vector<int> expected;
        for (int i = 0; i < count; ++i) {
            const EventSpec& e = specs[static_cast<std::size_t>(i)];
            const int day = i % 12 - 1;
            const bool userOk = c.userIndex == 0 || e.who == c.userText;
            // With only MAIN chosen, contacts whose number divides by 3 are out, as they are in
            // vendors. With both databases chosen it is enough that the contact exists.
            const bool dbOk = i % 97 != 0 && (c.databases.size() == 2 || i / 3 % 300 % 3 != 0);
            if (day >= 0 && day < 10 && !*e.completed && userOk && dbOk)
                expected.push_back(i);
        }
        // Later first by date, then time (none counts as midnight), then the file's order.
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            const auto key = [&](int i) {
                const EventSpec& e = specs[static_cast<std::size_t>(i)];
                return std::pair(e.date->toJulianDay(),
                                 e.time ? e.time->msecsSinceStartOfDay() : 0);
            };
            return key(a) > key(b);
        });
        // Guards the size of the test itself: roughly 26,000 and 5,300 events are expected, and
        // with much smaller ranges the test would no longer cover a big selection.
        ASSERT_GT(expected.size(), c.userIndex == 0 ? 16'384u : 4'096u);
        ASSERT_EQ(kept.found->size(), expected.size());
        kept.found->fetchAll();
        for (std::size_t row = 0; row < expected.size(); ++row)
            ASSERT_EQ(kept.found->cell(row, 6),
                      specs[static_cast<std::size_t>(expected[row])].summary)
                << "row " << row;
    }
}

TEST_F(SelectionTest, IsCurrentDatabaseLooksUpTheKey)
{
    EXPECT_TRUE(EventSelection::IsCurrentDatabase(databases, QStringLiteral("Vendors")));
    EXPECT_FALSE(EventSelection::IsCurrentDatabase(databases, QStringLiteral("Gone")));
}

// ----- database list in the settings file -----------------------------------------------------

class DatabaseListTest : public SelectionTest {
protected:
    // Built from host, which is a member of the base class and therefore exists by then, so the
    // file lies beside the tables of the same test.
    IniFile ini{QDir(host.dir()).filePath(QStringLiteral("vantrel.INI"))};
};

// What the window writes of its choices is what its show step and the headless modes read back,
// in the file's own form.
TEST_F(DatabaseListTest, StoredChoicesReadBackAsWritten)
{
    // No settings file has been written yet, so these are the defaults for absent keys. The
    // auto-print choice is kept as the text "FALSE", not as a bool.
    const Settings::StoredChoices absent = Settings::readStoredChoices(ini);
    EXPECT_EQ(absent.autoPrint, QStringLiteral("FALSE"));
    EXPECT_EQ(absent.days, 0);
    EXPECT_FALSE(absent.allPrevious);
    struct Case {
        int days;
        bool autoPrint, allPrevious;
    };
    for (const Case c : {Case{.days = 30, .autoPrint = true, .allPrevious = true},
                         Case{.days = Settings::kMostDays, .autoPrint = false, .allPrevious = true},
                         Case{.days = 1, .autoPrint = true, .allPrevious = false}}) {
        ASSERT_TRUE(Settings::writeDays(ini, c.days));
        ASSERT_TRUE(Settings::writeAutoPrint(ini, c.autoPrint));
        ASSERT_TRUE(Settings::writeAllPrevious(ini, c.allPrevious));
        const Settings::StoredChoices stored = Settings::readStoredChoices(ini);
        EXPECT_EQ(stored.days, c.days);
        EXPECT_EQ(stored.autoPrint, c.autoPrint ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        EXPECT_EQ(stored.allPrevious, c.allPrevious);
        // Reads the raw keys as well, so a change of the stored form fails here even if the writer
        // and the reader changed together.
        EXPECT_EQ(ini.ReadString(SettingsKeys::System, SettingsKeys::Days, {}),
                  QString::number(c.days));
        EXPECT_EQ(ini.ReadString(SettingsKeys::System, SettingsKeys::AllPrev, {}),
                  c.allPrevious ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
}

TEST_F(DatabaseListTest, NoStoredListGivesEveryDatabaseAndClosesTheTable)
{
    EXPECT_EQ(Settings::readDatabaseList(ini, databases), (QStringList{"Main", "Vendors", "XX"}));
    // Without a stored list the names come from walking the table, which is closed afterwards.
    // With a stored list it stays open, as the next test shows.
    EXPECT_FALSE(databases.Active());
}

TEST_F(DatabaseListTest, StoredNamesAreKeptOnlyWhenTheHostKnowsThem)
{
    // Keys 0, 2 and 3 are written and 1 is not. The result follows the key numbers, and "Gone" is
    // dropped because the host's table lacks it.
    ini.WriteInteger(SettingsKeys::Databases, SettingsKeys::Num, 4);
    ini.WriteString(SettingsKeys::Databases, Settings::databaseKey(0), QStringLiteral("Vendors"));
    ini.WriteString(SettingsKeys::Databases, Settings::databaseKey(2), QStringLiteral("Gone"));
    ini.WriteString(SettingsKeys::Databases, Settings::databaseKey(3), QStringLiteral("Main"));
    // Database1 is missing and reads as "XX", which this host happens to know.
    EXPECT_EQ(Settings::readDatabaseList(ini, databases), (QStringList{"Vendors", "XX", "Main"}));
    EXPECT_TRUE(databases.Active());
}

TEST_F(DatabaseListTest, NegativeCountGivesAnEmptyList)
{
    // A negative count is a stored list with nothing in it, not an absent one, so the host's full
    // list is not used instead.
    ini.WriteInteger(SettingsKeys::Databases, SettingsKeys::Num, -1);
    EXPECT_TRUE(Settings::readDatabaseList(ini, databases).isEmpty());
}

TEST_F(DatabaseListTest, ShorterListLeavesTheOldKeysAboveNum)
{
    Settings::writeDatabaseList(ini, {"A", "B", "C", "D", "E"});
    // Only Num and keys 0 to 2 are rewritten. D and E stay in the file, and Num alone keeps them
    // from being read.
    Settings::writeDatabaseList(ini, {"Main", "Vendors", "XX"});
    EXPECT_EQ(ini.ReadInteger(SettingsKeys::Databases, SettingsKeys::Num, 0), 3);
    EXPECT_EQ(ini.ReadString(SettingsKeys::Databases, Settings::databaseKey(1), {}),
              QStringLiteral("Vendors"));
    EXPECT_EQ(ini.ReadString(SettingsKeys::Databases, Settings::databaseKey(3), {}),
              QStringLiteral("D"));
    EXPECT_EQ(ini.ReadString(SettingsKeys::Databases, Settings::databaseKey(4), {}),
              QStringLiteral("E"));
    EXPECT_EQ(Settings::readDatabaseList(ini, databases), (QStringList{"Main", "Vendors", "XX"}));
}

// Stored lists as a hand or another copy may have left them; the host knows Main, Vendors and XX.
TEST_F(DatabaseListTest, StoredListsReadAsTheirKeysSay)
{
    struct Case {
        const char* what;
        const char* file;
        QStringList listed;
    };
    // A missing key reads as "XX" and is listed once, however many are missing, so a Num of two
    // billion with one real key gives two names. Database00 does not stand for Database0, which is
    // therefore missing and puts XX first.
    const Case cases[] = {
        {.what = "blanks around the equals",
         .file = "Num = 2\r\nDatabase0 = Main \r\nDatabase1=Vendors",
         .listed = {"Main", "Vendors"}},
        {.what = "names of any case", .file = "NUM=1\r\nDATABASE0=Vendors", .listed = {"Vendors"}},
        {.what = "keys from Num up unread",
         .file = "Num=1\r\nDatabase0=Main\r\nDatabase1=Vendors",
         .listed = {"Main"}},
        {.what = "first of two equal keys",
         .file = "Num=1\r\nDatabase0=Main\r\nDatabase0=Vendors",
         .listed = {"Main"}},
        {.what = "a leading zero is another key",
         .file = "Num=2\r\nDatabase00=Main\r\nDatabase1=Vendors",
         .listed = {"XX", "Vendors"}},
        {.what = "missing keys listed once",
         .file = "Num=5\r\nDatabase0=Main\r\nDatabase2=Vendors",
         .listed = {"Main", "XX", "Vendors"}},
        {.what = "huge Num, few keys",
         .file = "Num=2000000000\r\nDatabase0=Main",
         .listed = {"Main", "XX"}},
        {.what = "huge Num, a key far up",
         .file = "Num=2000000000\r\nDatabase1999999999=Vendors",
         .listed = {"XX", "Vendors"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(ini.fileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Written as raw bytes because IniFile would not produce these forms. The second section
        // has a Database0 of its own: if it were read for the missing key of the leading-zero
        // case, the unknown "Gone" would be dropped and XX would not be listed.
        file.write(QByteArray("[Databases]\r\n") + c.file + "\r\n[Other]\r\nDatabase0=Gone\r\n");
        file.close();
        EXPECT_EQ(Settings::readDatabaseList(ini, databases), c.listed);
    }
}

TEST_F(DatabaseListTest, ANameTheFileCannotHoldIsLeftOutAndTheRestIsStored)
{
    // A name with a line break (which could make lines of its own) or a blank at either end
    // would not read back: it is left out, and every other name is stored, in order.
    ASSERT_TRUE(Settings::writeDatabaseList(ini, {"Main", "Vendors"}));
    QStringList leftOut;
    // Returns true although four names were refused: the result speaks of the writing, and leftOut
    // is how the caller learns which names were dropped.
    EXPECT_TRUE(Settings::writeDatabaseList(
        ini, {" Lead", "A", "B\r\n[System]\r\nDays=1", "C", "Tail ", "D\ne"}, &leftOut));
    EXPECT_EQ(leftOut, (QStringList{" Lead", "B\r\n[System]\r\nDays=1", "Tail ", "D\ne"}));
    const IniFile::Keys keys = ini.ReadAll();
    // Num counts only the names kept, and these are numbered without gaps: C was fourth in the
    // list and becomes Database1.
    EXPECT_EQ(keys.ReadInteger("Databases", "Num", -1), 2);
    EXPECT_EQ(keys.ReadString("Databases", "Database0", {}), "A");
    EXPECT_EQ(keys.ReadString("Databases", "Database1", {}), "C");
    EXPECT_EQ(keys.ReadString("Databases", "Database2", "<none>"), "<none>");
    EXPECT_EQ(keys.ReadString("System", "Days", "<none>"), "<none>") << "no line of a name's own";
}

TEST(HostTablesTest, UserChoicesListEachCodeOnceIgnoringCase)
{
    HostBuilder host;
    host.writeUsers({"ABC", "DEF", "ABC", "abc", "", "ghi"});
    host.useSession();
    TTable users;
    users.setDatabaseName(HostTables::Alias);
    users.setTableName(host::users::Table);
    // The first spelling of a code is kept, so "ABC" stands for the later "abc" too. An empty code
    // is a choice of its own, and "All users" is always at index 0, the index that means no
    // restriction.
    EXPECT_EQ(HostTables::readUserChoices(users),
              (QStringList{"All users", "ABC", "DEF", "", "ghi"}));
    EXPECT_FALSE(users.Active());
    // The table was closed by the call above, so its file can be replaced and read again through
    // the same object. Without any users the first choice remains.
    host.writeUsers({});
    EXPECT_EQ(HostTables::readUserChoices(users), QStringList{QStringLiteral("All users")});
}

} // namespace
