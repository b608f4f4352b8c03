/*
 * Runs the table classes against real files that HostBuilder writes, from opening and ordering
 * through ranges, filters, key searches and field conversion to errors and changes made by the
 * host. A typical test writes its events, opens a table, sets an index, range or filter, and
 * compares the texts that walk() collects with a literal list or with indexOrder(), a second
 * working-out of the same order. Index definitions have to be added before they are named, and
 * filter lines take effect at FilterActivate(). The session and the date formats are shared by the
 * whole process, so the fixture sets them up before each test.
 */
#include "support/HostBuilder.h"

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "paradox_writer/Writer.h"
#include "platform/DateFormats.h"
#include "tables/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>

namespace {

// Events are placed by days before or after this date. FieldsConvertByType spells it out as text,
// so the two have to change together.
const QDate kDay(2026, 3, 10);

class TablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts expected by the tests of field conversion are written in these two formats.
        DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
        // C1 stops after the first name and so has no phone numbers, while C2 has every value;
        // LookupFieldsFollowTheEventsContact relies on that difference.
        host.writeContacts(
            {{QStringLiteral("C1"), QStringLiteral("Main"), QStringLiteral("Acme"),
              QStringLiteral("Smith"), QStringLiteral("Ann")},
             {QStringLiteral("C2"), QStringLiteral("Vendors"), QStringLiteral("Bolt"),
              QStringLiteral("Jones"), QStringLiteral("Bob"), QStringLiteral("1 Road"),
              QStringLiteral("Springfield"), QStringLiteral("IL"), QStringLiteral("62701"),
              QStringLiteral("555-1"), QStringLiteral("555-2"), QStringLiteral("555-3")}});
        host.writeDatabases({QStringLiteral("Main"), QStringLiteral("Vendors")});
        host.writeUsers({QStringLiteral("ABC")});
        host.useSession();
    }
    void TearDown() override { DateFormats::setFormats({}, {}); }

    void writeEvents(const std::vector<EventSpec>& events) { host.writeEvents(events); }

    // A failing Open() throws through this helper. Tests that expect the failure set the names
    // themselves and call Open() inside their own try block.
    void open(TTable& t, const char* name)
    {
        t.setDatabaseName(QLatin1String(host::Alias));
        t.setTableName(QLatin1String(name));
        t.Open();
    }

    // The host's index, as the selection gives it to the event table.
    static void useDateTimeIndex(TTable& t)
    {
        const host::Index& index = host::DateTimeIndex;
        t.addIndexDef({QLatin1String(index.name),
                       {QLatin1String(index.keyFields[0]), QLatin1String(index.keyFields[1])}});
        // The name is looked up among the definitions added so far, and an unknown one is an
        // EngineError, so the definition goes first.
        t.setIndexName(QLatin1String(index.name));
    }

    // Reads one field of each record the table shows, in its present order, and leaves the table
    // at Eof. A null field adds an empty string, so the list has one entry for each record
    // whatever the field holds.
    static QStringList walk(TTable& t, const char* field = host::events::Summary)
    {
        QStringList out;
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QLatin1String(field)).AsString();
        return out;
    }

    HostBuilder host;
};

// An event of contact C1 with the values most tests need. An invalid date gives a record without
// one, and an empty completed is a blank field, which is not the same as false. The texts are read
// as Latin-1, so tests that need other characters set the members of the result afterwards.
EventSpec event(const char* summary, QDate date, std::optional<QTime> time = {},
                const char* who = "ABC", std::optional<bool> completed = {})
{
    EventSpec e;
    e.recno = QStringLiteral("C1");
    e.who = QLatin1String(who);
    e.summary = QLatin1String(summary);
    e.date = date;
    e.time = time;
    e.completed = completed;
    return e;
}

TEST_F(TablesTest, OpensWholeInPrimaryOrder)
{
    // The dates are deliberately out of order: c is the earliest but was written last, and has to
    // come last.
    writeEvents({event("a", kDay), event("b", kDay.addDays(2)), event("c", kDay.addDays(-1))});
    TwwTable events;
    open(events, host::events::Table);
    EXPECT_EQ(events.RecordCount(), 3);
    EXPECT_EQ(walk(events), (QStringList{"a", "b", "c"}));
    // The walk ended at the end of the table and nothing has moved it since.
    EXPECT_TRUE(events.Eof());
}

TEST_F(TablesTest, DateTimeIndexRunsFromLaterToEarlierWithBlankTimeAsMidnight)
{
    // The events are written in neither date nor time order. The blank time has to sort behind
    // 8:00 on its own day, and the event without a date behind all the others.
    writeEvents({event("early", kDay, QTime(8, 0)), event("blank", kDay),
                 event("late", kDay, QTime(17, 30)),
                 event("next day", kDay.addDays(1), QTime(1, 0)), event("no date", QDate())});
    TwwTable events;
    open(events, host::events::Table);
    useDateTimeIndex(events);
    EXPECT_EQ(walk(events), (QStringList{"next day", "late", "early", "blank", "no date"}));
    // An empty name goes back to the primary order, where the event written first leads again.
    events.setIndexName(QString());
    EXPECT_EQ(walk(events).first(), QStringLiteral("early"));
}

TEST_F(TablesTest, AnIndexIsOrderedByTheKeyFieldsItIsGiven)
{
    writeEvents({event("early", kDay, QTime(8, 0)), event("late", kDay, QTime(17, 30)),
                 event("next day", kDay.addDays(1), QTime(1, 0))});
    TwwTable events;
    open(events, host::events::Table);
    // On the date alone the records of one day keep their order in the file.
    events.addIndexDef({QStringLiteral("byDate"), {QLatin1String(host::events::EventDate)}});
    // The definition was added as byDate: index names are matched without regard to letter case.
    events.setIndexName(QStringLiteral("BYDATE"));
    // The later day comes first, but 8:00 stays ahead of 17:30 because the time is no part of this
    // index.
    EXPECT_EQ(walk(events), (QStringList{"next day", "early", "late"}));
    // The definitions outlive Close and Open; one of the same name replaces the other.
    events.Close();
    open(events, host::events::Table);
    events.setIndexName(QStringLiteral("byDate"));
    // The index in use is redefined under its own name in other letters. The new order has to show
    // at once, without another setIndexName(): 17:30 now comes before 8:00.
    events.addIndexDef(
        {QStringLiteral("bydate"),
         {QLatin1String(host::events::EventDate), QLatin1String(host::events::EventTime)}});
    EXPECT_EQ(walk(events), (QStringList{"next day", "late", "early"}));
}

// One bad definition and the part of the error text that tells it from the others; the rest of the
// message is not fixed here.
struct IndexDefCase {
    const char* name;
    QStringList fields;
    const char* message;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const IndexDefCase& c, std::ostream* os)
{
    *os << c.name;
}

// Inheriting from TablesTest gives each case its own freshly written files.
class IndexDefErrorTest : public TablesTest, public ::testing::WithParamInterface<IndexDefCase> {};

TEST_P(IndexDefErrorTest, NamesTheTableAndWhatIsWrong)
{
    writeEvents({event("a", kDay)});
    TwwTable events;
    open(events, host::events::Table);
    // Adding a bad definition is accepted. The fields are checked when the index is named, which
    // is why only that call stands in the try block.
    events.addIndexDef({QStringLiteral("iBad"), GetParam().fields});
    try {
        events.setIndexName(QStringLiteral("iBad"));
        ADD_FAILURE() << "accepted the index";
    } catch (const EngineError& e) {
        const std::string message = e.what();
        // The message has to name the table as well as the fault, whichever of the cases runs.
        EXPECT_NE(message.find(host::events::Table), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    }
    EXPECT_EQ(events.IndexName(), QString()) << "a failed change keeps the index in use";
}

// The last argument builds the test names from the cases' names. GoogleTest takes only letters and
// digits there and wants each name to be unique.
INSTANTIATE_TEST_SUITE_P(
    Definitions, IndexDefErrorTest,
    ::testing::Values(
        IndexDefCase{.name = "NoKeyField", .fields = {}, .message = "needs a date field"},
        IndexDefCase{.name = "MissingField", .fields = {"Nope"}, .message = "Nope not found"},
        IndexDefCase{.name = "FirstKeyNotADate",
                     .fields = {host::events::Summary},
                     .message = "Summary is not a date field"},
        IndexDefCase{.name = "SecondKeyNotATime",
                     .fields = {host::events::EventDate, host::events::Who},
                     .message = "Who is not a time field"},
        IndexDefCase{
            .name = "ThreeKeys",
            .fields = {host::events::EventDate, host::events::EventTime, host::events::Who},
            .message = "at most a time field"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TablesTest, RangeHoldsBothBoundsAndCountsDateTimesByTheirDate)
{
    std::vector<EventSpec> specs;
    // Seven events at noon from two days before to four days after, each named by its distance
    // from kDay, so the expected lists read as day numbers.
    for (int d = -2; d <= 4; ++d)
        specs.push_back(event(qPrintable(QString::number(d)), kDay.addDays(d), QTime(12, 0)));
    writeEvents(specs);
    TwwTable events;
    open(events, host::events::Table);
    useDateTimeIndex(events);
    // Times of day on the bounds must not cut off events of the bound days.
    events.SetRange(QDateTime(kDay.addDays(2), QTime(0, 0)), QDateTime(kDay, QTime(23, 59)));
    // If the bounds' times counted, noon on day 2 would lie after the first bound's midnight and
    // noon on day 0 before the second bound's 23:59, and only day 1 would be left.
    EXPECT_EQ(walk(events), (QStringList{"2", "1", "0"}));
    EXPECT_EQ(events.RecordCount(), 3);
    // Bounds in the wrong order are neither swapped nor refused; they hold no record.
    events.SetRange(QDateTime(kDay, QTime(0, 0)), QDateTime(kDay.addDays(1), QTime(0, 0)));
    EXPECT_EQ(events.RecordCount(), 0) << "start before end on a descending index is empty";
    // Dropping the range brings all seven events back, also after a range that held none.
    events.CancelRange();
    EXPECT_EQ(events.RecordCount(), 7);
}

// The index's order worked out independently: later dates first, then later times (a blank
// one as midnight), then the order of entry.
QStringList indexOrder(std::vector<EventSpec> specs, QDate later, QDate earlier,
                       const QString& who = {})
{
    // The sort has to be stable, as events with equal date and time stay in the order of entry.
    // Both dates are dereferenced unchecked, so each spec passed in must have one.
    std::stable_sort(specs.begin(), specs.end(), [](const EventSpec& a, const EventSpec& b) {
        if (*a.date != *b.date)
            return *a.date > *b.date;
        return a.time.value_or(QTime(0, 0)) > b.time.value_or(QTime(0, 0));
    });
    QStringList out;
    // Both bounds belong to the range. The user is compared exactly here although the table's
    // filter ignores case, so callers pass a code spelt as it is in the specs.
    for (const EventSpec& e : specs)
        if (*e.date <= later && *e.date >= earlier && (who.isEmpty() || e.who == who))
            out << e.summary;
    return out;
}

TEST_F(TablesTest, EveryRangeRunsInIndexOrderWhicheverRangesCameBefore)
{
    // Days are put in time order when a range first reaches them: ranges that reach days already
    // ordered, days not yet ordered and both must all give the index's order, filter or not.
    std::vector<EventSpec> specs;
    const char* const whos[] = {"ABC", "DEF"};
    for (int i = 0; i < 60; ++i) {
        // Gives 0 to 4: 0 leaves the time blank and the others mean 7:00 to 10:00. Event 3 has 21
        // % 5 = 1 and so 7:00, event 5 has 35 % 5 = 0 and so no time.
        const int hour = (i * 7) % 5;
        std::optional<QTime> time;
        if (hour != 0)
            time = QTime(6 + hour, 0);
        // As 11 and 9 share no factor, the 60 events fall on all nine days, six or seven on each,
        // and neighbours in the file lie on different days.
        specs.push_back(event(qPrintable(QStringLiteral("e%1").arg(i)), kDay.addDays((i * 11) % 9),
                              time, whos[i % 2]));
    }
    writeEvents(specs);
    struct Range {
        int later, earlier; // days after kDay
        bool onlyDef;
    };
    // Day 4 is reached alone first, then again among days 5 to 2, which are new but for it. The
    // third range brings in the remaining days under a filter, and the last three hold only days
    // that earlier ranges reached. Changing the sequence changes which of these mixtures is
    // tested.
    const Range ranges[] = {{4, 4, false}, {5, 2, false}, {8, 0, true},
                            {3, 3, false}, {8, 0, false}, {6, 5, true}};
    TwwTable events;
    open(events, host::events::Table);
    useDateTimeIndex(events);
    for (const Range& r : ranges) {
        // An empty list takes the filter off again, but that too needs FilterActivate(). The range
        // of the step before still holds at that moment and is replaced just below.
        events.Filter() = r.onlyDef ? QStringList{QStringLiteral("(WHO = DEF)")} : QStringList{};
        events.FilterActivate();
        // The times on the bounds are arbitrary, as only their dates count; indexOrder() is given
        // the dates alone.
        events.SetRange(QDateTime(kDay.addDays(r.later), QTime(0, 0)),
                        QDateTime(kDay.addDays(r.earlier), QTime(12, 0)));
        EXPECT_EQ(walk(events), indexOrder(specs, kDay.addDays(r.later), kDay.addDays(r.earlier),
                                           r.onlyDef ? QStringLiteral("DEF") : QString()))
            << r.later << ".." << r.earlier << (r.onlyDef ? " DEF" : "");
    }
}

TEST_F(TablesTest, ABigTableIsOrderedAsASmallOne)
{
    // Enough records for the days to be grouped on several threads: a day's records spread
    // over every thread's share of the file, and those of one time must keep the file's order
    // across the shares.
    std::vector<EventSpec> specs;
    // The days run from -20 to 20, about 1,700 events on each. Every third event has no time and
    // the others are at 9:00 or 10:00: event 1 has 13 % 3 = 1, event 2 has 26 % 3 = 2. Hundreds of
    // events therefore share a date and time, and only the order of entry decides between them.
    for (int i = 0; i < 70'000; ++i) {
        std::optional<QTime> time;
        if (i % 3 != 0)
            time = QTime(8 + (i * 13) % 3, 0);
        specs.push_back(event(qPrintable(QStringLiteral("e%1").arg(i)),
                              kDay.addDays((i * 37) % 41 - 20), time));
    }
    writeEvents(specs);
    TwwTable events;
    open(events, host::events::Table);
    events.addIndexDef({QStringLiteral("byDate"), {QLatin1String(host::events::EventDate)}});
    events.setIndexName(QStringLiteral("byDate"));
    std::vector<EventSpec> byDate = specs;
    // Equal dates must keep the order of entry here too, so a plain sort would not do.
    std::stable_sort(byDate.begin(), byDate.end(),
                     [](const EventSpec& a, const EventSpec& b) { return *a.date > *b.date; });
    QStringList expected;
    for (const EventSpec& e : byDate)
        expected << e.summary;
    EXPECT_EQ(walk(events), expected);

    // The open table changes from the index on the date alone to the one with times. The range
    // then covers all 41 days, so every event has to come out.
    useDateTimeIndex(events);
    events.SetRange(QDateTime(kDay.addDays(20), QTime(0, 0)),
                    QDateTime(kDay.addDays(-20), QTime(0, 0)));
    EXPECT_EQ(walk(events), indexOrder(specs, kDay.addDays(20), kDay.addDays(-20)));
}

TEST_F(TablesTest, FindKeyRecordFindsWhatFindKeyFinds)
{
    // Replaces the fixture's contacts, to have a key with a letter beyond ASCII among them.
    host.writeContacts({{QStringLiteral("C1"), QStringLiteral("Main"), QStringLiteral("Acme")},
                        {QStringLiteral("C2"), QStringLiteral("Vendors"), QStringLiteral("Bolt")},
                        {QStringLiteral("Café"), QStringLiteral("Main"), QStringLiteral("Bistro")},
                        {QStringLiteral("C4"), QStringLiteral("Main"), QStringLiteral("Dock")}});
    std::vector<EventSpec> specs;
    // Keys that exist stand beside ones that must not be found: an unknown key, a blank one, and
    // c1, which differs from C1 only in case.
    for (const char* recno : {"C2", "Café", "NOPE", "", "C1", "c1", "C4"}) {
        EventSpec e = event(recno, kDay);
        // event() reads its text as Latin-1, which would garble the accented key, so the key is
        // set again from UTF-8. The summary is left as it is because nothing here reads it.
        e.recno = QString::fromUtf8(recno);
        specs.push_back(e);
    }
    writeEvents(specs);
    TTable contacts;
    open(contacts, host::contacts::Table);
    TwwTable events;
    open(events, host::events::Table);
    // Without a range every key counts; with one, only the keys in it.
    for (const bool ranged : {false, true}) {
        if (ranged)
            contacts.SetRange(QStringLiteral("C2"), QStringLiteral("Café"));
        const TableState state = events.state();
        const int recno = state.fieldIndex(QStringLiteral("RecNo"));
        // Each event's key is searched in two ways: findKeyRecord() takes it straight from the
        // event's record, FindKey() takes it as text. They have to agree on whether it exists and
        // on the record.
        for (events.First(); !events.Eof(); events.Next()) {
            const auto row = static_cast<std::uint32_t>(events.RecordNumber());
            const QString key = events.FieldByName(QStringLiteral("RecNo")).AsString();
            const auto found = contacts.findKeyRecord(state, row, recno);
            // A successful FindKey() makes the contact current, so RecordNumber() afterwards tells
            // which record it found.
            if (contacts.FindKey(key)) {
                ASSERT_TRUE(found.has_value()) << key.toStdString() << (ranged ? " ranged" : "");
                EXPECT_EQ(std::int64_t(*found), contacts.RecordNumber()) << key.toStdString();
            } else {
                EXPECT_FALSE(found.has_value()) << key.toStdString() << (ranged ? " ranged" : "");
            }
        }
    }
    // The range from the last pass is still set, so C1 is hidden although the table holds it.
    EXPECT_FALSE(contacts.FindKey(QStringLiteral("C1"))) << "outside the range";
    EXPECT_TRUE(contacts.FindKey(QStringLiteral("Café")));
}

TEST_F(TablesTest, ManyKeysAreFoundAtOnce)
{
    // Enough contacts for their key index to be made on several threads, and enough events for
    // their keys to be searched on several.
    const int contactCount = 20'000;
    std::vector<ContactSpec> people;
    // The digits are padded to five, K00000 to K19999, so the keys sort as their numbers do and
    // contact c is record c. The expected answers below are these numbers.
    for (int c = 0; c < contactCount; ++c)
        people.push_back({QStringLiteral("K%1").arg(c, 5, 10, QLatin1Char('0')),
                          QStringLiteral("Main"), QStringLiteral("Company %1").arg(c)});
    host.writeContacts(people);
    std::vector<EventSpec> specs;
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 30'000; ++i) {
        // Jumps about among the contacts: events 1, 2 and 3 go to 7919, 15838 and 3757. As 7919
        // and 20,000 share no factor, any 20,000 events in a row would reach each contact once.
        const int c = (i * 7919) % contactCount;
        EventSpec e = event("e", kDay);
        // Every 101st event, from event 0 on, has a key that no contact has, and every 103rd of
        // the rest has a real key in lower case. Event 103 belongs to contact 15657 and gets
        // k15657, which must not be found.
        if (i % 101 == 0) {
            e.recno = QStringLiteral("NOPE%1").arg(i);
            expected.push_back(-1);
        } else if (i % 103 == 0) {
            e.recno = people[static_cast<std::size_t>(c)].recno.toLower(); // keys are exact
            expected.push_back(-1);
        } else {
            e.recno = people[static_cast<std::size_t>(c)].recno;
            expected.push_back(c);
        }
        specs.push_back(e);
    }
    writeEvents(specs);
    TTable contacts;
    open(contacts, host::contacts::Table);
    TwwTable events;
    open(events, host::events::Table);
    const TableState state = events.state();
    std::vector<std::uint32_t> rows(specs.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        rows[r] = static_cast<std::uint32_t>(rows.size() - 1 - r); // not in the file's order
    // The answers come in the order of the rows asked for and not of the file, so answer r is
    // checked against the event rows[r].
    const std::vector<std::int32_t> found =
        contacts.findKeyRecords(state, rows, state.fieldIndex(QStringLiteral("RecNo")));
    // Has to stop the test on failure, as the loop below indexes found by the size of rows.
    ASSERT_EQ(found.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        ASSERT_EQ(found[r], expected[rows[r]]) << "event " << rows[r];

    // The answers are kept for later searches: one over rows that were partly looked up before
    // (one at a time or many at once) looks up the rest and gives every answer as a first does.
    const auto some = [&](auto&& pick) {
        // Picks from rows and so keeps its backward order; the searches with kept answers do not
        // run in the file's order either.
        std::vector<std::uint32_t> picked;
        for (const std::uint32_t r : rows)
            if (pick(r))
                picked.push_back(r);
        return picked;
    };
    const std::vector<std::uint32_t> firstHalf = some([](std::uint32_t r) { return r < 15'000; });
    const std::vector<std::uint32_t> everyThird = some([](std::uint32_t r) { return r % 3 == 0; });
    // One or more of each kind: 5 and 29,999 have a contact, 101 has an unknown key and 103 a
    // lower-case one. Misses are thus among the answers already looked up when the full search
    // follows.
    const std::vector<std::uint32_t> few = {5, 101, 103, 29'999};
    const struct {
        const char* name;
        std::vector<std::vector<std::uint32_t>> searches;
        bool oneAtATimeFirst;
    } sequences[] = {
        {"half, then all", {firstHalf, rows}, false},
        {"a third, half, then all", {everyThird, firstHalf, rows}, false},
        {"a few one at a time, then all", {rows}, true},
    };
    const int recno = state.fieldIndex(QStringLiteral("RecNo"));
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // Each sequence starts on a table object that has made no search yet, so its name tells
        // exactly what was looked up before.
        TTable again;
        open(again, host::contacts::Table);
        if (sequence.oneAtATimeFirst) {
            // An expected -1 becomes ~0u in the cast, the same value that stands for an empty
            // answer.
            for (const std::uint32_t r : few)
                EXPECT_EQ(again.findKeyRecord(state, r, recno).value_or(~0u),
                          static_cast<std::uint32_t>(expected[r]))
                    << "event " << r;
        }
        for (const std::vector<std::uint32_t>& search : sequence.searches) {
            const std::vector<std::int32_t> answers = again.findKeyRecords(state, search, recno);
            ASSERT_EQ(answers.size(), search.size());
            for (std::size_t i = 0; i < search.size(); ++i)
                ASSERT_EQ(answers[i], expected[search[i]]) << "event " << search[i];
        }
    }
}

TEST_F(TablesTest, EachDistinctTextOfAFieldHasOneNumber)
{
    // A field of few spellings (DB) and one of more than a few (Company), blank and beyond
    // ASCII among them, letter case telling spellings apart: asked for in the file's order and
    // again in another, each record's number gives back its text, and equal texts share one.
    const QStringList names = {QStringLiteral("Main"), QStringLiteral(""), QStringLiteral("Café"),
                               QStringLiteral("main"), QStringLiteral("Vendors")};
    const auto spelling = [&](int c, int spellings) {
        // Numbers below five take a spelling from names and the rest are made up, so contact 1 of
        // twenty spellings gets Name 7. Since 7 shares no factor with 3 or 20, each spelling
        // occurs. Main and main meet only in the field of twenty, as three spellings end at Café.
        const int k = (c * 7) % spellings;
        return k < names.size() ? names[k] : QStringLiteral("Name %1").arg(k);
    };
    const int fewSpellings = 3, manySpellings = 20;
    std::vector<ContactSpec> people;
    for (int c = 0; c < 200; ++c)
        people.push_back({QStringLiteral("K%1").arg(c, 4, 10, QLatin1Char('0')),
                          spelling(c, fewSpellings), spelling(c, manySpellings)});
    // The table takes the place of the fixture's two contacts.
    host.writeContacts(people);
    TTable contacts;
    open(contacts, host::contacts::Table);
    const TableState state = contacts.state();
    for (const auto& [fieldName, spellings] :
         {std::pair{"DB", fewSpellings}, std::pair{"Company", manySpellings}}) {
        SCOPED_TRACE(fieldName);
        const int field = state.fieldIndex(QString::fromLatin1(fieldName));
        // idOf keeps the number first seen for each text and ids all the numbers given out.
        // Together they show both directions: equal texts share a number, and different texts do
        // not.
        std::map<QString, std::int32_t> idOf;
        std::set<std::int32_t> ids;
        for (const bool backwards : {false, true})
            for (std::size_t i = 0; i < people.size(); ++i) {
                // The second pass asks for the same records from the last to the first, when every
                // text has been given a number; none may change.
                const auto row = static_cast<std::uint32_t>(backwards ? people.size() - 1 - i : i);
                const QString text = spelling(static_cast<int>(row), spellings);
                const std::int32_t id = state.textId(row, field);
                EXPECT_EQ(state.textOfId(field, id), text) << "record " << row;
                // emplace() leaves an existing entry alone, so known points to the number first
                // seen, and a later record with the same text is compared with that.
                const auto [known, first] = idOf.emplace(text, id);
                EXPECT_EQ(known->second, id) << "record " << row;
                if (first) {
                    EXPECT_TRUE(ids.insert(id).second) << "record " << row << " shares a number";
                }
            }
        // Makes sure the data really held as many texts as intended, a blank one included.
        EXPECT_EQ(idOf.size(), static_cast<std::size_t>(spellings));
    }
}

// The lines of one filter, which a record must satisfy together, and the summaries it leaves in
// primary order.
struct FilterCase {
    const char* name;
    QStringList lines;
    QStringList expected;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class FilterTest : public TablesTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTest, KeepsOnlyRecordsThatSatisfyEveryLine)
{
    // Completed occurs blank, true and false, and the user in upper case, in lower case, blank,
    // and with a quote or a parenthesis in it. Each case below picks from these eight, so an added
    // event may belong in several expected lists.
    writeEvents({event("abc open", kDay, {}, "ABC"), event("abc done", kDay, {}, "ABC", true),
                 event("abc not done", kDay, {}, "ABC", false), event("lower", kDay, {}, "abc"),
                 event("blank who", kDay, {}, ""), event("def", kDay, {}, "DEF"),
                 event("quote", kDay, {}, "A\"B"), event("paren", kDay, {}, "A)")});
    TwwTable events;
    open(events, host::events::Table);
    // Filter() gives access to the table's own list of lines; changing it does nothing to the
    // records until FilterActivate().
    events.Filter() = GetParam().lines;
    events.FilterActivate();
    EXPECT_EQ(walk(events), GetParam().expected);
    EXPECT_EQ(events.RecordCount(), GetParam().expected.size());
}

// A value runs up to the last parenthesis of its line. So (WHO = A)) asks for the user A), and the
// line with OR asks for one user whose code is all of ABC) OR (WHO <> ABC, which no event has. In
// the ordered case only DEF lies after B: the codes that begin with A come before it, and the
// blank one is left out too.
INSTANTIATE_TEST_SUITE_P(
    Lines, FilterTest,
    ::testing::Values(
        FilterCase{.name = "NotCompletedKeepsBlankAndFalse",
                   .lines = {"(COMPLETED <> \"T\")"},
                   .expected = {"abc open", "abc not done", "lower", "blank who", "def", "quote",
                                "paren"}},
        FilterCase{
            .name = "LogicalSpeltOut", .lines = {"(COMPLETED = TRUE)"}, .expected = {"abc done"}},
        FilterCase{.name = "WhoIgnoresCaseAndLeavesOutBlank",
                   .lines = {"(COMPLETED <> \"T\")", "(WHO = ABC)"},
                   .expected = {"abc open", "abc not done", "lower"}},
        // A text value is compared as it stands: quotes and blanks are part of it.
        FilterCase{.name = "QuotesArePartOfText", .lines = {"(Who = \"DEF\")"}, .expected = {}},
        FilterCase{
            .name = "TrailingBlanksArePartOfText", .lines = {"(WHO = DEF  )"}, .expected = {}},
        FilterCase{
            .name = "EmptyValueIsTheBlankWho", .lines = {"(WHO = )"}, .expected = {"blank who"}},
        FilterCase{.name = "NotEqualKeepsBlank",
                   .lines = {"(WHO <> ABC)"},
                   .expected = {"blank who", "def", "quote", "paren"}},
        FilterCase{.name = "OrderedComparison", .lines = {"(WHO > B)"}, .expected = {"def"}},
        // A user code is one literal: it cannot close the condition or add another.
        FilterCase{.name = "InjectedOrMatchesNothing",
                   .lines = {"(WHO = ABC) OR (WHO <> ABC)"},
                   .expected = {}},
        FilterCase{
            .name = "InjectedQuoteIsLiteral", .lines = {"(WHO = A\"B)"}, .expected = {"quote"}},
        FilterCase{
            .name = "InjectedParenthesisIsLiteral", .lines = {"(WHO = A))"}, .expected = {"paren"}},
        FilterCase{.name = "EmptyLinesIgnored", .lines = {"", "(WHO = DEF)"}, .expected = {"def"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A filter on short fields over a range of many records (tested in the order of the file, on
// several threads) and of few (one by one), with hundreds of spellings, texts that need
// decoding, blank ones, and a logical field: each record keeps its own answer.
TEST_F(TablesTest, ShortFieldFiltersAnswerEachRecordOverManyAndFewRecords)
{
    // The literal is in two parts because a hexadecimal escape takes in every hex digit that
    // follows, and the b would be read as part of \x84.
    const QString accented = QString::fromUtf8("\xC3\x84"
                                               "b"); // not ASCII: decoded to compare
    std::vector<EventSpec> specs;
    for (int i = 0; i < 9'000; ++i) {
        QString who;
        // The accented code is tested for first, so it wins where an event would also be blank. It
        // goes to 180 of the 9,000 events.
        if (i % 50 == 7)
            who = accented;
        else if (i % 37 != 3) {
            // Each digit of the code becomes a letter counted from A. Event 116 has 812 % 800 =
            // 12, so the digits 0, 1, 2 and the user ABC; event 1716 has the same code but is a
            // multiple of three and gets abc.
            const int code = (i * 7) % 800; // 800 spellings, some in lower case
            for (int k : {code / 100, code / 10 % 10, code % 10})
                who += QChar(char16_t((i % 3 == 0 ? 'a' : 'A') + k));
        }
        // Three days with 3,000 events each, which gives the two sizes of range below.
        EventSpec e = event(qPrintable(QStringLiteral("e%1").arg(i)), kDay.addDays(i % 3));
        e.who = who;
        // Multiples of five are done, other multiples of seven are explicitly not done, and the
        // rest are blank.
        if (i % 5 == 0)
            e.completed = true;
        else if (i % 7 == 0)
            e.completed = false;
        specs.push_back(e);
    }
    writeEvents(specs);
    struct Case {
        const char* name;
        QStringList lines;
        // The same condition as the lines, written as plain code on the specs; the expected
        // records come from it and not from the table's filter.
        std::function<bool(const EventSpec&)> keeps;
    };
    // A blank field counts as not done, just as the filter line with <> keeps it.
    const auto notDone = [](const EventSpec& e) { return !e.completed.value_or(false); };
    // The accented user is asked for in lower case while the events have only the upper-case
    // spelling, so letter case has to be ignored beyond ASCII as well.
    const Case cases[] = {
        {"NotDoneOfOneUser",
         {"(COMPLETED <> \"T\")", "(WHO = ABC)"},
         [&](const EventSpec& e) {
             return notDone(e) && e.who.compare(QLatin1String("abc"), Qt::CaseInsensitive) == 0;
         }},
        {"DecodedUser",
         {QStringLiteral("(WHO = ") + accented.toLower() + QLatin1Char(')')},
         [&](const EventSpec& e) { return e.who == accented; }},
        {"OrderedWithBlankAndDecoded",
         {"(WHO > BJ)"},
         [](const EventSpec& e) {
             // A blank code compares as less than BJ and is left out, whereas the accented one
             // comes after it and is kept.
             return e.who.compare(QLatin1String("BJ"), Qt::CaseInsensitive) > 0;
         }},
        {"BlankUser", {"(WHO = )"}, [](const EventSpec& e) { return e.who.isEmpty(); }},
        {"Done", {"(COMPLETED = TRUE)"}, [](const EventSpec& e) {
             return e.completed.value_or(false);
         }}};
    TwwTable events;
    open(events, host::events::Table);
    useDateTimeIndex(events);
    for (const Case& c : cases) {
        std::vector<EventSpec> kept;
        // Copying keeps the order of entry, which the stable sort in indexOrder() falls back on
        // for equal dates and times.
        std::copy_if(specs.begin(), specs.end(), std::back_inserter(kept), c.keeps);
        events.Filter() = c.lines;
        events.FilterActivate();
        for (const int earliest : {0, 2}) { // 9,000 records, then 3,000
            events.SetRange(QDateTime(kDay.addDays(2), QTime(0, 0)),
                            QDateTime(kDay.addDays(earliest), QTime(0, 0)));
            const QStringList expected = indexOrder(kept, kDay.addDays(2), kDay.addDays(earliest));
            // A case that kept nothing would pass without testing the filter.
            ASSERT_FALSE(expected.isEmpty()) << c.name;
            EXPECT_EQ(walk(events), expected) << c.name << " from day " << earliest;
        }
    }
}

TEST_F(TablesTest, UnparseableFilterLinesAreEngineErrors)
{
    writeEvents({event("a", kDay)});
    TwwTable events;
    open(events, host::events::Table);
    // In turn: no parentheses, no operator, no field name, an unknown field, a value that is no
    // date, and text after the closing parenthesis. The last differs from the accepted line with
    // OR in FilterTest, which does end in a parenthesis.
    for (const char* line : {"WHO = ABC", "(WHO ABC)", "(= ABC)", "(NOSUCH = 1)", "(EventDate = x)",
                             "(WHO = ABC) extra"}) {
        events.Filter() = QStringList{QLatin1String(line)};
        try {
            // Setting the lines reports nothing; they are parsed and checked against the table's
            // fields here.
            events.FilterActivate();
            ADD_FAILURE() << "accepted " << line;
        } catch (const EngineError& e) {
            EXPECT_NE(std::string(e.what()).find(host::events::Table), std::string::npos)
                << e.what();
        }
    }
}

TEST_F(TablesTest, FindKeyIsExactAndMakesTheRecordCurrent)
{
    TTable contacts;
    open(contacts, host::contacts::Table);
    ASSERT_TRUE(contacts.FindKey(QStringLiteral("C2")));
    // Field names are matched without regard to case, unlike the keys tested next.
    EXPECT_EQ(contacts.FieldByName(QStringLiteral("company")).AsString(), QStringLiteral("Bolt"));
    EXPECT_FALSE(contacts.FindKey(QStringLiteral("c2"))) << "keys compare exactly";
    EXPECT_FALSE(contacts.FindKey(QStringLiteral("C3")));
    EXPECT_FALSE(contacts.FindKey(QString()));
    TTable users;
    open(users, host::users::Table);
    // Searching a table without a key is an error and not merely a search that finds nothing.
    EXPECT_THROW(users.FindKey(QStringLiteral("ABC")), EngineError) << "unkeyed table";
}

TEST_F(TablesTest, LookupFieldsFollowTheEventsContact)
{
    // The three events cover the cases of a lookup: a contact with a blank phone, one with a
    // phone, and a key that no contact has.
    EventSpec missing = event("missing", kDay);
    missing.recno = QStringLiteral("NOPE");
    EventSpec second = event("second", kDay);
    second.recno = QStringLiteral("C2");
    writeEvents({event("first", kDay), second, missing});
    TTable contacts;
    open(contacts, host::contacts::Table);
    TwwTable events;
    open(events, host::events::Table);
    // Phone shows the Phone1 of the contact whose key equals the event's Recno. The field added to
    // events can have another name than the one it is read from.
    events.addLookupField(QStringLiteral("Phone"), contacts, QStringLiteral("Recno"),
                          QStringLiteral("Phone1"));
    events.addLookupField(QStringLiteral("DB"), contacts, QStringLiteral("Recno"),
                          QStringLiteral("DB"));
    EXPECT_EQ(walk(events, "DB"), (QStringList{"Main", "Vendors", ""}));
    // The first blank comes from C1, which has no phone number, and the last from an event without
    // a contact; as text the two look alike.
    EXPECT_EQ(walk(events, "phone"), (QStringList{"", "555-1", ""}));
    // The walks left the table at its end, so it goes back to the first event and on to the third,
    // the one without a contact.
    events.First();
    events.Next();
    events.Next();
    // Without a contact the lookup field is null, not just empty text.
    EXPECT_TRUE(events.FieldByName(QStringLiteral("DB")).IsNull());
}

// A table that holds only some fields reads the others for the records walked, a batch at a
// time; a filter on a field it does not hold reads that field for every record first.
TEST_F(TablesTest, FieldsNotHeldReadAsHeldOnes)
{
    std::vector<EventSpec> specs;
    for (int i = 0; i < 600; ++i) {
        // Event i falls on day i % 4, i minutes after midnight; 600 minutes stay within the day,
        // so no two events tie. Every third event belongs to DEF, which leaves 400 for ABC.
        EventSpec e =
            event("", kDay.addDays(i % 4), QTime(0, 0).addSecs(60 * i), i % 3 ? "ABC" : "DEF");
        e.summary = QStringLiteral("event %1").arg(i);
        e.recno = i % 2 ? QStringLiteral("C2") : QStringLiteral("C1");
        specs.push_back(e);
    }
    writeEvents(specs);
    TTable contacts;
    // The fields to hold are named before the table is opened. Here contacts keeps only its key,
    // so the company shown through the lookup has to be read separately.
    contacts.setHeldFields({QStringLiteral("Recno")});
    open(contacts, host::contacts::Table);
    TwwTable events;
    // Only the two fields of the index are held. The filter needs the user, the walk the summary
    // and the lookup the key, and all three have to be read when asked for.
    events.setHeldFields({QStringLiteral("EventDate"), QStringLiteral("EventTime")});
    open(events, host::events::Table);
    events.addLookupField(QStringLiteral("Company"), contacts, QStringLiteral("Recno"),
                          QStringLiteral("Company"));
    useDateTimeIndex(events);
    events.Filter() = QStringList{QStringLiteral("(WHO = ABC)")};
    events.FilterActivate();

    QStringList expected, expectedCompanies;
    // The index puts the last day first and, within a day, the latest minute, so the numbers run
    // downwards. Event 599 leads: it is on day 3, belongs to ABC and has contact C2, hence Bolt.
    for (int day = 3; day >= 0; --day)
        for (int i = 599; i >= 0; --i)
            if (i % 4 == day && i % 3 != 0) {
                expected << QStringLiteral("event %1").arg(i);
                expectedCompanies << (i % 2 ? QStringLiteral("Bolt") : QStringLiteral("Acme"));
            }
    EXPECT_EQ(walk(events), expected);
    EXPECT_EQ(walk(events, "Company"), expectedCompanies);
    EXPECT_EQ(events.RecordCount(), 400);

    // Read ahead for a walk: the same values; refused once the host has changed the table.
    events.readVisibleRecords();
    EXPECT_EQ(walk(events, "Company"), expectedCompanies);
    // Any rewrite with one more record would do to change the file. This one is a copy of event 0,
    // which belongs to DEF, so the filter leaves it out and the count stays at 400.
    specs.push_back(specs.front());
    writeEvents(specs);
    EXPECT_THROW(events.readVisibleRecords(), pdx::Changed);
    // Setting the range again takes up the changed file, after which reading ahead works once
    // more.
    events.SetRange(QDateTime(kDay.addDays(3), QTime()), QDateTime(kDay, QTime()));
    events.readVisibleRecords();
    EXPECT_EQ(events.RecordCount(), 400);
}

TEST_F(TablesTest, FieldsConvertByType)
{
    EventSpec e = event("typed", kDay, QTime(14, 5, 9), "ABC", true);
    e.duration = 90;
    // The second record leaves date, time, duration, completed and user blank, so each conversion
    // is tested with a value and without one.
    writeEvents({e, event("nulls", QDate(), {}, "")});
    TwwTable events;
    open(events, host::events::Table);
    events.First();
    EXPECT_EQ(events.FieldByName(QStringLiteral("eventdate")).AsString(),
              QStringLiteral("3/10/26"));
    EXPECT_EQ(events.FieldByName(QLatin1String(host::events::EventTime)).AsString(),
              QStringLiteral("2:05:09 PM"));
    // A date has no time of its own and reads as midnight of that day.
    EXPECT_EQ(events.FieldByName(QLatin1String(host::events::EventDate)).AsDateTime(),
              QDateTime(kDay, QTime(0, 0)));
    // Only the time is compared; which date comes with it is left open.
    EXPECT_EQ(events.FieldByName(QLatin1String(host::events::EventTime)).AsDateTime().time(),
              QTime(14, 5, 9));
    EXPECT_EQ(events.FieldByName(QLatin1String(host::events::Duration)).AsInteger(), 90);
    EXPECT_EQ(events.FieldByName(QLatin1String(host::events::Duration)).AsString(),
              QStringLiteral("90"));
    EXPECT_TRUE(events.FieldByName(QLatin1String(host::events::Completed)).AsBoolean());
    EXPECT_TRUE(events.FieldByName(QLatin1String(host::events::Where)).IsNull());
    events.Next();
    // The user was written as an empty string and reads as null like the others: a text field does
    // not tell the two apart.
    for (const char* f : {"EventDate", "EventTime", "Duration", "Completed", "Who"}) {
        EXPECT_TRUE(events.FieldByName(QLatin1String(f)).IsNull()) << f;
        EXPECT_EQ(events.FieldByName(QLatin1String(f)).AsString(), QString()) << f;
    }
    // The conversions of a null field give a neutral value instead of an error, zero here and
    // midnight for the time below.
    EXPECT_EQ(events.FieldByName(QLatin1String(host::events::Duration)).AsInteger(), 0);
    EXPECT_EQ(events.FieldByName(QLatin1String(host::events::EventTime)).AsDateTime().time(),
              QTime(0, 0));
    EXPECT_THROW(events.FieldByName(QStringLiteral("Nope")), EngineError);
    // A text field read as a number is an error even though the table is open and the field
    // exists.
    EXPECT_THROW(events.FieldByName(QLatin1String(host::events::Summary)).AsInteger(), EngineError);
}

TEST_F(TablesTest, DatesAndTimesThatCannotBeAreShownAsSuch)
{
    struct Case {
        const char* what;
        // Raw values as the file stores them: a day number, milliseconds since midnight, and
        // milliseconds counted on the same day numbers.
        pdx::Value date, time, stamp;
        const char* dateText;
        const char* timeText;
        const char* stampText;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    constexpr double Day = 86'400'000;
    // Day 1 is the first day of the year 1, as the cases show, so valid dates run from 1 to this
    // number.
    const std::int32_t lastDay = 3'652'059; // 9999-12-31
    // Valid times end at 86,399,999, one millisecond before midnight. A timestamp is the day
    // number times Day plus the time, so the first case lands one second into the last day, and
    // Day - 1 falls into day 0, which does not exist. The years 1 and 9999 show as 01 and 99 in
    // the two-digit format.
    const Case cases[] = {
        {.what = "the edges",
         .date = 1,
         .time = 86'399'999,
         .stamp = Day * lastDay + 1000,
         .dateText = "1/1/01",
         .timeText = "11:59:59 PM",
         .stampText = "12/31/99 12:00:01 AM"},
        {.what = "nan",
         .date = 0,
         .time = -1,
         .stamp = nan,
         .dateText = "<invalid date>",
         .timeText = "<invalid time>",
         .stampText = "<invalid timestamp>"},
        {.what = "infinite",
         .date = -5,
         .time = 86'400'000,
         .stamp = inf,
         .dateText = "<invalid date>",
         .timeText = "<invalid time>",
         .stampText = "<invalid timestamp>"},
        {.what = "minus infinite",
         .date = lastDay + 1,
         .time = 90'000'000,
         .stamp = -inf,
         .dateText = "<invalid date>",
         .timeText = "<invalid time>",
         .stampText = "<invalid timestamp>"},
        {.what = "1e300",
         .date = std::numeric_limits<std::int32_t>::max(),
         .time = std::numeric_limits<std::int32_t>::max(),
         .stamp = 1e300,
         .dateText = "<invalid date>",
         .timeText = "<invalid time>",
         .stampText = "<invalid timestamp>"},
        {.what = "before day one",
         .date = 1,
         .time = 0,
         .stamp = Day - 1,
         .dateText = "1/1/01",
         .timeText = "12:00:00 AM",
         .stampText = "<invalid timestamp>"},
    };
    // The table is written directly because the values have to reach the file unconverted; a QDate
    // or QTime could not carry them. The columns are in the order that addRecord() is given its
    // values.
    pdx::TableWriter writer({{"D", pdx::FieldType::Date},
                             {"T", pdx::FieldType::Time},
                             {"S", pdx::FieldType::Timestamp}});
    for (const Case& c : cases)
        writer.addRecord({c.date, c.time, c.stamp});
    // Goes into the data directory, so that the usual alias finds it by name.
    writer.write(QDir(host.dataDir()).filePath(QStringLiteral("ODD.DB")).toStdString());
    TTable odd;
    open(odd, "ODD.DB");
    // The records come in the order they were added, so one Next() for each case keeps table and
    // cases in step.
    odd.First();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(odd.FieldByName(QStringLiteral("D")).AsString(), QLatin1String(c.dateText));
        EXPECT_EQ(odd.FieldByName(QStringLiteral("T")).AsString(), QLatin1String(c.timeText));
        EXPECT_EQ(odd.FieldByName(QStringLiteral("S")).AsString(), QLatin1String(c.stampText));
        odd.Next();
    }
}

TEST_F(TablesTest, ClearErrorsForAliasTableIndexAndPassword)
{
    writeEvents({event("a", kDay)});
    // Without an error it returns a text that contains none of the names looked for, so the
    // expectations fail. An exception of another type is not caught and fails the test as well.
    auto messageOf = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const EngineError& e) {
            return e.what();
        }
        return "no error";
    };
    TTable t;
    t.setDatabaseName(QStringLiteral("NOALIAS"));
    t.setTableName(QLatin1String(host::events::Table));
    EXPECT_NE(messageOf([&] { t.Open(); }).find("NOALIAS"), std::string::npos);

    TTable missing;
    missing.setDatabaseName(QLatin1String(host::Alias));
    missing.setTableName(QStringLiteral("NOTHERE.DB"));
    EXPECT_NE(messageOf([&] { missing.Open(); }).find("NOTHERE.DB"), std::string::npos);

    TwwTable events;
    open(events, host::events::Table);
    EXPECT_NE(messageOf([&] { events.setIndexName(QStringLiteral("iNothing")); }).find("iNothing"),
              std::string::npos);

    // Points the alias at a directory called gone, so the message has to name the directory and
    // not just the alias or the table.
    host.writeFile(QLatin1String(SettingsKeys::dbengine::File),
                   QByteArray("[") + SettingsKeys::dbengine::Aliases + "]\r\n" + host::Alias +
                       "=gone\r\n");
    // The session has already been used with the former configuration. It is reset and given the
    // directory again so that the new file is read.
    Session().reset();
    Session().setConfigDir(host.dir());
    TTable gone;
    gone.setDatabaseName(QLatin1String(host::Alias));
    gone.setTableName(QLatin1String(host::events::Table));
    EXPECT_NE(messageOf([&] { gone.Open(); }).find("gone"), std::string::npos);
}

// A table or engine configuration that is no file is refused at once with its reason.
TEST_F(TablesTest, FilesThatAreNoFilesAreNamedWithTheirReason)
{
    writeEvents({event("a", kDay)});
    // Catches any standard exception, as a file that cannot be read need not be reported as an
    // EngineError.
    auto messageOf = [](TTable& t) -> std::string {
        try {
            t.Open();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    };
    const QString fifo =
        QDir(Session().aliasDirectory(QStringLiteral("MELDB"))).filePath(QStringLiteral("FIFO.DB"));
    // Opening a pipe for reading normally waits until something opens it for writing. Nothing does
    // here, so a table that did not look at the kind of file first could hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TTable pipe;
    pipe.setDatabaseName(QStringLiteral("MELDB"));
    pipe.setTableName(QStringLiteral("FIFO.DB"));
    EXPECT_NE(messageOf(pipe).find(fifo.toStdString() + ": it is not a regular file"),
              std::string::npos)
        << messageOf(pipe);

    const QString ini = QDir(host.dir()).filePath(QStringLiteral("DBENGINE.INI"));
    // The configuration file has to go first, as a directory cannot be made while a file has its
    // name.
    QFile::remove(ini);
    ASSERT_TRUE(QDir().mkpath(ini));
    Session().reset();
    Session().setConfigDir(host.dir());
    TTable events;
    events.setDatabaseName(QStringLiteral("MELDB"));
    events.setTableName(QStringLiteral("EVENT.DB"));
    // The whole message is compared, so the path and the reason have to be there and nothing else.
    EXPECT_EQ(messageOf(events), "cannot read " + ini.toStdString() + ": it is a directory");
}

TEST_F(TablesTest, AnUnreadableDataDirectoryIsNamedNotATableNotFound)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a directory without read permission";
    writeEvents({event("a", kDay)});
    TTable events;
    events.setDatabaseName(QStringLiteral("MELDB"));
    events.setTableName(QStringLiteral("EVENT.DB"));
    const QString dir = Session().aliasDirectory(QStringLiteral("MELDB"));
    // Leaves the owner without the right to read or enter the directory, while the table's file
    // itself is unchanged.
    ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::WriteOwner));
    std::string message = "no error";
    try {
        events.Open();
    } catch (const std::exception& e) {
        message = e.what();
    }
    // The rights come back before the check, and the try block above lets no standard exception
    // past, so the directory is usable again however Open() ends.
    QFile::setPermissions(dir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_NE(message.find("cannot read " + dir.toStdString() + ": permission denied"),
              std::string::npos)
        << message;
}

TEST_F(TablesTest, ProtectedTablesOpenOnlyWithTheirPassword)
{
    host.writeEvents({event("secret", kDay)}, QStringLiteral("evt123"));
    // Neither password fits, so this is the case of passwords that are configured but wrong; the
    // one with none at all follows.
    host.useSession({QStringLiteral("wrong1"), QStringLiteral("other77")});
    TwwTable events;
    events.setDatabaseName(QLatin1String(host::Alias));
    events.setTableName(QLatin1String(host::events::Table));
    try {
        events.Open();
        ADD_FAILURE() << "opened without its password";
    } catch (const EngineError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(host::events::Table), std::string::npos) << msg;
        // The passwords that were tried must not show up in the message.
        EXPECT_EQ(msg.find("wrong1"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("other77"), std::string::npos) << msg;
    }
    // With no password at all the message says where they were looked for.
    host.useSession({});
    TwwTable none;
    none.setDatabaseName(QStringLiteral("MELDB"));
    none.setTableName(QStringLiteral("EVENT.DB"));
    std::string unconfigured = "no error";
    try {
        none.Open();
    } catch (const EngineError& e) {
        unconfigured = e.what();
    }
    // The message gives the full path of the missing file, so the expected text is built from the
    // session's own directory.
    EXPECT_NE(unconfigured.find("no table password is configured: " +
                                QDir(Session().configDir()).filePath("PASSWORDS").toStdString() +
                                " does not exist"),
              std::string::npos)
        << unconfigured;
    // The hint goes with a missing password only, not with another failure whose text happens
    // to read like one.
    const QString lookalike = QDir(Session().aliasDirectory(QStringLiteral("MELDB")))
                                  .filePath(QStringLiteral("no matching password given.DB"));
    QFile damaged(lookalike);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // A hundred equal bytes are no table, so opening fails for a damaged file. Only the file's
    // name resembles the message about passwords.
    damaged.write(QByteArray(100, 'x'));
    damaged.close();
    TTable other;
    other.setDatabaseName(QStringLiteral("MELDB"));
    other.setTableName(QFileInfo(lookalike).fileName());
    std::string otherMessage = "no error";
    try {
        // A missing password is an EngineError too, as the test of the unconfigured session shows,
        // so this handler has to stand before the general one.
        other.Open();
    } catch (const pdx::NoMatchingPassword& e) {
        ADD_FAILURE() << "taken for a missing password: " << e.what();
    } catch (const EngineError& e) {
        otherMessage = e.what();
    }
    // The file's name does appear in the message, which makes sure the look-alike text was really
    // there to be mistaken.
    EXPECT_NE(otherMessage.find("no matching password given.DB"), std::string::npos)
        << otherMessage;
    EXPECT_EQ(otherMessage.find("no table password is configured"), std::string::npos)
        << otherMessage;
    TwwTable stillNone;
    stillNone.setDatabaseName(QStringLiteral("MELDB"));
    stillNone.setTableName(QStringLiteral("EVENT.DB"));
    // The same failure as for the table none above, now checked by its type, which is what the
    // hint has to depend on.
    EXPECT_THROW(stillNone.Open(), pdx::NoMatchingPassword);
    // The fitting password is the second of the two, so the first one failing must not end the
    // attempt.
    host.useSession({QStringLiteral("cont456"), QStringLiteral("evt123")});
    TwwTable again;
    open(again, host::events::Table);
    EXPECT_EQ(walk(again), QStringList{QStringLiteral("secret")});
}

TEST_F(TablesTest, DirectoriesAreFixedOnceATableIsOpen)
{
    Session().setNetFileDir(QStringLiteral("net"));
    Session().setPrivateDir(QStringLiteral("priv"));
    TTable contacts;
    open(contacts, host::contacts::Table);
    // Both directories could be set until a table was opened. The refused change must also leave
    // the former value in place, as the next line checks.
    EXPECT_THROW(Session().setPrivateDir(QStringLiteral("elsewhere")), EngineError);
    EXPECT_EQ(Session().PrivateDir(), QStringLiteral("priv"));
}

TEST_F(TablesTest, SeesTheHostsChangesOnTheNextSelection)
{
    writeEvents({event("before", kDay)});
    TwwTable events;
    open(events, host::events::Table);
    useDateTimeIndex(events);
    // The range reaches five days ahead, so that an event added on a later day falls into it.
    events.SetRange(QDateTime(kDay.addDays(5), QTime()), QDateTime(kDay, QTime()));
    EXPECT_EQ(walk(events), QStringList{QStringLiteral("before")});

    // The modification time alone may not move within the same second: the size does.
    writeEvents({event("before", kDay), event("added", kDay.addDays(1))});
    // The table stays open throughout; setting the same range again is what makes it look at the
    // file anew.
    events.SetRange(QDateTime(kDay.addDays(5), QTime()), QDateTime(kDay, QTime()));
    EXPECT_EQ(walk(events), (QStringList{"added", "before"}));

    // Filter results kept for one state of the file are not reused for the next.
    events.Filter() = QStringList{QStringLiteral("(WHO = DEF)")};
    events.FilterActivate();
    // Neither event belongs to DEF. The filter has now been worked out for this state of the file
    // and would give no record if it were reused.
    EXPECT_EQ(events.RecordCount(), 0);
    writeEvents({event("now def", kDay, {}, "DEF"), event("still abc", kDay),
                 event("def too", kDay, {}, "def")});
    // The filter stays active across the new range and is applied to the new records, finding def
    // as well as DEF.
    events.SetRange(QDateTime(kDay.addDays(5), QTime()), QDateTime(kDay, QTime()));
    EXPECT_EQ(walk(events), (QStringList{"now def", "def too"}));
    events.Filter() = QStringList{QStringLiteral("(WHO = ABC)")};
    events.FilterActivate();
    EXPECT_EQ(walk(events), QStringList{QStringLiteral("still abc")});

    TTable contacts;
    open(contacts, host::contacts::Table);
    EXPECT_FALSE(contacts.FindKey(QStringLiteral("C9")));
    host.writeContacts({{QStringLiteral("C9"), QStringLiteral("Main")}});
    QThread::msleep(150);
    // No range is set on this table: FindKey() itself has to notice the new file, even though the
    // same key was just searched for and missed.
    EXPECT_TRUE(contacts.FindKey(QStringLiteral("C9")));
}

} // namespace
