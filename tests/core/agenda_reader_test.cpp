// The agenda's reader on a small installation: it takes every field from the state of the
// tables that the selection read, refuses a state the host has changed since (so the listing
// selects again, as it does for the rows), and reads memos only when the format writes them.

#include "agenda/AgendaReader.h"
#include "agenda/AgendaText.h"
#include "agenda/ICalendar.h"
#include "headless/HeadlessSchedule.h"
#include "support/HostBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a format is handed, kept.
class Capture : public AgendaFormat {
public:
    std::vector<std::string> summaries;
    std::vector<std::optional<std::string>> memos;
    std::vector<std::string> keys;
    void begin(std::string&) override {}
    void event(const AgendaEvent& e, std::string&) override
    {
        summaries.emplace_back(e.summary.value_or(""));
        memos.push_back(e.memo ? std::optional(std::string(*e.memo)) : std::nullopt);
        keys.emplace_back(e.key);
    }
    void end(std::string&) override {}
};

Capture readAll(AgendaReader& reader)
{
    Capture capture;
    std::string out;
    reader.write(0, reader.size(), capture, out);
    return capture;
}

// The options of a listing of `days` days on `host`, whose network directory file it writes
// first, as the program finds it on an installation.
AgendaOptions listingOptions(HostBuilder& host, int days)
{
    host.writeFile(QStringLiteral("NETDIR.INI"), "[Options]\r\nNetDir=/srv/net\r\n");
    AgendaOptions options;
    options.days = days;
    return options;
}

std::vector<EventSpec> events(const QString& word, int count)
{
    std::vector<EventSpec> list;
    for (int i = 0; i < count; ++i) {
        EventSpec e = dayEvent(QStringLiteral("C1"), QStringLiteral("ABC"), 1, QTime(9 + i, 0));
        e.summary = word + QString::number(i);
        // Longer than the record's leader: it lies in the memo file.
        e.memo = word + QStringLiteral(" memo ") + QString(80, QLatin1Char('m'));
        e.added = QDateTime(QDate(2026, 1, 5), QTime(8, i));
        list.push_back(e);
    }
    return list;
}

TEST(AgendaReader, AHostChangeSinceTheSelectionIsRefusedAndASelectionAgainReadsIt)
{
    HostBuilder host(HostBuilder::ProgramHome);
    host.writeContacts({fullContact(QStringLiteral("C1"), QStringLiteral("Main"),
                                    QStringLiteral("Acme"), QStringLiteral("Smith"))});
    host.writeDatabases({QStringLiteral("Main")});
    host.writeUsers({QStringLiteral("ABC")});
    host.writeEvents(events(QStringLiteral("old"), 2));
    HeadlessSchedule schedule(host.dir(), listingOptions(host, 7));
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);

    {
        AgendaReader withMemos(schedule.rows.found, true);
        const Capture c = readAll(withMemos);
        EXPECT_EQ(c.summaries, (std::vector<std::string>{"old1", "old0"})) << "later first";
        ASSERT_EQ(c.memos.size(), 2u);
        EXPECT_EQ(c.memos[0], "old memo " + std::string(80, 'm'));
        AgendaReader withoutMemos(schedule.rows.found, false);
        const Capture d = readAll(withoutMemos);
        EXPECT_EQ(d.summaries, c.summaries);
        EXPECT_EQ(d.memos, (std::vector<std::optional<std::string>>(2))) << "no memo read";
    }

    // The host saves the table after the selection: the state it read is gone.
    host.writeEvents(events(QStringLiteral("new"), 3));
    for (const bool memos : {false, true})
        EXPECT_THROW(AgendaReader(schedule.rows.found, memos), pdx::Changed) << memos;

    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    AgendaReader again(schedule.rows.found, true);
    const Capture c = readAll(again);
    EXPECT_EQ(c.summaries, (std::vector<std::string>{"new2", "new1", "new0"}));
    EXPECT_EQ(c.memos[2], "new memo " + std::string(80, 'm'));
}

// The formats' text made in runs on the worker pool and written in order is the text that one
// format makes event by event: across runs (JSON's commas), with the keys' repeat marks counted
// in the selection's order, texts that are not ASCII decoded as the table decodes them, and
// memos read from the memo file by several threads at once.
TEST(AgendaReader, TextMadeInRunsOnThreadsIsTheTextMadeEventByEvent)
{
    HostBuilder host(HostBuilder::ProgramHome);
    std::vector<ContactSpec> contacts;
    for (int c = 0; c < 40; ++c)
        contacts.push_back(
            fullContact(QStringLiteral("C%1").arg(c), QStringLiteral("Main"),
                        c % 3 ? QStringLiteral("Acme") : QStringLiteral("Müller & Söhne"),
                        QStringLiteral("Smith%1").arg(c)));
    host.writeContacts(contacts);
    host.writeDatabases({QStringLiteral("Main")});
    host.writeUsers({QStringLiteral("ABC")});
    const QString accented = QStringLiteral("Café crème in Zürich");
    std::vector<EventSpec> list;
    constexpr int kEvents = 3000; // a few runs of events and of records read
    for (int i = 0; i < kEvents; ++i) {
        EventSpec e = dayEvent(QStringLiteral("C%1").arg(i % 40), QStringLiteral("ABC"), i % 20,
                               QTime(8 + i % 10, i % 60));
        e.summary = i % 7 ? QStringLiteral("Call %1").arg(i) : accented;
        if (i % 5 == 0)
            e.where = QStringLiteral("Straße %1").arg(i);
        if (i % 3 == 0) // in the memo file
            e.memo = QStringLiteral("memo %1 ").arg(i) + QString(100, u'ä');
        else if (i % 3 == 1) // in the record's leader
            e.memo = QStringLiteral("m%1").arg(i);
        // Every 500th event shares its stamp with the one before: the same key twice.
        e.added = QDateTime(QDate(2026, 1, 5), QTime(8, 0).addSecs(i - (i % 500 == 1 ? 1 : 0)));
        e.whoAdded = QStringLiteral("ABC");
        if (i % 500 == 1)
            e.recno = QStringLiteral("C%1").arg((i - 1) % 40);
        list.push_back(e);
    }
    host.writeEvents(list);
    HeadlessSchedule schedule(host.dir(), listingOptions(host, 30));
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    AgendaReader reader(schedule.rows.found, true);
    ASSERT_EQ(reader.size(), std::size_t{kEvents});

    const Capture c = readAll(reader);
    const std::string accentedUtf8 = accented.toStdString();
    EXPECT_EQ(std::count(c.summaries.begin(), c.summaries.end(), accentedUtf8), (kEvents + 6) / 7);
    std::size_t repeats = 0, fromMemoFile = 0;
    for (const std::string& k : c.keys)
        repeats += k.ends_with("#2");
    for (const auto& m : c.memos)
        fromMemoFile += m && m->ends_with((QString(100, u'ä')).toStdString());
    EXPECT_EQ(repeats, std::size_t{kEvents / 500}) << "each shared stamp once marked";
    // The mark goes to the later of the two in the selection's order, which the counting,
    // done in parts of the selection at once, keeps.
    for (std::size_t k = 0; k < c.keys.size(); ++k)
        if (c.keys[k].ends_with("#2")) {
            const std::string first = c.keys[k].substr(0, c.keys[k].size() - 2);
            EXPECT_NE(std::find(c.keys.begin(), c.keys.begin() + std::ptrdiff_t(k), first),
                      c.keys.begin() + std::ptrdiff_t(k))
                << c.keys[k] << " comes before its first";
        }
    EXPECT_EQ(fromMemoFile, std::size_t{kEvents / 3});

    AgendaScope scope;
    scope.through = QDate::currentDate().addDays(30);
    scope.installation = QStringLiteral("here");
    const QDateTime stamp(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    const std::vector<std::pair<const char*, std::unique_ptr<AgendaFormat> (*)(const AgendaScope&,
                                                                               const QDateTime&)>>
        formats = {
            {"tsv", [](const AgendaScope&, const QDateTime&) { return tsvFormat(); }},
            {"json", [](const AgendaScope& s, const QDateTime&) { return jsonFormat(s); }},
            {"ics", [](const AgendaScope& s, const QDateTime& t) { return icalendarFormat(s, t); }},
        };
    for (const auto& [name, make] : formats) {
        std::string one;
        const std::unique_ptr<AgendaFormat> whole = make(scope, stamp);
        whole->begin(one);
        reader.write(0, reader.size(), *whole, one);
        whole->end(one);

        std::string runs;
        const std::unique_ptr<AgendaFormat> format = make(scope, stamp);
        format->begin(runs);
        std::vector<std::string> pieces;
        std::size_t passes = 0, made = 0;
        for (std::size_t from = 0; from < reader.size(); from += 1300, ++passes) {
            reader.make(from, from + 1300, *format, pieces);
            made += pieces.size();
            for (const std::string& piece : pieces)
                runs += piece;
        }
        EXPECT_GT(made, passes) << name << ": made in runs";
        format->copyAt(reader.size())->end(runs);
        // Compared whole, shown from the first difference (a diff of megabytes is no help).
        const auto at = std::mismatch(runs.begin(), runs.end(), one.begin(), one.end());
        EXPECT_TRUE(runs == one) << name << " differs at byte " << (at.first - runs.begin()) << ": "
                                 << std::string(at.first, runs.end()).substr(0, 80) << " | "
                                 << std::string(at.second, one.end()).substr(0, 80);
        EXPECT_NE(one.find(accentedUtf8), std::string::npos) << name;

        // Streamed: each run handed over in order as it is made.
        std::string streamed;
        const std::unique_ptr<AgendaFormat> streaming = make(scope, stamp);
        streaming->begin(streamed);
        std::size_t handed = 0;
        reader.stream(*streaming, [&](std::string_view piece) {
            streamed += piece;
            ++handed;
        });
        streaming->copyAt(reader.size())->end(streamed);
        EXPECT_GT(handed, std::size_t{1}) << name << ": handed over in runs";
        EXPECT_TRUE(streamed == one) << name << ": streamed text differs";

        // A write that fails ends the stream, without waiting for ever on the runs after it,
        // and the caller hears of it; nothing is handed over after the failure.
        std::size_t tries = 0;
        EXPECT_THROW(reader.stream(*make(scope, stamp),
                                   [&](std::string_view) {
                                       if (++tries == 2)
                                           throw std::runtime_error("disk full");
                                   }),
                     std::runtime_error)
            << name;
        EXPECT_EQ(tries, std::size_t{2}) << name;
    }
}

// Texts are kept in blocks of a few megabytes that the reading threads share: memos that fill
// many blocks, and one longer than a block, each come back whole and as its own event's.
TEST(AgendaReader, MemosOverManyBlocksAndLongerThanOneAreEachReadWhole)
{
    HostBuilder host(HostBuilder::ProgramHome);
    host.writeContacts({fullContact(QStringLiteral("C1"), QStringLiteral("Main"),
                                    QStringLiteral("Acme"), QStringLiteral("Smith"))});
    host.writeDatabases({QStringLiteral("Main")});
    host.writeUsers({QStringLiteral("ABC")});
    std::map<std::string, std::string> memos; // by summary
    std::vector<EventSpec> list;
    constexpr int kEvents = 120;
    for (int i = 0; i < kEvents; ++i) {
        EventSpec e =
            dayEvent(QStringLiteral("C1"), QStringLiteral("ABC"), i % 9, QTime(8 + i % 10, i % 60));
        e.summary = QStringLiteral("Call %1").arg(i);
        // 60 KB each, 3 MB in all; the 7th event's 5 MB, more than a block.
        const int size = i == 7 ? 5'000'000 : 60'000 + i;
        e.memo = QStringLiteral("memo %1:").arg(i) + QString(size, QChar(u'a' + i % 26));
        memos[e.summary.toStdString()] = e.memo->toStdString();
        list.push_back(e);
    }
    host.writeEvents(list);
    HeadlessSchedule schedule(host.dir(), listingOptions(host, 10));
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    AgendaReader reader(schedule.rows.found, true);
    ASSERT_EQ(reader.size(), std::size_t{kEvents});

    const Capture c = readAll(reader);
    ASSERT_EQ(c.summaries.size(), std::size_t{kEvents});
    for (std::size_t k = 0; k < c.summaries.size(); ++k) {
        const auto expected = memos.find(c.summaries[k]);
        ASSERT_NE(expected, memos.end()) << c.summaries[k];
        ASSERT_TRUE(c.memos[k]) << c.summaries[k];
        EXPECT_TRUE(*c.memos[k] == expected->second)
            << c.summaries[k] << ": " << c.memos[k]->size() << " bytes, " << expected->second.size()
            << " written";
        memos.erase(expected);
    }
    EXPECT_TRUE(memos.empty()) << "each event once";
}

// A selection of more runs than are let be made ahead of the write: when the write fails while
// runs wait for their place, they end too and the failure reaches the caller (a stream that
// left them waiting would never return).
TEST(AgendaReader, AWriteThatFailsWhileRunsWaitEndsTheStream)
{
    HostBuilder host(HostBuilder::ProgramHome);
    host.writeContacts({fullContact(QStringLiteral("C1"), QStringLiteral("Main"),
                                    QStringLiteral("Acme"), QStringLiteral("Smith"))});
    host.writeDatabases({QStringLiteral("Main")});
    host.writeUsers({QStringLiteral("ABC")});
    std::vector<EventSpec> list;
    constexpr int kEvents = 40 * 1024; // more runs than the pool of 8 threads keeps ahead
    for (int i = 0; i < kEvents; ++i) {
        EventSpec e =
            dayEvent(QStringLiteral("C1"), QStringLiteral("ABC"), i % 5, QTime(8 + i % 10, i % 60));
        e.summary = QStringLiteral("Call %1").arg(i);
        list.push_back(e);
    }
    host.writeEvents(list);
    HeadlessSchedule schedule(host.dir(), listingOptions(host, 7));
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    AgendaReader reader(schedule.rows.found, false);
    ASSERT_EQ(reader.size(), std::size_t{kEvents});

    std::string whole;
    reader.write(0, reader.size(), *tsvFormat(), whole);
    std::string streamed;
    reader.stream(*tsvFormat(), [&](std::string_view piece) { streamed += piece; });
    EXPECT_TRUE(streamed == whole) << "streamed text differs";

    std::size_t tries = 0;
    EXPECT_THROW(reader.stream(*tsvFormat(),
                               [&](std::string_view) {
                                   // Slow enough at first that the other runs reach the end
                                   // of what they may make ahead and wait.
                                   if (++tries == 1)
                                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                   else
                                       throw std::runtime_error("disk full");
                               }),
                 std::runtime_error);
    EXPECT_EQ(tries, std::size_t{2});
}

} // namespace
