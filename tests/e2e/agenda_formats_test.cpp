// The agenda's data formats as the real program writes them, on a small installation written by
// our writer with the events that trip other tools: an event from 23:30 for 90 minutes, one of
// 2,000 minutes, one of no length, one without a time, empty summaries, texts with CR LF, tabs,
// ESC sequences, other C0 bytes, DEL and a C1 control, true duplicates and an event without
// the host's creation stamp. The iCalendar file is parsed back by Python's icalendar and
// imported into khal and calcurse where they are installed, also across a reschedule.

#include "support/HostBuilder.h"
#include "support/ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::ProcessRun;

// The environment defaults to a copy of the test process's own; callers that need another HOME or
// Qt setting pass a changed copy, so the test process itself stays as it was.
ProcessRun run(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    return testsupport::runProcess(program, arguments, env);
}

// HostBuilder stores each character's Latin-1 number as one byte: these carry CP1252 bytes.
QString bytes(const char* cp1252)
{
    // A byte becomes the character of the same number, so "\x81" gives U+0081 instead of being
    // read as UTF-8. The text ends at the first NUL, so a zero byte cannot be carried this way.
    return QString::fromLatin1(cp1252);
}

// Read once when the test program starts, so the events written and the dates expected derive from
// the same day.
const QDate kToday = QDate::currentDate();
// These need kToday to be initialised before them, which holds because it is defined earlier in
// the same source file.
const QDate kDay1 = kToday.addDays(1), kDay2 = kToday.addDays(2), kDay3 = kToday.addDays(3);
// When the host added the events (DateAdded, TimeAdded): long before they take place.
QDateTime added(int n)
{
    // Steps of 61 seconds make both the minute and the second differ between stamps: added(1) is
    // 08:01:01 and added(8), 488 seconds on, is 08:08:08. Equal n gives equal stamps, which is
    // what makes the twins true duplicates.
    return QDateTime(kToday.addDays(-40), QTime(8, 0).addSecs(n * 61));
}

// To a terminal this is a sequence that sets the window title, ended by BEL, then plain text, then
// one that clears the screen. The character after each hex escape is no hex digit, so the escapes
// end where they should.
const char* const kTexts = "\x1b]0;owned\x07Room 4\x1b[2J";

// The awkward events; `rescheduled` moves the late call to another day and time, as the host
// does in place (its stamp stays).
std::vector<EventSpec> awkwardEvents(bool rescheduled = false)
{
    // An absent time, duration or stamp stays std::nullopt, which is not the same as zero: "Quick
    // check" has a duration of 0, "Renew" has none.
    const auto event = [](const char* recno, const char* who, const char* type,
                          const QString& summary, QDate date, std::optional<QTime> time,
                          std::optional<int> duration, std::optional<QDateTime> stamp) {
        EventSpec e;
        e.recno = QLatin1String(recno);
        e.who = QLatin1String(who);
        e.type = QLatin1String(type);
        e.summary = summary;
        e.date = date;
        e.time = time;
        e.duration = duration;
        e.added = stamp;
        // The user who added the event goes with the stamp, so an event without a stamp has
        // neither.
        if (stamp)
            e.whoAdded = QStringLiteral("ABC");
        return e;
    };
    // The tests below count on ten events here, of which one has no time and one has length 0;
    // adding or removing one changes the numbers they expect, calcurse's summary line included.
    // The order counts too, because one entry is filled in by index further down.
    std::vector<EventSpec> events{
        rescheduled ? event("C1", "ABC", "CALL", QStringLiteral("Late call"), kDay3, QTime(9, 15),
                            90, added(1))
                    : event("C1", "ABC", "CALL", QStringLiteral("Late call"), kDay1, QTime(23, 30),
                            90, added(1)),
        event("C1", "ABC", "MEETING", QStringLiteral("Workshop"), kDay1, QTime(10, 0), 2000,
              added(2)),
        event("C2", "ABC", "CALL", QStringLiteral("Quick check"), kDay2, QTime(10, 0), 0, added(3)),
        event("C2", "ABC", "MEETING", QString(), kDay2, QTime(11, 0), 30, added(4)),
        event("C2", "DEF", "", QString(), kDay2, QTime(12, 0), 30, added(5)),
        event("C1", "ABC", "TO-DO", QStringLiteral("Renew"), kDay3, std::nullopt, std::nullopt,
              added(6)),
        event("C3", "ABC", "CALL", bytes("Call\r\nback\tnow \x01\x7f"), kDay3, QTime(14, 0), 45,
              added(7)),
        event("C1", "ABC", "CALL", QStringLiteral("Twin"), kDay3, QTime(15, 0), 15, added(8)),
        event("C1", "ABC", "CALL", QStringLiteral("Twin"), kDay3, QTime(15, 0), 15, added(8)),
        event("C2", "ABC", "CALL", QStringLiteral("Unstamped"), kDay3, QTime(16, 0), 15,
              std::nullopt),
    };
    // Index 6 is the seventh entry, the call with contact C3 whose summary also holds control
    // characters. An event inserted before it would send these texts to another one.
    events[6].where = bytes(kTexts);
    // The memo mixes line breaks with a stray control byte, so a format has to treat the two
    // differently: iCalendar turns the breaks into \n and drops the \x02.
    events[6].memo = bytes("line one\r\nline two\r\n\x02the end");
    return events;
}

// The tests look at the installation through the program's output alone: SetUp writes the host's
// files, list() runs the real program on them, and the helpers below take its output apart.
class AgendaFormatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // C2's company holds a C1 control and C3's address a line break, so contact fields are put
        // to the test as well as event fields. The company literal is split after \x81 because the
        // C of "Corp" is a hex digit and would otherwise be read as part of the escape.
        m_host.writeContacts({{.recno = QStringLiteral("C1"),
                               .db = QStringLiteral("Main"),
                               .company = QStringLiteral("Acme"),
                               .lastName = QStringLiteral("Smith"),
                               .firstName = QStringLiteral("Ann")},
                              {.recno = QStringLiteral("C2"),
                               .db = QStringLiteral("Main"),
                               .company = bytes("Beta\x81"
                                                "Corp"),
                               .lastName = QStringLiteral("Jones")},
                              {.recno = QStringLiteral("C3"),
                               .db = QStringLiteral("Main"),
                               .company = QStringLiteral("Gamma"),
                               .lastName = QStringLiteral("Brown"),
                               .addr1 = bytes("1 Main St\r\nSuite 2"),
                               .city = QStringLiteral("Springfield")}});
        m_host.writeDatabases({QStringLiteral("Main")});
        m_host.writeUsers({QStringLiteral("ABC"), QStringLiteral("DEF")});
        m_host.writeEvents(awkwardEvents());
        m_host.writeAliasConfig();
        // NETDIR.INI, written next, names this directory. A failed assertion here ends SetUp, and
        // gtest then does not run the test body.
        ASSERT_TRUE(QDir(m_host.dir()).mkpath(QStringLiteral("net")));
        m_host.writeFile(QStringLiteral("NETDIR.INI"),
                         "[Options]\nNetDir=" + m_host.dir().toUtf8() + "/net/\n");
    }

    // Starts the program anew on each call, so a call after writeEvents() works on the rewritten
    // events. The seven days cover kDay1 to kDay3. The exit status is left for the caller to
    // check.
    ProcessRun list(const char* format) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTREL_HOME"), m_host.dir());
        // Qt's offscreen platform lets the program start on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return run(QStringLiteral(VANTREL_PROGRAM),
                   {QStringLiteral("--list"), QStringLiteral("--format"), QLatin1String(format),
                    QStringLiteral("--days"), QStringLiteral("7")},
                   env);
    }

    // The TSV's records by their summary cell (the twins: the last one).
    QList<QHash<QString, QString>> tsv() const
    {
        // Returns one hash per data line, in the order of the output and keyed by the header's
        // column names; both twins are in it as separate entries.
        const ProcessRun r = list("tsv");
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // Skipping empty parts drops the piece after the last line break, which would otherwise
        // count as a record.
        const QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        QList<QHash<QString, QString>> records;
        if (lines.isEmpty())
            return records;
        const QStringList header = lines[0].split(u'\t');
        for (const QString& line : lines.mid(1)) {
            // Empty cells are kept here, unlike the empty lines above: an event with an empty
            // summary would otherwise have its later cells moved one column to the left.
            const QStringList cells = line.split(u'\t');
            EXPECT_EQ(cells.size(), header.size()) << line.toStdString();
            QHash<QString, QString> record;
            // The size check above does not stop the function, so the loop is bound by both lists
            // to stay within a line that is too short.
            for (qsizetype i = 0; i < header.size() && i < cells.size(); ++i)
                record[header[i]] = cells[i];
            records << record;
        }
        return records;
    }

    // gtest builds a new fixture object for each test, so one that rewrites the events starts from
    // this member afresh and leaves the other tests alone.
    HostBuilder m_host;
};

// Each VEVENT of an iCalendar text, unfolded, as its property lines.
QList<QStringList> vevents(const QByteArray& ics)
{
    // A long property is folded with CR LF and a space. The folds must go before the text is split
    // at CR LF, or the rest of a long value would look like a line of its own.
    QString text = QString::fromUtf8(ics);
    text.replace(QStringLiteral("\r\n "), QString());
    QList<QStringList> events;
    // Lines before the first BEGIN:VEVENT are dropped because there is no event yet to take them.
    // The empty piece after a final CR LF lands in the last event, where a lookup by name does not
    // match it.
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        if (line == QStringLiteral("BEGIN:VEVENT"))
            events << QStringList();
        else if (!events.isEmpty() && line != QStringLiteral("END:VEVENT") &&
                 !line.startsWith(QStringLiteral("END:VCALENDAR")))
            events.last() << line;
    }
    return events;
}

// The value of a property (its name with or without parameters); empty when absent.
QString property(const QStringList& event, const QString& name)
{
    // The name must be followed by a colon or semicolon, so a longer name that starts the same
    // does not match. The value is all that follows the first colon: "DTSTART;VALUE=DATE:20300102"
    // gives "20300102", and a UID keeps the colons of the time inside it. Escapes such as \n and
    // \; stay as written.
    for (const QString& line : event)
        if (line.startsWith(name + u':') || line.startsWith(name + u';'))
            return line.section(u':', 1);
    // An absent property and one with an empty value look the same to the caller.
    return {};
}

QStringList propertyNames(const QStringList& event)
{
    // Repeated names are kept, so a test can count how often a property occurs. The cut is at the
    // first colon or semicolon, which also removes parameters.
    QStringList names;
    for (const QString& line : event)
        names << line.section(QRegularExpression(QStringLiteral("[:;]")), 0, 0);
    return names;
}

const QStringList* eventWithSummary(const QList<QStringList>& events, const QString& summary)
{
    // Compares the summary in its iCalendar form and returns the first match, so for the twins the
    // first one. The pointer leads into the caller's list and is good only while that list lives
    // unchanged; callers therefore keep the list in a variable.
    for (const QStringList& e : events)
        if (property(e, QStringLiteral("SUMMARY")) == summary)
            return &e;
    return nullptr;
}

QString basic(QDate d, const char* time = nullptr)
{
    // The time is appended as given and must bring its own T: basic(day, "T010000") is a date and
    // time, basic(day) a date alone.
    return d.toString(QStringLiteral("yyyyMMdd")) +
           (time ? QLatin1String(time) : QLatin1String(""));
}

TEST_F(AgendaFormatsTest, EventsEndWhenTheirLengthEndsNotAtTheDaysCap)
{
    const ProcessRun ics = list("ics");
    ASSERT_EQ(ics.status, 0) << ics.err.toStdString();
    const QList<QStringList> events = vevents(ics.out);
    // An empty field is also a check: it demands that the property be absent or empty, so an event
    // with both DTEND and DURATION fails.
    struct Case {
        const char* summary;
        QString start, end, duration; // a property left out is empty
    };
    // The late call runs past midnight: 23:30 and 90 minutes make 01:00 on the next day. An event
    // of no length has a DURATION of zero in place of a DTEND equal to its start, and one without
    // a time has neither.
    const Case cases[] = {
        {"Late call", basic(kDay1, "T233000"), basic(kDay2, "T010000"), {}},
        {"Workshop", basic(kDay1, "T100000"), basic(kDay2, "T192000"), {}}, // 33 h 20 min
        {"Quick check", basic(kDay2, "T100000"), {}, QStringLiteral("PT0S")},
        {"Renew", basic(kDay3), {}, {}}, // all day: DTSTART;VALUE=DATE, one day
    };
    for (const Case& c : cases) {
        const QStringList* e = eventWithSummary(events, QLatin1String(c.summary));
        ASSERT_NE(e, nullptr) << c.summary << '\n' << ics.out.toStdString();
        EXPECT_EQ(property(*e, QStringLiteral("DTSTART")), c.start) << c.summary;
        EXPECT_EQ(property(*e, QStringLiteral("DTEND")), c.end) << c.summary;
        EXPECT_EQ(property(*e, QStringLiteral("DURATION")), c.duration) << c.summary;
    }

    // The TSV and JSON say the same end, as a date and time.
    const auto records = tsv();
    // Events with the same summary overwrite each other here; the four looked up below have
    // summaries of their own.
    QHash<QString, QString> endOf;
    for (const auto& r : records)
        endOf[r.value(QStringLiteral("summary"))] = r.value(QStringLiteral("end"));
    EXPECT_EQ(endOf.value(QStringLiteral("Late call")), kDay2.toString(Qt::ISODate) + "T01:00:00");
    EXPECT_EQ(endOf.value(QStringLiteral("Workshop")), kDay2.toString(Qt::ISODate) + "T19:20:00");
    EXPECT_EQ(endOf.value(QStringLiteral("Quick check")),
              kDay2.toString(Qt::ISODate) + "T10:00:00");
    EXPECT_EQ(endOf.value(QStringLiteral("Renew")), QString()) << "no time, no end";
    const ProcessRun json = list("json");
    const QJsonArray array = QJsonDocument::fromJson(json.out)[QStringLiteral("events")].toArray();
    // Both formats must list the same number of events before one of them is looked at in detail.
    ASSERT_EQ(array.size(), records.size());
    // Taken by value because iterating a QJsonArray yields a small reference object, not a stored
    // QJsonValue.
    for (const QJsonValue v : array)
        if (v[QStringLiteral("summary")] == QStringLiteral("Workshop")) {
            EXPECT_EQ(v[QStringLiteral("end")], kDay2.toString(Qt::ISODate) + "T19:20:00");
            // 2,000 minutes are 33 times 60 and 20 over. JSON gives the length in ISO form, and
            // the hours are not folded into days.
            EXPECT_EQ(v[QStringLiteral("duration")], QStringLiteral("PT33H20M"));
        }
}

TEST_F(AgendaFormatsTest, EveryEventHasASummaryElseItsTypeElseAFixedText)
{
    const ProcessRun ics = list("ics");
    ASSERT_EQ(ics.status, 0) << ics.err.toStdString();
    const QList<QStringList> events = vevents(ics.out);
    ASSERT_EQ(events.size(), 10);
    QStringList summaries;
    for (const QStringList& e : events) {
        // Exactly one: a missing SUMMARY and a doubled one both fail.
        EXPECT_EQ(propertyNames(e).count(QStringLiteral("SUMMARY")), 1)
            << e.join(u'\n').toStdString();
        summaries << property(e, QStringLiteral("SUMMARY"));
    }
    EXPECT_TRUE(summaries.contains(QStringLiteral("MEETING"))) << "an empty summary: the type";
    EXPECT_TRUE(summaries.contains(QStringLiteral("Event"))) << "no summary and no type";
    // The TSV and JSON keep the host's own (empty) summary.
    int empty = 0;
    // isEmpty() adds 1 or 0. The two are the MEETING without a summary and the event that has no
    // type either, so the substitutes seen in iCalendar must not show up here.
    for (const auto& r : tsv())
        empty += r.value(QStringLiteral("summary")).isEmpty();
    EXPECT_EQ(empty, 2);
}

TEST_F(AgendaFormatsTest, KeysComeFromTheHostsCreationStampAndSurviveAReschedule)
{
    // Builds the key expected for a stamped event: contact, the word "added", the stamp and the
    // user. With n = 1 the time in it is 08:01:01.
    const auto stampKey = [](const char* recno, int n) {
        return QLatin1String(recno) + QStringLiteral("/added/") + added(n).toString(Qt::ISODate) +
               QStringLiteral("/ABC");
    };
    const auto before = tsv();
    QStringList keys;
    for (const auto& r : before)
        keys << r.value(QStringLiteral("key"));
    EXPECT_TRUE(keys.contains(stampKey("C1", 1))) << keys.join(u' ').toStdString();
    EXPECT_TRUE(keys.contains(stampKey("C1", 8))) << "the first twin";
    // The twins agree in contact, stamp and user, so their plain keys would be equal; the number
    // at the end keeps them apart.
    EXPECT_TRUE(keys.contains(stampKey("C1", 8) + QStringLiteral("#2"))) << "the second twin";
    // This key holds the event's own date and time, so it is stable only as long as those are. The
    // reschedule below moves a stamped event and leaves this one in place.
    EXPECT_TRUE(keys.contains(QStringLiteral("C2/") + kDay3.toString(Qt::ISODate) +
                              QStringLiteral("T16:00:00/ABC")))
        << "without a stamp: the contact, date, time and user";
    // A set drops duplicates, so equal sizes mean that no two events share a key.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());

    // The UID is the key and the installation.
    const ProcessRun ics = list("ics");
    const QList<QStringList> events = vevents(ics.out);
    const QStringList* late = eventWithSummary(events, QStringLiteral("Late call"));
    ASSERT_NE(late, nullptr);
    const QString uid = property(*late, QStringLiteral("UID"));
    // The UID starts with the key and an @; what follows is not compared to a fixed text here but
    // must be the same after the move.
    EXPECT_TRUE(uid.startsWith(stampKey("C1", 1) + u'@')) << uid.toStdString();

    // The host moves the late call in place: its key and UID stay, no other key changes.
    m_host.writeEvents(awkwardEvents(true));
    const auto after = tsv();
    QStringList keysAfter;
    for (const auto& r : after) {
        keysAfter << r.value(QStringLiteral("key"));
        if (r.value(QStringLiteral("summary")) == QStringLiteral("Late call")) {
            EXPECT_EQ(r.value(QStringLiteral("key")), stampKey("C1", 1));
            EXPECT_EQ(r.value(QStringLiteral("date")), kDay3.toString(Qt::ISODate));
        }
    }
    // Moving the late call from kDay1 to kDay3 may change its place in the listing, so both lists
    // are sorted and only their contents are compared.
    keys.sort();
    keysAfter.sort();
    EXPECT_EQ(keysAfter, keys);
    const QList<QStringList> eventsAfter = vevents(list("ics").out);
    const QStringList* moved = eventWithSummary(eventsAfter, QStringLiteral("Late call"));
    ASSERT_NE(moved, nullptr);
    // The UID stays while DTSTART changes, which lets a calendar see the second export as a new
    // version of the same event.
    EXPECT_EQ(property(*moved, QStringLiteral("UID")), uid);
    EXPECT_EQ(property(*moved, QStringLiteral("DTSTART")), basic(kDay3, "T091500"));
}

// No byte of a control character but the line's own separators.
void expectNoControls(const QByteArray& out, const char* format, const QByteArray& allowed)
{
    // Works on the raw UTF-8 bytes, because decoding and splitting would hide what a terminal or
    // another program receives.
    for (qsizetype i = 0; i < out.size(); ++i) {
        // Made unsigned first: where char is signed, a byte from 0x80 up would be negative and
        // pass for one below 0x20.
        const auto c = static_cast<unsigned char>(out[i]);
        // U+0080 to U+009F are the byte C2 followed by 80 to 9F. For C2 81 the mask gives 0x80, a
        // hit; for C2 A0, a no-break space, it gives 0xA0, no hit. Asking for the C2 avoids false
        // alarms on other characters whose second byte lies in that range, such as C3 84.
        const bool c1 = c == 0xC2 && i + 1 < out.size() &&
                        (static_cast<unsigned char>(out[i + 1]) & 0xE0) == 0x80;
        if ((c < 0x20 && !allowed.contains(char(c))) || c == 0x7F || c1) {
            ADD_FAILURE() << format << ": control byte " << int(c) << " at " << i << ": "
                          << out.mid(std::max<qsizetype>(0, i - 20), 40).toStdString();
            // One report per output is enough; the message shows up to 20 bytes before the finding
            // and some after it.
            return;
        }
    }
}

TEST_F(AgendaFormatsTest, OneLinePerRecordAndNoControlCharacterInAnyFormat)
{
    const ProcessRun rows = list("rows"), tsvRun = list("tsv"), json = list("json"),
                     ics = list("ics");
    for (const ProcessRun* r : {&rows, &tsvRun, &json, &ics})
        ASSERT_EQ(r->status, 0) << r->err.toStdString();
    // The allowed bytes are the separators of each format. JSON may hold no raw tab, while
    // iCalendar may, since a tab inside a text is kept there.
    expectNoControls(rows.out, "rows", "\t\n");
    expectNoControls(tsvRun.out, "tsv", "\t\n");
    expectNoControls(json.out, "json", "\n");
    expectNoControls(ics.out, "ics", "\t\r\n");
    // The status line and ten rows; a header and ten events.
    EXPECT_EQ(rows.out.count('\n'), 11);
    EXPECT_EQ(tsvRun.out.count('\n'), 11);

    // The escapes say what the host holds: \r, \t, \n and \xHH for the rest.
    const auto records = tsv();
    // Returns the first record of the company, or an empty hash. The name is compared in its
    // escaped form. C3 has a single event, so "Gamma" picks out exactly the one with the awkward
    // texts.
    const auto withCompany = [&](const char* company) {
        for (const auto& r : records)
            if (r.value(QStringLiteral("company")) == QLatin1String(company))
                return r;
        return QHash<QString, QString>();
    };
    const auto gamma = withCompany("Gamma");
    // The doubled backslashes stand for single ones in the output: the cell holds a visible \r\n
    // of four characters, so the record stays on one line and a tab in the text does not open a
    // new column.
    EXPECT_EQ(gamma.value(QStringLiteral("summary")),
              QStringLiteral("Call\\r\\nback\\tnow \\x01\\x7f"));
    EXPECT_EQ(gamma.value(QStringLiteral("where")),
              QStringLiteral("\\x1b]0;owned\\x07Room 4\\x1b[2J"));
    EXPECT_EQ(gamma.value(QStringLiteral("address")), QStringLiteral("1 Main St\\r\\nSuite 2"));
    EXPECT_FALSE(withCompany("Beta\\x81Corp").isEmpty()) << "a C1 control escaped";
    // The tab before and the line break after show that the summary is a whole cell and the last
    // one of its row.
    EXPECT_TRUE(rows.out.contains("\tCall\\r\\nback\\tnow \\x01\\x7f\n"));

    // Python's csv reads as many rows as there are events.
    if (!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty()) {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("agenda.tsv")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(tsvRun.out);
        // Closed before Python starts, so that all of the text has reached the file.
        file.close();
        // With QUOTE_NONE a quotation mark is ordinary data and cannot join lines into one record.
        // The result is 11: the header and ten events.
        const ProcessRun csv =
            run(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import csv,sys; print(sum(1 for _ in csv.reader("
                                "open(sys.argv[1], newline=''), delimiter='\\t', "
                                "quoting=csv.QUOTE_NONE)))"),
                 file.fileName()});
        EXPECT_EQ(csv.out.trimmed(), "11") << csv.err.toStdString();
    }

    // JSON escapes them and gives the texts back whole.
    const QJsonArray array = QJsonDocument::fromJson(json.out)[QStringLiteral("events")].toArray();
    // Without this flag the loop would pass when no event of the company is found.
    bool seen = false;
    for (const QJsonValue v : array)
        if (v[QStringLiteral("company")] == QStringLiteral("Gamma")) {
            seen = true;
            EXPECT_EQ(v[QStringLiteral("where")].toString(), bytes(kTexts));
            EXPECT_EQ(v[QStringLiteral("summary")].toString(), bytes("Call\r\nback\tnow \x01\x7f"));
        }
    EXPECT_TRUE(seen);
    // Searched for in the raw output, since a parser would turn the escape back into the
    // character.
    EXPECT_TRUE(json.out.contains("\"Beta\\u0081Corp\"")) << json.out.toStdString();

    // iCalendar leaves them out; its line breaks are \n, the memo's included.
    const QList<QStringList> icsEvents = vevents(ics.out);
    // The summary's CR LF becomes one space, its tab stays, and \x01 and \x7f vanish, which leaves
    // the space before them at the end.
    const QStringList* call = eventWithSummary(icsEvents, QStringLiteral("Call back\tnow "));
    ASSERT_NE(call, nullptr) << ics.out.toStdString();
    // ESC and BEL are gone and the rest stays, so the sequences turn into harmless plain text; the
    // backslash is iCalendar's escape for a semicolon.
    EXPECT_EQ(property(*call, QStringLiteral("LOCATION")), QStringLiteral("]0\\;ownedRoom 4[2J"));
    // In contrast to the summary, line breaks here survive as the two characters \n. The memo
    // comes last in the description.
    EXPECT_TRUE(property(*call, QStringLiteral("DESCRIPTION"))
                    .endsWith(QStringLiteral("\\nline one\\nline two\\nthe end")))
        << property(*call, QStringLiteral("DESCRIPTION")).toStdString();
    // The description joins address and city, while the address cell of the TSV holds the street
    // lines alone.
    EXPECT_TRUE(property(*call, QStringLiteral("DESCRIPTION"))
                    .contains(QStringLiteral("1 Main St\\nSuite 2 Springfield")));
}

TEST_F(AgendaFormatsTest, JsonKeysFollowTheTsvColumns)
{
    const ProcessRun tsvRun = list("tsv"), json = list("json");
    QStringList columns = QString::fromUtf8(tsvRun.out.left(tsvRun.out.indexOf('\n'))).split(u'\t');
    // The one name that differs: the TSV column says its unit, minutes, while JSON writes an ISO
    // length.
    columns.replaceInStrings(QStringLiteral("duration_min"), QStringLiteral("duration"));
    // The first event's keys in the order written.
    const QByteArray first = json.out.mid(json.out.indexOf("\"events\""));
    // Cut at the first closing brace, which is the end of the event as long as its object holds no
    // nested one and none of its texts contains a brace.
    const QByteArray object =
        first.mid(first.indexOf('{'), first.indexOf('}') - first.indexOf('{'));
    QStringList keys;
    // Expects a key to be the first thing on its line, so this depends on the indented form of the
    // JSON. A line break inside a text is escaped there and cannot imitate one.
    const QRegularExpression key(QStringLiteral("\\n\\s*\"([a-z_0-9]+)\": "));
    for (auto it = key.globalMatch(QString::fromUtf8(object)); it.hasNext();)
        keys << it.next().captured(1);
    EXPECT_EQ(keys, columns);
    // And the envelope's: period, user, databases, events.
    QStringList top;
    // Exactly four spaces pick out the outermost keys; those of the events are indented further
    // and do not match.
    const QRegularExpression topKey(QStringLiteral("\\n    \"([a-z]+)\": "));
    for (auto it = topKey.globalMatch(QString::fromUtf8(json.out)); it.hasNext();)
        top << it.next().captured(1);
    EXPECT_EQ(top, (QStringList{QStringLiteral("period"), QStringLiteral("user"),
                                QStringLiteral("databases"), QStringLiteral("events")}));
}

// The iCalendar file in a temporary directory.
QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    // The file is closed and flushed when this object goes out of scope, so a program started with
    // the returned path finds the whole text.
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return file.fileName();
}

// The system's Python where it has icalendar (a Python of the user's own may not).
QString pythonWithICalendar()
{
    // The import itself is tried, since a Python may be there without the module. An empty result
    // makes the test skip.
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
        if (run(python, {QStringLiteral("-c"), QStringLiteral("import icalendar")}).status == 0)
            return python;
    return {};
}

// Per VEVENT: UID, start, end (DTEND, or DTSTART + DURATION), SUMMARY and the parser's
// complaints.
const char* const kReadBack = R"(
import sys, icalendar
cal = icalendar.Calendar.from_ical(open(sys.argv[1], 'rb').read())
for e in cal.walk('VEVENT'):
    start = e.decoded('DTSTART')
    end = e.decoded('DTEND') if 'DTEND' in e else (start + e.decoded('DURATION') if 'DURATION' in e else '')
    print('|'.join([str(e['UID']), start.isoformat(), end.isoformat() if end != '' else '-',
                    str(e['SUMMARY']), ';'.join(str(x) for x in e.errors)]))
)";

TEST_F(AgendaFormatsTest, ParsedBackByPythonsICalendar)
{
    const QString python = pythonWithICalendar();
    if (python.isEmpty())
        GTEST_SKIP() << "python3-icalendar is not installed; the iCalendar file was not parsed";
    QTemporaryDir dir;
    const ProcessRun ics = list("ics");
    const ProcessRun read = run(python, {QStringLiteral("-c"), QLatin1String(kReadBack),
                                         written(dir, QStringLiteral("agenda.ics"), ics.out)});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    QHash<QString, QStringList> bySummary;
    const QStringList lines = QString::fromUtf8(read.out).split(u'\n', Qt::SkipEmptyParts);
    // The script prints one line per event, so a summary with a real line break in it would raise
    // this number.
    ASSERT_EQ(lines.size(), 10);
    for (const QString& line : lines) {
        // Five fields as printed by kReadBack, which works because none of the texts printed
        // contains the separator itself.
        const QStringList v = line.split(u'|');
        ASSERT_EQ(v.size(), 5) << line.toStdString();
        EXPECT_EQ(v[4], QString()) << "no complaint: " << line.toStdString();
        bySummary[v[3]] = v;
    }
    const QString d1 = kDay1.toString(Qt::ISODate), d2 = kDay2.toString(Qt::ISODate),
                  d3 = kDay3.toString(Qt::ISODate);
    // mid(1, 2) takes the start and the end, leaving out the UID before them and the summary and
    // complaints after them.
    EXPECT_EQ(bySummary[QStringLiteral("Late call")].mid(1, 2),
              (QStringList{d1 + "T23:30:00", d2 + "T01:00:00"}));
    EXPECT_EQ(bySummary[QStringLiteral("Workshop")].mid(1, 2),
              (QStringList{d1 + "T10:00:00", d2 + "T19:20:00"}));
    EXPECT_EQ(bySummary[QStringLiteral("Quick check")].mid(1, 2),
              (QStringList{d2 + "T10:00:00", d2 + "T10:00:00"}));
    // A start without a time prints as a bare date, and the dash says that the event has neither
    // DTEND nor DURATION.
    EXPECT_EQ(bySummary[QStringLiteral("Renew")].mid(1, 2), (QStringList{d3, QStringLiteral("-")}));
    EXPECT_TRUE(bySummary.contains(QStringLiteral("MEETING")));
    EXPECT_TRUE(bySummary.contains(QStringLiteral("Event")));
    EXPECT_TRUE(bySummary.contains(QStringLiteral("Call back\tnow "))) << "one line";
}

// A khal of its own: a configuration and a calendar folder in a temporary home.
class Khal {
public:
    Khal()
    {
        QDir(m_home.path()).mkpath(QStringLiteral(".config/khal"));
        QDir(m_home.path()).mkpath(QStringLiteral("calendar"));
        QFile config(m_home.filePath(QStringLiteral(".config/khal/config")));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        // Fixed formats make khal's output comparable to the ISO dates built in the test, whatever
        // the locale of the machine.
        config.write("[calendars]\n[[agenda]]\npath = " + m_home.filePath("calendar").toUtf8() +
                     "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                     "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                     "longdatetimeformat = %Y-%m-%d %H:%M\n");
        // HOME leads khal to the configuration above. The two XDG variables take precedence over
        // HOME where they are set, so they have to go, or khal would use the configuration and
        // data of whoever runs the test.
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        m_env.remove(QStringLiteral("XDG_DATA_HOME"));
    }
    ProcessRun import(const QByteArray& ics)
    {
        // --batch keeps khal from asking questions nobody could answer. The counter gives each
        // import a file of its own, and it lies outside the calendar folder, so its events get
        // there by the import alone.
        return run(QStringLiteral("khal"),
                   {QStringLiteral("import"), QStringLiteral("--batch"),
                    written(m_home, QStringLiteral("import-%1.ics").arg(++m_imports), ics)},
                   m_env);
    }
    // Each event once: start|end|title, from today on for a week.
    QStringList list()
    {
        // The empty day format and the filter for "|" remove the day headings, which leaves one
        // line per event.
        const ProcessRun r =
            run(QStringLiteral("khal"),
                {QStringLiteral("list"), QStringLiteral("--once"), QStringLiteral("--format"),
                 QStringLiteral("{start}|{end}|{title}"), QStringLiteral("--day-format"), QString(),
                 kToday.toString(Qt::ISODate), QStringLiteral("7d")},
                m_env);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        return QString::fromUtf8(r.out)
            .split(u'\n', Qt::SkipEmptyParts)
            .filter(QStringLiteral("|"));
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    int m_imports = 0;
};

TEST_F(AgendaFormatsTest, KhalShowsTheTrueEndsAndOneCopyAfterAReschedule)
{
    if (QStandardPaths::findExecutable(QStringLiteral("khal")).isEmpty())
        GTEST_SKIP() << "khal is not installed";
    Khal khal;
    const ProcessRun first = khal.import(list("ics").out);
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    // Both streams are checked, so a warning fails the test even when khal exits with 0.
    EXPECT_EQ(first.out + first.err, QByteArray()) << "imported without a warning";
    const QStringList shown = khal.list();
    const QString d1 = kDay1.toString(Qt::ISODate), d2 = kDay2.toString(Qt::ISODate),
                  d3 = kDay3.toString(Qt::ISODate);
    // "Renew" starts and ends on the same date: an all-day event without an end lasts one day.
    for (const QString& expected :
         {d1 + " 23:30|" + d2 + " 01:00|Late call", d1 + " 10:00|" + d2 + " 19:20|Workshop",
          d2 + " 10:00|" + d2 + " 10:00|Quick check", d2 + " 11:00|" + d2 + " 11:30|MEETING",
          d2 + " 12:00|" + d2 + " 12:30|Event", d3 + "|" + d3 + "|Renew"})
        EXPECT_TRUE(shown.contains(expected)) << expected.toStdString() << " in\n"
                                              << shown.join(u'\n').toStdString();
    EXPECT_EQ(shown.size(), 10) << shown.join(u'\n').toStdString();

    // The host moves the late call; the second export imported beside the first: one copy.
    m_host.writeEvents(awkwardEvents(true));
    // Imported into the same khal, whose calendar still holds the first ten events. Equal UIDs
    // make it replace them; otherwise the moved call would show twice and the total would exceed
    // ten.
    const ProcessRun second = khal.import(list("ics").out);
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    const QStringList after = khal.list();
    // 09:15 and 90 minutes make 10:45; the old entry at 23:30 must be gone.
    EXPECT_EQ(after.filter(QStringLiteral("|Late call")),
              QStringList{d3 + " 09:15|" + d3 + " 10:45|Late call"});
    EXPECT_EQ(after.size(), 10) << after.join(u'\n').toStdString();
}

TEST_F(AgendaFormatsTest, CalcurseImportsTheWholeFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("calcurse")).isEmpty())
        GTEST_SKIP() << "calcurse is not installed";
    QTemporaryDir dir;
    const QString file = written(dir, QStringLiteral("agenda.ics"), list("ics").out);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Together with the data directory given by -D this keeps calcurse away from the files of
    // whoever runs the test.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("TMPDIR"), dir.path()); // where calcurse logs what it skipped
    const QString data = dir.filePath(QStringLiteral("calcurse"));
    QDir().mkpath(data);
    const ProcessRun imported = run(QStringLiteral("calcurse"),
                                    {QStringLiteral("-D"), data, QStringLiteral("-i"), file}, env);
    // calcurse takes every event but the one of no length, which it refuses to store
    // ("invalid duration") and reports as skipped.
    EXPECT_TRUE(imported.out.contains("8 apps / 1 event / 0 todos / 1 skipped"))
        << imported.out.toStdString() << imported.err.toStdString();
    QFile apts(data + QStringLiteral("/apts"));
    ASSERT_TRUE(apts.open(QIODevice::ReadOnly));
    // Each appointment's note (the description) is named between its time and its title.
    const QString stored = QString::fromUtf8(apts.readAll())
                               .replace(QRegularExpression(QStringLiteral(">[0-9a-f]+ (\\|?)")),
                                        QStringLiteral("\\1"));
    const auto us = [](QDate d) { return d.toString(QStringLiteral("MM/dd/yyyy")); };
    for (const QString& expected :
         {us(kDay1) + " @ 23:30 -> " + us(kDay2) + " @ 01:00|Late call",
          us(kDay1) + " @ 10:00 -> " + us(kDay2) + " @ 19:20|Workshop",
          us(kDay2) + " @ 11:00 -> " + us(kDay2) + " @ 11:30|MEETING",
          us(kDay2) + " @ 12:00 -> " + us(kDay2) + " @ 12:30|Event", us(kDay3) + " [1] Renew"})
        EXPECT_TRUE(stored.contains(expected)) << expected.toStdString() << " in\n"
                                               << stored.toStdString();
    // Equal in all they show, the twins are still two events, and the import must not merge them.
    EXPECT_EQ(stored.count(QStringLiteral("|Twin")), 2);
    EXPECT_EQ(stored.count(QStringLiteral("|Call back\tnow ")), 1) << "a title of one line";
    EXPECT_EQ(stored.count(QStringLiteral("|Quick check")), 0) << "calcurse's own limit";
}

} // namespace
