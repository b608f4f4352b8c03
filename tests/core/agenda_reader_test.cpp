// The agenda's reader on a small installation: it takes every field from the state of the
// tables that the selection read, refuses a state the host has changed since (so the listing
// selects again, as it does for the rows), and reads memos only when the format writes them.

#include "agenda/AgendaReader.h"
#include "headless/HeadlessSchedule.h"
#include "support/HostBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What a format is handed, kept.
class Capture : public AgendaFormat {
public:
    std::vector<std::string> summaries;
    std::vector<std::optional<std::string>> memos;
    void begin(std::string&) override {}
    void event(const AgendaEvent& e, std::string&) override
    {
        summaries.emplace_back(e.summary.value_or(""));
        memos.push_back(e.memo ? std::optional(std::string(*e.memo)) : std::nullopt);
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
    host.writeFile(QStringLiteral("NETDIR.INI"), "[Options]\r\nNetDir=/srv/net\r\n");
    AgendaOptions options;
    options.days = 7;
    HeadlessSchedule schedule(host.dir(), options);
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

} // namespace
