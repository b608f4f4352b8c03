// sample-host run into a temporary directory: the installation's files, the four tables read
// back (pxlib for the tables without memos, our reader for all), their counts and spread.

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "paradox/Table.h"

#include "support/EngineTestSupport.h"

extern "C" {
#include <paradox.h>
}

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace pdx;
using enginetest::readFile;
using enginetest::TempDir;
namespace fs = std::filesystem;

// Handed to the program as its date, while kToday is the same day as a number: 736695 + 2990 =
// 739685. Change both together, or the spread checks on the events will fail.
constexpr const char* kTodayText = "2026-03-10";
// Its day number, counted from the format's known 2018-01-01 = 736695.
const std::int32_t kToday =
    736695 + static_cast<std::int32_t>((std::chrono::sys_days(std::chrono::year(2026) / 3 / 10) -
                                        std::chrono::sys_days(std::chrono::year(2018) / 1 / 1))
                                           .count());

// Runs the program and returns its exit code, or -1 if it was ended by a signal.
// VANTREL_SAMPLE_HOST must be a path, since execv does not search PATH.
int runSampleHost(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{VANTREL_SAMPLE_HOST};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv, so argv must not change after this. execv
    // finds the end of the list by the null pointer added last.
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    // The child silences its output and becomes the program. It leaves with _exit so that the
    // test's own exit handlers and buffered output do not run a second time; 126 and 127 tell a
    // failed start from the program's own codes.
    if (pid == 0) {
        if (::freopen("/dev/null", "w", stdout) == nullptr ||
            ::freopen("/dev/null", "w", stderr) == nullptr)
            ::_exit(126);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines(const fs::path& path)
{
    // Splits at line feeds only, so a carriage return would stay in the line.
    const std::vector<std::uint8_t> bytes = readFile(path);
    std::vector<std::string> out;
    std::string line;
    for (std::uint8_t b : bytes) {
        if (b == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(b);
        }
    }
    // A rest without a line end is reported but not returned. EXPECT is used because ASSERT cannot
    // stand in a function that returns a value.
    EXPECT_TRUE(line.empty()) << "last line without a line end";
    return out;
}

// Closes the document before releasing it, on every way out of pxlibColumn.
struct PxDocDeleter {
    void operator()(pxdoc_t* doc) const
    {
        PX_close(doc);
        PX_delete(doc);
    }
};

// One alpha column of a table without memos, as pxlib reads it.
std::vector<std::string> pxlibColumn(const fs::path& path, int column)
{
    // A table that cannot be opened gives an empty list, which the callers catch by asking for a
    // minimum number of rows.
    std::unique_ptr<pxdoc_t, PxDocDeleter> px(PX_new());
    if (PX_open_file(px.get(), path.c_str()) != 0)
        return {};
    const pxfield_t* fields = PX_get_fields(px.get());
    // The column starts where the ones before it end, so their lengths are added up; column 0
    // starts at 0.
    int offset = 0;
    for (int c = 0; c < column; ++c)
        offset += fields[c].px_flen;
    std::vector<char> record(static_cast<std::size_t>(PX_get_recordsize(px.get())));
    std::vector<std::string> out;
    for (int r = 0; r < PX_get_num_records(px.get()); ++r) {
        PX_get_record(px.get(), r, record.data());
        char* text = nullptr;
        if (PX_get_data_alpha(px.get(), record.data() + offset, fields[column].px_flen, &text) ==
            1) {
            out.emplace_back(text);
            px->free(px.get(), text);
        } else {
            // A value pxlib does not deliver still takes a place, so positions in the list remain
            // record numbers.
            out.emplace_back();
        }
    }
    return out;
}

// The program runs once for the whole suite, and the tests share the installation it made. They
// must therefore only read it; a test that changed it would disturb the others.
class SampleHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempDir>();
        s_status = runSampleHost({(s_dir->path() / "inst").string(), "--events", "3000",
                                  "--contacts", "400", "--today", kTodayText, "--seed", "7"});
    }
    // Lets go of the directory when the suite ends rather than at the end of the process.
    static void TearDownTestSuite() { s_dir.reset(); }

    // A fatal failure here skips the test body, so a failed run is reported as such and not as
    // missing files. The status starts at -1, which also counts as failed.
    void SetUp() override { ASSERT_EQ(s_status, 0) << "sample-host failed"; }

    static fs::path inst() { return s_dir->path() / "inst"; }
    static std::vector<std::string> passwords() { return lines(inst() / "PASSWORDS"); }
    // Offers every password from the PASSWORDS file, so the tests need not know which one belongs
    // to which table.
    static Table open(const std::string& table)
    {
        OpenOptions options;
        options.passwords = passwords();
        return Table::open((inst() / "data" / table).string(), options);
    }

    static inline std::unique_ptr<TempDir> s_dir;
    static inline int s_status = -1;
};

TEST_F(SampleHost, WritesTheInstallationFiles)
{
    // The network directory is written as a full path, so the expected text is built from the
    // absolute form of the installation's directory, without "." or ".." parts.
    const std::string root = fs::absolute(inst()).lexically_normal().string();
    const std::vector<std::uint8_t> netdir = readFile(inst() / SettingsKeys::netdir::File);
    EXPECT_EQ(std::string(netdir.begin(), netdir.end()),
              "[Options]\r\nNetDir=" + root + "/net/\r\n");
    EXPECT_TRUE(fs::is_directory(inst() / "net"));
    const std::vector<std::uint8_t> engine = readFile(inst() / SettingsKeys::dbengine::File);
    EXPECT_EQ(std::string(engine.begin(), engine.end()), "[Aliases]\nMELDB=data\n");
    // No settings file: the program writes its own.
    std::set<std::string> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(inst()))
        entries.insert(entry.path().filename().string());
    // The sets must be equal, so an extra file or directory fails just as a missing one does.
    EXPECT_EQ(entries,
              (std::set<std::string>{SettingsKeys::dbengine::File, SettingsKeys::netdir::File,
                                     "PASSWORDS", "data", "net"}));

    const std::vector<std::string> secrets = passwords();
    ASSERT_EQ(secrets.size(), 2U);
    EXPECT_EQ(secrets[0].size(), 6U);
    EXPECT_EQ(secrets[1].size(), 7U);
    struct stat info {};
    ASSERT_EQ(::stat((inst() / "PASSWORDS").c_str(), &info), 0);
    // The mask leaves out the file type bits. 0600 means that the owner may read and write, and
    // group and others have no access.
    EXPECT_EQ(info.st_mode & 0777, 0600U) << "the passwords are for the owner only";
}

TEST_F(SampleHost, EachProtectedTableOpensWithItsOwnPassword)
{
    const std::vector<std::string> secrets = passwords();
    ASSERT_EQ(secrets.size(), 2U);
    const std::vector<std::pair<std::string, std::string>> tables{
        {host::events::Table, secrets[0]}, {host::contacts::Table, secrets[1]}};
    for (const auto& [table, password] : tables) {
        SCOPED_TRACE(table);
        const std::string path = (inst() / "data" / table).string();
        OpenOptions other;
        // Takes the other table's password, which shows that the two are not interchangeable. The
        // passwords stand in the file in the order of the tables above: events first, contacts
        // second.
        other.passwords = {password == secrets[0] ? secrets[1] : secrets[0]};
        EXPECT_THROW((void)Table::open(path, other), Error);
        OpenOptions own;
        own.passwords = {password};
        EXPECT_TRUE(Table::open(path, own).encrypted());
    }
}

TEST_F(SampleHost, DatabasesAndUsersReadByPxlib)
{
    const std::vector<std::string> databases =
        pxlibColumn(inst() / "data" / host::databases::Table, 0);
    ASSERT_GE(databases.size(), 4U);
    // The order is by byte value, which puts capitals before small letters: "archive" comes after
    // "Vendors".
    EXPECT_TRUE(std::is_sorted(databases.begin(), databases.end())) << "records in key order";
    EXPECT_EQ(std::set<std::string>(databases.begin(), databases.end()).size(), databases.size());
    for (const char* name : {"Main", "Prospects", "Vendors", "archive"})
        EXPECT_NE(std::find(databases.begin(), databases.end(), name), databases.end()) << name;
    EXPECT_EQ(open(host::databases::Table).keyFieldCount(), 1);

    const std::vector<std::string> users = pxlibColumn(inst() / "data" / host::users::Table, 0);
    ASSERT_GE(users.size(), 5U);
    // "ABC" occurs twice and "abc" beside it, so a user name alone does not identify a record and
    // its letter case counts. The size check above makes it certain that four entries can be
    // taken.
    EXPECT_EQ(std::vector<std::string>(users.begin(), users.begin() + 4),
              (std::vector<std::string>{"ABC", "DEF", "ABC", "abc"}));
    const std::vector<std::string> userDatabases =
        pxlibColumn(inst() / "data" / host::users::Table, 1);
    // Each user record must name a database that exists, spelled in the same letter case.
    for (const std::string& db : userDatabases)
        EXPECT_NE(std::find(databases.begin(), databases.end(), db), databases.end()) << db;
}

TEST_F(SampleHost, ContactsInKeyOrder)
{
    const Table contacts = open(host::contacts::Table);
    const std::vector<std::string> names{"Recno",     "DB",     "Company", "LastName",
                                         "FirstName", "Addr1",  "City",    "State",
                                         "Zip",       "Phone1", "Phone2",  "Fax1"};
    // Runs parallel to the names above: the size at a position belongs to the name at that
    // position.
    const std::vector<int> sizes{21, 20, 40, 30, 20, 40, 25, 2, 10, 20, 20, 20};
    ASSERT_EQ(contacts.fields().size(), names.size());
    for (std::size_t f = 0; f < names.size(); ++f) {
        EXPECT_EQ(contacts.fields()[f].name, names[f]);
        EXPECT_EQ(contacts.fields()[f].type, FieldType::Alpha);
        EXPECT_EQ(contacts.fields()[f].size, sizes[f]);
    }
    EXPECT_EQ(contacts.keyFieldCount(), 1);
    ASSERT_EQ(contacts.recordCount(), 400U);
    // Strictly less, so the keys are ascending and none occurs twice.
    for (std::size_t r = 1; r < contacts.recordCount(); ++r)
        ASSERT_LT(contacts.alpha(r - 1, 0), contacts.alpha(r, 0)) << "record " << r;
}

TEST_F(SampleHost, EventsSpreadAroundToday)
{
    const Table events = open(host::events::Table);
    struct Expected {
        const char* name;
        FieldType type;
        int size;
    };
    using T = FieldType;
    // Sizes are what the reader reports, so types of fixed width have theirs too: 4 for a date, a
    // time or a Long, 2 for a Short, 1 for a Logical.
    const std::vector<Expected> expected{
        {"Recno", T::Alpha, 21},     {"Who", T::Alpha, 3},        {"Type", T::Alpha, 10},
        {"Summary", T::Alpha, 80},   {"Where", T::Alpha, 120},    {"EventDate", T::Date, 4},
        {"EventTime", T::Time, 4},   {"Duration", T::Long, 4},    {"Completed", T::Logical, 1},
        {"Status", T::Alpha, 1},     {"Memo", T::Memo, 60},       {"TemplateName", T::Alpha, 12},
        {"ElapsedTime", T::Long, 4}, {"Alarm", T::Logical, 1},    {"AlarmTime", T::Time, 4},
        {"AlarmLead", T::Short, 2},  {"Priority", T::Alpha, 1},   {"DateChanged", T::Date, 4},
        {"DateAdded", T::Date, 4},   {"TimeChanged", T::Time, 4}, {"TimeAdded", T::Time, 4},
        {"WhoAdded", T::Alpha, 3},   {"WhoChanged", T::Alpha, 3},
    };
    ASSERT_EQ(events.fields().size(), expected.size());
    for (std::size_t f = 0; f < expected.size(); ++f) {
        EXPECT_EQ(events.fields()[f].name, expected[f].name);
        EXPECT_EQ(events.fields()[f].type, expected[f].type) << expected[f].name;
        EXPECT_EQ(events.fields()[f].size, expected[f].size) << expected[f].name;
    }
    EXPECT_EQ(events.keyFieldCount(), 0);
    ASSERT_EQ(events.recordCount(), 3000U);

    const Table contacts = open(host::contacts::Table);
    // Kept as a set so that each event's first column can be looked up among the contacts.
    std::set<std::string> recnos;
    for (std::size_t r = 0; r < contacts.recordCount(); ++r)
        recnos.emplace(contacts.alpha(r, 0));

    const int date = events.fieldIndex(host::events::EventDate);
    std::map<std::string, int> seen;
    std::set<std::int32_t> durations;
    std::set<std::string> types;
    // Both ends start at today and move outwards, so they always enclose it.
    std::int32_t first = kToday;
    std::int32_t last = kToday;
    for (std::size_t r = 0; r < events.recordCount(); ++r) {
        ASSERT_FALSE(events.isNull(r, date));
        const std::int32_t day = events.date(r, date);
        first = std::min(first, day);
        last = std::max(last, day);
        seen["today"] += day == kToday;
        const int completed = events.fieldIndex(host::events::Completed);
        // NULL is tested first; an event without a value here counts as not completed.
        seen["completed"] += !events.isNull(r, completed) && events.logical(r, completed);
        seen["no who"] += events.isNull(r, events.fieldIndex(host::events::Who));
        seen["no contact"] += recnos.count(std::string(events.alpha(r, 0))) == 0;
        seen["no time"] += events.isNull(r, events.fieldIndex(host::events::EventTime));
        seen["no where"] += events.isNull(r, events.fieldIndex(host::events::Where));
        const int duration = events.fieldIndex(host::events::Duration);
        // NULL is entered as -1, so the check below can ask for events without a duration as for
        // any other value.
        durations.insert(events.isNull(r, duration) ? -1 : events.integer(r, duration));
        types.emplace(events.alpha(r, events.fieldIndex(host::events::Type)));
        const int memo = events.fieldIndex("Memo");
        const std::size_t length = events.isNull(r, memo) ? 0 : events.blob(r, memo).size();
        // The Memo column is 60 wide and keeps 50 bytes in the record. Together the three ranges
        // take in each memo that is not empty exactly once.
        seen["memo in the leader"] += length > 0 && length <= 50;
        seen["memo sub-allocated"] += length > 50 && length <= 2048;
        seen["memo in its own block"] += length > 2048;
    }
    // The earliest event lies 25 to 30 days back and the latest 55 to 60 days ahead, day numbers
    // 739655 to 739660 and 739740 to 739745. The inner limits show that the events fill the span.
    EXPECT_GE(first, kToday - 30);
    EXPECT_LE(first, kToday - 25);
    EXPECT_LE(last, kToday + 60);
    EXPECT_GE(last, kToday + 55);
    // A name that was not counted reads as 0 from the map and fails, so each of these cases has to
    // occur.
    for (const char* what : {"today", "completed", "no who", "no contact", "no time", "no where",
                             "memo in the leader", "memo sub-allocated", "memo in its own block"})
        EXPECT_GT(seen[what], 0) << what;
    EXPECT_LT(seen["completed"], 3000 / 2);
    for (const std::int32_t d : {0, 45, 90, 150, -1})
        EXPECT_EQ(durations.count(d), 1U) << "duration " << d;
    for (const char* type : {"CALL", "MEETING", "LETTER", "TO-DO"})
        EXPECT_EQ(types.count(type), 1U) << type;
    // The four types above must not be the only ones.
    EXPECT_GT(types.size(), 4U);
}

// The same seed and date give the same installation; another seed another one.
TEST_F(SampleHost, SameSeedSameFiles)
{
    TempDir again;
    // Has to repeat the arguments of SetUpTestSuite, because the first comparison is with the
    // installation made there.
    const std::vector<std::string> common{"--events", "3000",    "--contacts",
                                          "400",      "--today", kTodayText};
    std::vector<std::string> same{(again.path() / "a").string(), "--seed", "7"};
    same.insert(same.end(), common.begin(), common.end());
    ASSERT_EQ(runSampleHost(same), 0);
    std::vector<std::string> other{(again.path() / "b").string(), "--seed", "8"};
    other.insert(other.end(), common.begin(), common.end());
    ASSERT_EQ(runSampleHost(other), 0);
    // Compared byte by byte. The file with the network directory is left out, as it holds the
    // installation's own path and so differs between the two.
    for (const char* file : {"data/EVENT.DB", "data/EVENT.MB", "data/CONTACT.DB",
                             "data/DATABASE.DB", "data/USERDB.DB", "PASSWORDS"}) {
        EXPECT_EQ(readFile(inst() / file), readFile(again.path() / "a" / file)) << file;
    }
    EXPECT_NE(readFile(inst() / "data/EVENT.DB"), readFile(again.path() / "b" / "data/EVENT.DB"));
}

// A suite of its own, so it does not need the shared installation and runs without it.
TEST(SampleHostArguments, RefusesBadArguments)
{
    TempDir dir;
    const std::string target = (dir.path() / "x").string();
    // Among them are a well-formed date that does not exist, a negative count, an option without
    // its value, an unknown option and two target directories.
    const std::vector<std::vector<std::string>> bad{
        {},
        {target, "--today", "2026-02-30"},
        {target, "--today", "10.03.2026"},
        {target, "--events", "-5"},
        {target, "--contacts", "many"},
        {target, "--seed"},
        {target, "--colour", "blue"},
        {target, target},
    };
    for (const std::vector<std::string>& args : bad) {
        // The code must be exactly 1: a program that could not be started gives 126 or 127 and a
        // crash gives -1, and neither may pass as a refusal.
        EXPECT_EQ(runSampleHost(args), 1) << (args.size() > 1 ? args[1] : "no arguments");
        // All cases share one target, so a table left behind by one would also show in those after
        // it.
        EXPECT_FALSE(fs::exists(dir.path() / "x" / "data" / host::events::Table));
    }
}

} // namespace
