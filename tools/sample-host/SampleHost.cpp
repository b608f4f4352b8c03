/*
 * Writes a sample host installation: four tables under data, a net directory, a PASSWORDS file and
 * two settings files. writeInstallation() draws the passwords from one random stream, then hands a
 * second stream to writeContacts() and after it to writeEvents(). The values follow from the seed,
 * the counts and today's date. Each draw advances the shared stream, so adding, removing or
 * reordering one changes the values drawn after it. Failures to write a text file are thrown as
 * pdx::Error.
 */
#include "SampleHost.h"

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "paradox/DayNumber.h"
#include "paradox_writer/Writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace samplehost {
namespace {

using pdx::FieldType;
using pdx::Null;
using pdx::TableWriter;
using pdx::Value;
using pdx::WriterField;
using pdx::WriterOptions;

// splitmix64: small, fast and the same everywhere, unlike the standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        // Only this addition changes the state; the lines below scramble a copy, so one call is
        // one step of the stream.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive, as 0 would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool percent(int p) { return below(100) < p; }
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items)
    {
        return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }
    // An index drawn with the given weights.
    template <std::size_t N> std::size_t weighted(const std::array<int, N>& weights)
    {
        // The total must be positive. With the database weights 15, 40, 5, 20, 15, 5, a draw of 57
        // loses 15 and then 40, and the remaining 2 is below 5, which gives index 2.
        int total = 0;
        for (int w : weights)
            total += w;
        int r = below(total);
        for (std::size_t i = 0; i < N; ++i) {
            if (r < weights[i])
                return i;
            r -= weights[i];
        }
        // With weights of zero or more the loop has returned by now, because r starts below their
        // sum.
        return N - 1;
    }

private:
    std::uint64_t m_state;
};

// The largest count that 16 bits can hold; blockSizeFor() keeps the tables within it.
constexpr int kMaxBlocks = 0xFFFF;
constexpr const char* kEncoding = "\xE9"; // e acute in code page 1252

// Milliseconds since midnight: minute 495, a quarter past eight, gives 29700000.
constexpr std::int32_t atMinute(int minute)
{
    return minute * 60000;
}

// The host's databases, in the key order of DATABASE.DB (byte order: capitals first).
const std::array<std::string_view, 6> kDatabases{"Clients",   "Main",    "Personal",
                                                 "Prospects", "Vendors", "archive"};
// Matched to kDatabases by index, so a change to one list needs the same change in the other.
const std::array<int, 6> kDatabaseWeights{15, 40, 5, 20, 15, 5};

struct User {
    std::string_view who;
    std::string_view db;
};
// A user code repeats for each of its databases; "abc" differs from "ABC" only in case.
const std::array<User, 6> kUsers{{{"ABC", "Main"},
                                  {"DEF", "Main"},
                                  {"ABC", "Prospects"},
                                  {"abc", "Vendors"},
                                  {"GHI", "Clients"},
                                  {"DEF", "archive"}}};

const std::array<std::string_view, 20> kLastNames{
    "Smith",  "Johnson", "Williams", "Brown",  "Jones",  "Miller", "Davis",
    "Garcia", "Wilson",  "Anderson", "Taylor", "Thomas", "Moore",  "Martin",
    "Lee",    "Clark",   "Lewis",    "Walker", "Young",  "O'Brien"};
const std::array<std::string_view, 16> kFirstNames{
    "James", "Mary",    "Robert", "Patricia", "John",  "Jennifer", "Michael", "Linda",
    "David", "Barbara", "Susan",  "Joseph",   "Karen", "Thomas",   "Nancy",   "Ren\xE9"};
// A hex escape swallows every hex digit that follows it, so a letter from a to f must not come
// straight after one; here a space and an r end them.
const std::array<std::string_view, 14> kCompanies{
    "Acme Supplies",      "Northwind Traders", "Blue Ridge Realty", "Harbor Insurance",
    "Summit Consulting",  "Pioneer Tools",     "Lakeside Dental",   "Granite Builders",
    "Evergreen Florists", "Metro Printing",    "Cedar Accounting",  "Atlas Freight",
    "Caf\xE9 Lumi\xE8re", "Orchard Foods"};
// City and state are drawn as a pair, so a contact's state fits its city.
struct Place {
    std::string_view city;
    std::string_view state;
};
const std::array<Place, 10> kPlaces{{{"Springfield", "IL"},
                                     {"Portland", "OR"},
                                     {"Austin", "TX"},
                                     {"Madison", "WI"},
                                     {"Burlington", "VT"},
                                     {"Boulder", "CO"},
                                     {"Savannah", "GA"},
                                     {"Ann Arbor", "MI"},
                                     {"Fresno", "CA"},
                                     {"Tucson", "AZ"}}};
const std::array<std::string_view, 8> kStreets{"Main Street", "Oak Avenue", "Pine Road",
                                               "Maple Drive", "Cedar Lane", "Elm Court",
                                               "Lake Shore",  "Hill Street"};
const std::array<std::string_view, 12> kTopics{
    "the renewal",       "the quote",        "the new price list", "the invoice",
    "the contract",      "next year's plan", "the open order",     "a referral",
    "the service visit", "the brochure",     "the proposal",       "the annual review"};
const std::array<std::string_view, 5> kWhere{"Office", "Conference room B", "Client site", "Phone",
                                             "Caf\xE9 downtown"};

struct EventType {
    std::string_view name;
    int weight;
};
// The weights add up to 100, so each one reads as a percentage.
const std::array<EventType, 8> kTypes{{{"CALL", 30},
                                       {"MEETING", 20},
                                       {"LETTER", 10},
                                       {"TO-DO", 20},
                                       {"APPOINTMT", 5},
                                       {"E-MAIL", 5},
                                       {"FAX", 5},
                                       {"FOLLOW-UP", 5}}};

const std::array<std::string_view, 4> kWhoWeighted{"ABC", "DEF", "GHI", "abc"};
// One entry longer than kWhoWeighted: index 4, drawn 17 times in 100, has no code and becomes a
// null Who.
const std::array<int, 5> kWhoWeights{30, 25, 20, 8, 17}; // the last: no user

// Contact 42 gives R000000042. The zero padding makes text order equal number order up to nine
// digits, so contacts written by rising number are also in key order.
std::string recnoOf(long contact)
{
    char text[24];
    std::snprintf(text, sizeof text, "R%09ld", contact);
    return text;
}

// Filler for memos: numbered lines of plain words with the host's CR LF line ends.
const std::string& memoFiller()
{
    // Built once, on the first call, and then shared by all memos.
    static const std::string text = [] {
        static constexpr std::string_view kLine =
            "Discussed the account, agreed on the next steps and noted the open points. ";
        std::string out;
        // The farthest cut in writeEvents() ends at byte 8499, well inside these 24000.
        for (int i = 1; out.size() < 24000; ++i)
            out += std::to_string(i) + ". " + std::string(kLine) + "\r\n";
        return out;
    }();
    return text;
}

// The size of one record in its block, from which blockSizeFor() works out how many fit: an Alpha
// of 21, a Date and a Logical take 21 + 4 + 1 = 26 bytes.
std::size_t recordBytes(const std::vector<WriterField>& fields)
{
    std::size_t total = 0;
    for (const WriterField& f : fields) {
        switch (f.type) {
        case FieldType::Logical:
            total += 1;
            break;
        case FieldType::Short:
            total += 2;
            break;
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::Long:
            total += 4;
            break;
        default:
            total += static_cast<std::size_t>(f.size);
        }
    }
    return total;
}

// The smallest block size of `choices` that keeps the table within the format's block count.
int blockSizeFor(const std::vector<WriterField>& fields, long records,
                 std::initializer_list<int> choices)
{
    const std::size_t size = recordBytes(fields);
    // The choices must rise, since the first that fits is taken. For records of 300 bytes, 4 KiB
    // holds (4096 - 6) / 300 = 13 a block, enough for 851955 records; beyond that 16 KiB is tried.
    for (int kib : choices) {
        const std::size_t perBlock = (static_cast<std::size_t>(kib) * 1024 - 6) / size;
        // A record larger than the block gives 0 and must be ruled out before the division, which
        // rounds up to count a partly filled last block.
        if (perBlock > 0 &&
            (static_cast<std::size_t>(records) + perBlock - 1) / perBlock <= kMaxBlocks)
            return kib;
    }
    throw pdx::Error("sample-host: " + std::to_string(records) + " records do not fit one table");
}

// keyFields is 1 where the first field is unique, as for databases and contacts, and 0 for users
// and events, whose first field repeats.
WriterOptions tableOptions(int version, int blockSizeKiB, int keyFields, std::string password,
                           std::uint32_t updateTime)
{
    WriterOptions o;
    o.version = version;
    o.blockSizeKiB = blockSizeKiB;
    o.codePage = 1252;
    o.keyFields = keyFields;
    o.password = std::move(password);
    o.updateTime = updateTime;
    return o;
}

std::string password(Random& random, int length)
{
    // These 32 characters leave out l, o, 0 and 1, which are easily misread.
    static constexpr std::string_view kAlphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    std::string out;
    for (int i = 0; i < length; ++i)
        out +=
            kAlphabet[static_cast<std::size_t>(random.below(static_cast<int>(kAlphabet.size())))];
    return out;
}

void writeText(const std::filesystem::path& path, std::string_view text)
{
    // Binary mode writes the line ends exactly as the caller gives them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the test below also catches errors that show only then, such
    // as a full disk.
    out.close();
    if (!out)
        throw pdx::Error("sample-host: cannot write " + path.filename().string());
}

// Readable by the owner only: it holds the table passwords.
void writePrivateText(const std::filesystem::path& path, std::string_view text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The mode given to open() applies only to a new file; this narrows an existing one before any
    // password is written.
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        // write() may take only part of the text, so the loop goes on from where it stopped; a
        // result of 0 or less ends it as a failure.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // close() stands first in the condition so that the descriptor is released even after an
    // earlier failure.
    if (fd >= 0)
        ok = (::close(fd) == 0) && ok;
    if (!ok)
        throw pdx::Error("sample-host: cannot write " + path.filename().string() + ": " +
                         std::strerror(errno));
}

void writeDatabases(const std::filesystem::path& data, std::uint32_t stamp)
{
    TableWriter table(pdx::writerFields(host::databaseFields()), tableOptions(11, 2, 1, {}, stamp));
    for (std::string_view db : kDatabases)
        table.addRecord({std::string(db)});
    table.write((data / host::databases::Table).string());
}

void writeUsers(const std::filesystem::path& data, std::uint32_t stamp)
{
    TableWriter table(pdx::writerFields(host::userFields()), tableOptions(11, 2, 0, {}, stamp));
    for (const User& user : kUsers)
        table.addRecord({std::string(user.who), std::string(user.db)});
    table.write((data / host::users::Table).string());
}

void writeContacts(const std::filesystem::path& data, long count, Random& random,
                   const std::string& pass, std::uint32_t stamp)
{
    const std::vector<WriterField> fields = pdx::writerFields(host::contactFields());
    TableWriter table(fields,
                      tableOptions(12, blockSizeFor(fields, count, {2, 4, 16}), 1, pass, stamp));
    // The row is reused, and each pass assigns cells 0 to 11 anew. The indexes follow the order of
    // host::contactFields(), so a change there needs one here.
    std::vector<Value> row(fields.size());
    char text[64];
    for (long i = 0; i < count; ++i) {
        std::string db(kDatabases[random.weighted(kDatabaseWeights)]);
        // Only the letters a to z change, so Main becomes MAIN.
        if (random.percent(2)) // the host compares database names ignoring case
            std::transform(db.begin(), db.end(), db.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
        const Place& place = random.pick(kPlaces);
        row[0] = recnoOf(i);
        row[1] = db;
        row[2] = random.percent(85) ? Value(std::string(random.pick(kCompanies))) : Value(Null{});
        row[3] = std::string(random.pick(kLastNames));
        row[4] = std::string(random.pick(kFirstNames));
        std::snprintf(text, sizeof text, "%d %s", 1 + random.below(9999),
                      std::string(random.pick(kStreets)).c_str());
        row[5] = std::string(text);
        row[6] = std::string(place.city);
        row[7] = std::string(place.state);
        std::snprintf(text, sizeof text, "%05d", random.below(100000));
        row[8] = std::string(text);
        std::snprintf(text, sizeof text, "(555) %03d-%04d", random.below(1000),
                      random.below(10000));
        row[9] = std::string(text);
        std::snprintf(text, sizeof text, "(555) %03d-%04d", random.below(1000),
                      random.below(10000));
        // The number above is drawn even when the cell becomes null, so changing this percentage
        // does not shift the later draws.
        row[10] = random.percent(40) ? Value(std::string(text)) : Value(Null{});
        std::snprintf(text, sizeof text, "(555) %03d-%04d", random.below(1000),
                      random.below(10000));
        row[11] = random.percent(25) ? Value(std::string(text)) : Value(Null{});
        table.addRecord(row);
    }
    table.write((data / host::contacts::Table).string());
}

void writeEvents(const std::filesystem::path& data, const Options& options, Random& random,
                 const std::string& pass, std::uint32_t stamp)
{
    const std::vector<WriterField> fields =
        pdx::writerFields(host::eventFields(host::EventFields::All));
    TableWriter table(
        fields, tableOptions(12, blockSizeFor(fields, options.events, {4, 16}), 0, pass, stamp));
    // Dates are stored as day numbers, so adding an offset moves by whole days.
    const std::int32_t today = pdx::dayNumber(std::chrono::sys_days(options.today));
    // Contacts past the last one do not exist: their events have no contact.
    const long recnoSpan = options.contacts + options.contacts / 20 + 1;
    // -1 marks an event without a duration and is written as null; 0 is a real duration.
    const std::array<std::int32_t, 8> durations{0, 15, 30, 45, 60, 90, 150, -1};
    std::array<int, kTypes.size()> typeWeights{};
    for (std::size_t t = 0; t < kTypes.size(); ++t)
        typeWeights[t] = kTypes[t].weight;

    std::vector<Value> row(fields.size());
    std::string summary;
    std::string memo;
    for (long i = 0; i < options.events; ++i) {
        // below() takes an int, so the long span uses next() directly. With 1000 contacts the span
        // is 1051, and numbers 1000 to 1050 have no contact. The 1 in the span keeps it above zero
        // when there are no contacts.
        const long contact =
            static_cast<long>(random.next() % static_cast<std::uint64_t>(recnoSpan));
        const std::size_t whoIndex = random.weighted(kWhoWeights);
        const std::string who =
            whoIndex < kWhoWeighted.size() ? std::string(kWhoWeighted[whoIndex]) : std::string();
        const EventType& type = kTypes[random.weighted(typeWeights)];
        // From 30 days before today to 60 days after it.
        const int offset = random.below(91) - 30;
        const std::int32_t date = today + offset;
        const bool timed = type.name != "TO-DO" ? random.percent(92) : random.percent(30);
        // Quarter hours from 7:00 to 18:45, as the largest draw is 47.
        const std::int32_t time = atMinute(7 * 60 + 15 * random.below(48));
        const std::int32_t duration = random.pick(durations);
        // Past events are mostly completed; those of today or later seldom are.
        const bool completed = offset < 0 ? random.percent(60) : random.percent(5);
        const std::string_view last = random.pick(kLastNames);
        const std::string_view topic = random.pick(kTopics);

        summary.assign(type.name == "CALL"      ? "Call "
                       : type.name == "MEETING" ? "Meet "
                       : type.name == "LETTER"  ? "Write to "
                                                : "For ");
        summary.append(last).append(" about ").append(topic);

        row[0] = recnoOf(contact);
        row[1] = who.empty() ? Value(Null{}) : Value(who);
        row[2] = std::string(type.name);
        row[3] = summary;
        if (random.percent(30)) {
            row[4] = Null{};
        } else {
            std::string where(random.pick(kWhere));
            if (random.percent(20))
                where += ", " + std::to_string(1 + random.below(999)) + " " +
                         std::string(random.pick(kStreets));
            row[4] = std::move(where);
        }
        row[5] = date;
        row[6] = timed ? Value(time) : Value(Null{});
        row[7] = duration < 0 ? Value(Null{}) : Value(duration);
        // A null here does not change the next cell, which still follows `completed`.
        row[8] = random.percent(2) ? Value(Null{}) : Value(completed);
        row[9] = std::string(completed ? "D" : "A");

        // Most memos fit the leader; some go to sub-allocated blocks, a few to blocks of
        // their own.
        const int memoKind = random.below(100);
        // Events 7, 257, 507 and so on get a long memo of 2500 to 8499 filler bytes after its
        // heading, so even a table of eight events has one.
        if (i % 250 == 7) {
            memo = "Long notes on " + summary + "\r\n";
            memo.append(memoFiller(), 0, 2500 + static_cast<std::size_t>(random.below(6000)));
            row[10] = memo;
        } else if (memoKind < 12) {
            memo = "Notes: " + summary + "\r\n";
            // The start varies too, so these memos can begin in the middle of a line.
            memo.append(memoFiller(), static_cast<std::size_t>(random.below(1000)),
                        40 + static_cast<std::size_t>(random.below(600)));
            row[10] = memo;
        } else if (memoKind < 40) {
            row[10] = "Re " + std::string(topic) + kEncoding;
        } else {
            row[10] = Null{};
        }
        row[11] = random.percent(20) ? Value(std::string("Standard")) : Value(Null{});
        // Only a completed event with a positive duration has an elapsed time, up to 29 above that
        // duration.
        row[12] = completed && duration > 0 ? Value(duration + random.below(30)) : Value(Null{});
        // An alarm needs a timed event, because its time is worked out from the event's.
        const bool alarm = timed && random.percent(20);
        row[13] = alarm;
        const std::array<std::int32_t, 4> leads{5, 10, 15, 30};
        const std::int32_t lead = random.pick(leads);
        // The earliest case is 7:00 less 30 minutes; the lower bound of 0 would matter only if
        // events began soon after midnight.
        row[14] = alarm ? Value(std::max(0, time - atMinute(lead))) : Value(Null{});
        row[15] = alarm ? Value(lead) : Value(Null{});
        row[16] = std::string(random.pick(std::array<std::string_view, 3>{"H", "M", "L"}));
        // Neither date lies after today, and the change never comes before the adding. For an
        // event five days ahead and a draw of 2, the result would be three days ahead and is cut
        // back to today.
        const std::int32_t added = std::min(today, date - random.below(20));
        const std::int32_t changed = std::min(today, added + random.below(4));
        row[17] = changed;
        row[18] = added;
        row[19] = atMinute(8 * 60 + random.below(10 * 60));
        row[20] = atMinute(8 * 60 + random.below(10 * 60));
        // The 6 is the length of kUsers and must not exceed it. ABC and DEF are listed twice
        // there, so they come up twice as often.
        row[21] = std::string(kUsers[static_cast<std::size_t>(random.below(6))].who);
        row[22] = std::string(kUsers[static_cast<std::size_t>(random.below(6))].who);
        table.addRecord(row);
    }
    table.write((data / host::events::Table).string());
}

} // namespace

Summary writeInstallation(const Options& options)
{
    namespace fs = std::filesystem;
    // Made absolute because the path is written into a settings file, where it must hold from any
    // working directory.
    const fs::path dir = fs::absolute(options.dir).lexically_normal();
    const fs::path data = dir / "data";
    fs::create_directories(data);
    fs::create_directories(dir / "net");

    // Passwords and data come from separate streams, so the counts do not change the passwords.
    Random secrets(options.seed ^ 0x5EC2E75EC2E75EC2ULL);
    // Both passwords come from the same stream, so a new length for the first also changes the
    // second.
    const std::string eventPassword = password(secrets, 6);
    const std::string contactPassword = password(secrets, 7);
    Random random(options.seed);
    // Seconds from the 1970 epoch to the start of today's date, so the tables' update time does
    // not depend on the clock.
    const auto stamp = static_cast<std::uint32_t>(
        std::chrono::sys_days(options.today).time_since_epoch() / std::chrono::seconds(1));

    writeDatabases(data, stamp);
    writeUsers(data, stamp);
    // Contacts come before events on the shared stream, so a different contact count also changes
    // the events.
    writeContacts(data, options.contacts, random, contactPassword, stamp);
    writeEvents(data, options, random, eventPassword, stamp);

    // The event password is on the first line, the contact password on the second.
    writePrivateText(dir / "PASSWORDS", eventPassword + "\n" + contactPassword + "\n");
    std::string root = dir.string();
    // Normalising keeps a trailing slash, so /tmp/host/ is cut to /tmp/host and the entry below
    // reads /tmp/host/net/ with single slashes.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    using namespace std::string_literals;
    writeText(dir / SettingsKeys::netdir::File, "["s + SettingsKeys::netdir::Options + "]\r\n" +
                                                    SettingsKeys::netdir::NetDir + "=" + root +
                                                    "/net/\r\n");
    writeText(dir / SettingsKeys::dbengine::File,
              "["s + SettingsKeys::dbengine::Aliases + "]\n" + host::Alias + "=data\n");

    return {options.events, options.contacts, static_cast<long>(kDatabases.size()),
            static_cast<long>(kUsers.size())};
}

} // namespace samplehost
