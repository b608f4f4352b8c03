// The selection on a big host: 10^6 events, 10^5 contacts, 20 databases, a 60-day period.
// Peers in the same run: the same selection as an indexed SQLite query (join on Recno).
//
//   build/bench/bench_selection [--benchmark_repetitions=3]

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "paradox_writer/Writer.h"
#include "platform/DateFormats.h"
#include "schedule/EventSelection.h"
#include "schedule/HostTables.h"
#include "tables/Tables.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>

namespace {

// The SQLite peer is filled from the same loops as the tables, so changing a size here changes
// both sides alike.
constexpr int kEvents = 1'000'000;
constexpr int kContacts = 100'000;
constexpr int kDatabases = 20;
constexpr int kDays = 60;
// A fixed day and hour keep the selected rows the same whenever the benchmark is run.
const QDate kToday(2026, 6, 15);
const QDateTime kNow(kToday, QTime(9, 0));
// One of the ten users U00 to U09 that the event loop writes, so about one event in eleven is this
// user's.
const char* const kUser = "U03";

std::int32_t dayNumber(const QDate& d)
{
    return dayNumberFromDate(d);
}

std::string numbered(const char* prefix, int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%d", prefix, n);
    return buf;
}

// Pads to two digits: 7 gives DB07, and the names run from DB00 to DB19.
QString dbName(int i)
{
    return QStringLiteral("DB%1").arg(i, 2, 10, QLatin1Char('0'));
}

// One big host, written once per run, with a SQLite copy of the same rows.
struct BigHost {
    // The destructor's body closes the database before this member is destroyed, so the directory
    // is removed only after SQLite has let go of its file.
    QTemporaryDir dir;
    sqlite3* sql = nullptr;

    // Writes the settings file, then contacts, events and databases, putting each contact and
    // event into SQLite within the same turn of the loop. The SQLite copy holds only the columns
    // its query needs.
    BigHost()
    {
        const QString data = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        QFile ini(dir.filePath(QLatin1String(SettingsKeys::dbengine::File)));
        ini.open(QIODevice::WriteOnly);
        ini.write(QByteArray("[") + SettingsKeys::dbengine::Aliases + "]\r\n" + host::Alias +
                  "=data\r\n");
        ini.close();

        sqlite3_open(dir.filePath(QStringLiteral("host.sqlite")).toUtf8().constData(), &sql);
        // The file is thrown away after the run, so journal and syncing are off. The BEGIN at the
        // end stays open until the COMMIT after the last event; without it each insert would be a
        // transaction of its own.
        sqlite3_exec(
            sql,
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
            "CREATE TABLE contact(Recno TEXT PRIMARY KEY, DB TEXT, Company TEXT, LastName TEXT);"
            "CREATE TABLE event(Recno TEXT, Who TEXT, Type TEXT, Summary TEXT, EventDate INTEGER,"
            " EventTime INTEGER, Completed INTEGER);"
            "BEGIN;",
            nullptr, nullptr, nullptr);

        // The fixed seed repeats the same rows from run to run. The draws are taken in a set order
        // (contact, user, day, minute), so adding or moving one changes all the events after it.
        std::mt19937 rng(42);
        pdx::WriterOptions keyed;
        // The first field is the key: Recno for contacts, and the database name in the databases
        // table below.
        keyed.keyFields = 1;
        pdx::TableWriter contacts(pdx::writerFields(host::contactFields()), keyed);
        sqlite3_stmt* insContact = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO contact VALUES(?,?,?,?)", -1, &insContact, nullptr);
        // Contact 5003 becomes R1005003 in DB03 with "Company 3" and "Last5003". Every number has
        // seven digits, so the keys ascend as text as well as in number.
        for (int i = 0; i < kContacts; ++i) {
            const std::string recno = numbered("R", 1000000 + i);
            const std::string db = dbName(i % kDatabases).toStdString();
            const std::string company = numbered("Company ", i % 5000);
            const std::string last = numbered("Last", i % 7919);
            contacts.addRecord({recno, db, company, last, std::string("First"),
                                std::string("1 Main St"), std::string("Springfield"),
                                std::string("IL"), std::string("62701"), std::string("555-0100"),
                                std::string("555-0101"), std::string("555-0102")});
            sqlite3_bind_text(insContact, 1, recno.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insContact, 2, db.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insContact, 3, company.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insContact, 4, last.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insContact);
            // A statement that has been stepped must be reset before its parameters can be bound
            // again for the next row.
            sqlite3_reset(insContact);
        }
        sqlite3_finalize(insContact);
        contacts.write(QDir(data).filePath(host::contacts::Table).toStdString());

        pdx::TableWriter events(pdx::writerFields(host::eventFields(host::EventFields::Read)));
        sqlite3_stmt* insEvent = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO event VALUES(?,?,?,?,?,?,?)", -1, &insEvent, nullptr);
        // Both ends of each range are included. Days run from 30 before kToday to 60 after it, 91
        // in all. The contact draw goes up to 102,000 while the contacts end at 99,999, so about
        // 2% of the events have no contact.
        std::uniform_int_distribution<int> dayDist(-30, 60),
            contactDist(0, kContacts + kContacts / 50), userDist(0, 10), minuteDist(0, 95);
        const char* const types[] = {"CALL", "MEETING", "LETTER", "TO-DO"};
        for (int i = 0; i < kEvents; ++i) {
            const std::string recno = numbered("R", 1000000 + contactDist(rng));
            const int u = userDist(rng);
            // The eleventh draw, 10, leaves the user empty: a null in the table and an empty
            // string in SQLite. Neither equals kUser, so both sides leave these events out of the
            // one-user selection.
            std::string who;
            if (u < 10)
                who = {'U', '0', static_cast<char>('0' + u)};
            const std::int32_t day = dayNumber(kToday.addDays(dayDist(rng)));
            // Quarter hours as milliseconds since midnight: the highest draw, 95, gives
            // 85,500,000, which is 23:45.
            const std::int32_t ms = minuteDist(rng) * 15 * 60'000;
            const bool completed = i % 7 == 0;
            const std::string type = types[i % 4];
            const std::string summary = numbered("Follow up on item ", i);
            // The values go in by position, so their order has to follow host::eventFields for
            // EventFields::Read. A null and the constant 30 have no column in SQLite.
            events.addRecord({recno, who.empty() ? pdx::Value(pdx::Null{}) : pdx::Value(who), type,
                              summary, pdx::Null{}, day, ms, std::int32_t(30), completed});
            sqlite3_bind_text(insEvent, 1, recno.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insEvent, 2, who.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insEvent, 3, type.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insEvent, 4, summary.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insEvent, 5, day);
            sqlite3_bind_int(insEvent, 6, ms);
            sqlite3_bind_int(insEvent, 7, completed ? 1 : 0);
            sqlite3_step(insEvent);
            sqlite3_reset(insEvent);
        }
        sqlite3_finalize(insEvent);
        events.write(QDir(data).filePath(host::events::Table).toStdString());
        // The indexes are made once all rows are in, which costs less than keeping them up to date
        // through a million inserts. ANALYZE then gives the query planner statistics on them.
        sqlite3_exec(sql,
                     "COMMIT; CREATE INDEX event_date ON event(EventDate DESC, EventTime DESC);"
                     "CREATE INDEX event_who_date ON event(Who, EventDate DESC, EventTime DESC);"
                     "ANALYZE;",
                     nullptr, nullptr, nullptr);

        pdx::TableWriter databases(pdx::writerFields(host::databaseFields()), keyed);
        for (int i = 0; i < kDatabases; ++i)
            databases.addRecord({dbName(i).toStdString()});
        databases.write(QDir(data).filePath(host::databases::Table).toStdString());
    }

    ~BigHost() { sqlite3_close(sql); }
};

// The host is built on the first call and shared by all later ones. Benchmarks call this before
// their timed loop, or the first one to run would have the writing of a million events in its
// time.
BigHost& host()
{
    static BigHost h;
    return h;
}

struct Tables {
    TTable contacts;
    TwwTable events;
    // Both tables get their database and table name before Open, and the lookups are added once
    // both are open. The members are used through TTable pointers so that one loop can serve both
    // types.
    Tables()
    {
        for (auto [t, name] : {std::pair<TTable*, const char*>{&contacts, host::contacts::Table},
                               {&events, host::events::Table}}) {
            t->setDatabaseName(HostTables::Alias);
            t->setTableName(QLatin1String(name));
            t->Open();
        }
        HostTables::addContactLookups(events, contacts);
    }
};

// Starts from a reset session and then points it at the big host's directory. Call it before
// making tables, which find their files through the alias in that directory's settings file.
void useBigHost()
{
    Session().reset();
    Session().setConfigDir(host().dir.path());
}

// The table operations of one selection: range, two filter lines, count, and a walk that
// looks up every event's contact.
std::int64_t tableSelection(Tables& t)
{
    t.events.addIndexDef(HostTables::dateTimeIndex());
    t.events.setIndexName(HostTables::dateTimeIndex().name);
    // The later bound comes first: midnight of the 60th day, kToday plus 59, and then kNow.
    t.events.SetRange(QDateTime(kToday.addDays(kDays - 1), QTime(0, 0)), kNow);
    // The repeated benchmark calls this on the same tables, so without the clearing the filter
    // lines would pile up from turn to turn.
    t.events.Filter().clear();
    t.events.Filter() << QStringLiteral("(COMPLETED <> \"T\")")
                      << QStringLiteral("(WHO = %1)").arg(QLatin1String(kUser));
    t.events.FilterActivate();
    // The empty name selects the primary key, so FindKey below searches by Recno.
    t.contacts.setIndexName(QString());
    std::int64_t found = t.events.RecordCount();
    // The two fields are looked up by name once, before the walk; each AsString then reads the
    // record its table stands on.
    TField& recno = t.events.FieldByName(host::events::Recno);
    TField& db = t.contacts.FieldByName(host::contacts::DB);
    // FindKey moves the contacts table to the event's contact, and db then reads from that record.
    // Events whose contact does not exist add nothing. Adding the text lengths to the count makes
    // the result depend on every lookup.
    for (t.events.First(); !t.events.Eof(); t.events.Next())
        if (t.contacts.FindKey(recno.AsString()))
            found += db.AsString().size();
    return found;
}

void BM_TableLayer_FreshOpen(benchmark::State& state)
{
    host();
    for (auto _ : state) {
        // The session reset and the opening of both tables are inside the loop, so each turn pays
        // for them again.
        useBigHost();
        Tables t;
        benchmark::DoNotOptimize(tableSelection(t));
    }
}
BENCHMARK(BM_TableLayer_FreshOpen)->Unit(benchmark::kMillisecond);

void BM_TableLayer_Repeated(benchmark::State& state)
{
    host();
    useBigHost();
    Tables t;
    // One selection before the timing, so the loop measures only repeats on tables that are
    // already open and have been read.
    tableSelection(t);
    for (auto _ : state)
        benchmark::DoNotOptimize(tableSelection(t));
}
BENCHMARK(BM_TableLayer_Repeated)->Unit(benchmark::kMillisecond);

// The statement is prepared once, outside the time. With allUsers the query has no ?3, so nothing
// is bound to it; allColumns reads every column of each row instead of the DB name alone.
void runSqlite(benchmark::State& state, bool allUsers, bool allColumns)
{
    sqlite3* db = host().sql;
    const std::string sqlText =
        std::string(
            "SELECT e.Recno, c.DB, e.Who, e.EventDate, e.EventTime, e.Type, c.Company, c.LastName,"
            " e.Summary FROM event e JOIN contact c ON c.Recno = e.Recno"
            " WHERE e.EventDate BETWEEN ?1 AND ?2 AND e.Completed = 0") +
        (allUsers ? "" : " AND e.Who = ?3") + " ORDER BY e.EventDate DESC, e.EventTime DESC";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sqlText.c_str(), -1, &stmt, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int(stmt, 1, dayNumber(kToday));
        // BETWEEN includes both ends, so adding kDays - 1 gives exactly 60 days.
        sqlite3_bind_int(stmt, 2, dayNumber(kToday.addDays(kDays - 1)));
        if (!allUsers)
            sqlite3_bind_text(stmt, 3, kUser, -1, SQLITE_STATIC);
        std::int64_t n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Columns count from 0, so 1 is c.DB, the same text that the table walk reads.
            n += sqlite3_column_bytes(stmt, 1);
            if (allColumns)
                for (int c = 0; c < 9; ++c)
                    n += sqlite3_column_bytes(stmt, c);
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(stmt);
}

void BM_Sqlite_OneUser(benchmark::State& state)
{
    runSqlite(state, false, false);
}
BENCHMARK(BM_Sqlite_OneUser)->Unit(benchmark::kMillisecond);

// Keeps only the number of rows, so that the time holds the selection and not a grid.
class NullTarget : public SelectionTarget {
public:
    std::size_t rows = 0;
    void clearRows() override {}
    void setRows(std::vector<GridRow> r) override { rows = r.size(); }
    void setCaption(const QString&) override {}
    void setDefaultCursor() override {}
};

// The same rows kept as the window keeps them: their texts are made only when drawn.
class RowsOnlyTarget : public NullTarget {
public:
    void setSelectedRows(std::shared_ptr<const SelectedEvents> r) override { rows = r->size(); }
};

// The whole selection of the window, every user and every database: texts of every row, or
// (RowsOnly) the rows without their texts, as the window takes them.
template <class Target> void selectionAllUsers(benchmark::State& state)
{
    host();
    useBigHost();
    Tables t;
    SelectionState s;
    // Only the databases are filled in; the other fields keep their defaults.
    for (int i = 0; i < kDatabases; ++i)
        s.databases << dbName(i);
    Target target;
    EventSelection selection(t.events, t.contacts);
    // Tables, target and selection object are reused from turn to turn, so opening the tables is
    // not in the time.
    for (auto _ : state)
        selection.turnFilterOn(kDays, s, target, kNow);
    state.counters["rows"] = static_cast<double>(target.rows);
}

void BM_Selection_AllUsers(benchmark::State& state)
{
    selectionAllUsers<NullTarget>(state);
}
BENCHMARK(BM_Selection_AllUsers)->Unit(benchmark::kMillisecond);

void BM_Selection_AllUsersRowsOnly(benchmark::State& state)
{
    selectionAllUsers<RowsOnlyTarget>(state);
}
BENCHMARK(BM_Selection_AllUsersRowsOnly)->Unit(benchmark::kMillisecond);

// A listing's three steps on tables that hold what the program's do: the selection, the texts
// of every row read in one pass, and the lines made of them.
struct ListingTables {
    TTable contacts;
    TwwTable events;
    SelectionState state;
    ListingTables()
    {
        host();
        useBigHost();
        for (auto [t, name] : {std::pair<TTable*, const char*>{&contacts, host::contacts::Table},
                               {&events, host::events::Table}}) {
            t->setDatabaseName(HostTables::Alias);
            t->setTableName(QLatin1String(name));
        }
        // Called before the tables are opened, unlike the lookups, which are added afterwards.
        HostTables::holdWhatTheSelectionReads(events, contacts);
        contacts.Open();
        events.Open();
        HostTables::addContactLookups(events, contacts);
        for (int i = 0; i < kDatabases; ++i)
            state.databases << dbName(i);
    }
    // Each call runs a whole selection with a target of its own and returns the rows it was given.
    // The benchmarks declare the tables before the rows, so the tables outlive them.
    std::shared_ptr<const SelectedEvents> select()
    {
        SelectedTarget target;
        EventSelection(events, contacts).turnFilterOn(kDays, state, target, kNow);
        return target.found;
    }
    class SelectedTarget : public NullTarget {
    public:
        // Null until the selection calls setSelectedRows. The benchmarks use the result without a
        // check and so rely on that call.
        std::shared_ptr<const SelectedEvents> found;
        void setSelectedRows(std::shared_ptr<const SelectedEvents> r) override
        {
            found = std::move(r);
        }
    };
};

void BM_Listing_Selection(benchmark::State& state)
{
    ListingTables t;
    std::size_t rows = 0;
    for (auto _ : state)
        rows = t.select()->size();
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_Listing_Selection)->Unit(benchmark::kMillisecond);

void BM_Listing_FetchAll(benchmark::State& state)
{
    ListingTables t;
    // The selection is made once, before the timing; each turn then calls fetchAll on the same
    // rows.
    const auto found = t.select();
    for (auto _ : state)
        found->fetchAll();
}
BENCHMARK(BM_Listing_FetchAll)->Unit(benchmark::kMillisecond);

void BM_Listing_Lines(benchmark::State& state)
{
    ListingTables t;
    const auto found = t.select();
    // The texts are read beforehand so that the loop times the making of the lines and not the
    // reading.
    found->fetchAll();
    std::string out;
    for (auto _ : state) {
        // Clearing normally keeps the string's memory, so after the first turn the lines go into
        // space already allocated.
        out.clear();
        found->appendLines(0, found->size(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB"] = static_cast<double>(out.size()) / 1e6;
}
BENCHMARK(BM_Listing_Lines)->Unit(benchmark::kMillisecond);

void BM_Sqlite_AllUsersAllColumns(benchmark::State& state)
{
    runSqlite(state, true, true);
}
BENCHMARK(BM_Sqlite_AllUsersAllColumns)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Set before any benchmark runs, because the rows' texts hold dates and times.
    DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
