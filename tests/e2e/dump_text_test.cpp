// vantrel-dump on a CP1252 installation written by our writer: its text is valid UTF-8 and
// equal to what the program's agenda (--list, the window's rows) shows.

#include "support/HostBuilder.h"
#include "support/ProcessRun.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using testsupport::ProcessRun;

// Adds VANTREL_HOME and the offscreen platform to the caller's own environment, so neither a
// display nor a user's real installation is needed. iconv is started through here too, with its
// text given as input.
ProcessRun run(const QString& program, const QStringList& arguments, const QString& home,
               const QByteArray& input = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTREL_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return testsupport::runProcess(program, arguments, env, input);
}

// HostBuilder stores each character's Latin-1 number as one byte: these strings carry the
// tables' CP1252 bytes.
QString bytes(const char* cp1252)
{
    // No CP1252 decoding may happen here: byte 0x80 must stay U+0080 to be stored as one byte
    // again, while the real euro sign, U+20AC, has no Latin-1 number.
    return QString::fromLatin1(cp1252);
}

TEST(DumpText, Cp1252TextIsTheUtf8TheAgendaShows)
{
    HostBuilder host;
    const char* company = "Caf\xe9 M\xfcller"; // Café Müller
    // The literal is cut after \xdf because a hex escape takes in every hex digit that follows,
    // and the e of "Straße" is one.
    const char* lastName = "Stra\xdf"
                           "e \x8a";                        // Straße Š
    const char* summary = "\x80 5 f\xfcr \x93Tee\x94 \x85"; // € 5 für “Tee” …
    host.writeContacts({{.recno = QStringLiteral("C1"),
                         .db = QStringLiteral("Main"),
                         .company = bytes(company),
                         .lastName = bytes(lastName),
                         .firstName = bytes("Zo\xeb")}});
    host.writeDatabases({QStringLiteral("Main")});
    host.writeUsers({QStringLiteral("ABC")});
    EventSpec event;
    event.recno = QStringLiteral("C1");
    event.who = QStringLiteral("ABC");
    event.summary = bytes(summary);
    // The list below is asked for without a day count, so the event is dated on the day of the
    // run.
    event.date = QDate::currentDate();
    event.time = QTime(9, 30);
    host.writeEvents({event});
    host.writeAliasConfig();
    ASSERT_TRUE(QDir(host.dir()).mkpath(QStringLiteral("net")));
    host.writeFile(QStringLiteral("NETDIR.INI"),
                   "[Options]\nNetDir=" + host.dir().toUtf8() + "/net/\n");

    const ProcessRun agenda =
        run(QStringLiteral(VANTREL_PROGRAM), {QStringLiteral("--list")}, host.dir());
    ASSERT_EQ(agenda.status, 0) << agenda.err.toStdString();
    QStringList row;
    // A line without a tab, such as the status line, is passed over. One event was written, so the
    // last line with tabs is its row.
    for (const QString& line : QString::fromUtf8(agenda.out).split(u'\n'))
        if (line.contains(u'\t'))
            row = line.split(u'\t');
    ASSERT_EQ(row.size(), 7) << agenda.out.toStdString();
    // Database/Who, Date, Time, Type, Company, Last Name, Summary.
    EXPECT_EQ(row[4], QString::fromUtf8("Café Müller"));
    EXPECT_EQ(row[5], QString::fromUtf8("Straße Š"));
    EXPECT_EQ(row[6], QString::fromUtf8("€ 5 für “Tee” …"));

    const QString data = host.dataDir() + QStringLiteral("/");
    for (const char* table : {"CONTACT.DB", "EVENT.DB"}) {
        SCOPED_TRACE(table);
        const ProcessRun dumped =
            run(QStringLiteral(VANTREL_DUMP), {data + QLatin1String(table)}, {});
        ASSERT_EQ(dumped.status, 0) << dumped.err.toStdString();
        // Converting UTF-8 to UTF-8 serves as a validity check, since iconv fails on a malformed
        // sequence. QString::fromUtf8 below would only put replacement characters in its place.
        const ProcessRun check = run(QStringLiteral("iconv"),
                                     {QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                      QStringLiteral("-t"), QStringLiteral("UTF-8")},
                                     {}, dumped.out);
        EXPECT_EQ(check.status, 0) << "not valid UTF-8: " << check.err.toStdString();
        // The second line holds the table's only record. If it is missing, value(1) gives an empty
        // string and the checks below fail without an index out of range.
        const QStringList cells = QString::fromUtf8(dumped.out).split(u'\n').value(1).split(u'\t');
        if (QLatin1String(table) == QLatin1String("CONTACT.DB")) {
            EXPECT_TRUE(cells.contains(row[4])) << dumped.out.toStdString();
            EXPECT_TRUE(cells.contains(row[5])) << dumped.out.toStdString();
        } else {
            EXPECT_TRUE(cells.contains(row[6])) << dumped.out.toStdString();
        }
    }
    // --raw: the table's own bytes.
    const ProcessRun raw = run(QStringLiteral(VANTREL_DUMP),
                               {data + QStringLiteral("EVENT.DB"), QStringLiteral("--raw")}, {});
    ASSERT_EQ(raw.status, 0);
    // Compared as bytes with the literal that went into the table, so the euro sign must come out
    // as the single byte 0x80.
    EXPECT_TRUE(raw.out.contains(summary)) << raw.out.toStdString();
}

} // namespace
