// The agenda's period, users, types, text and order, run as the real program: which events each
// command line selects on a small installation written by our writer, that the rows, TSV, JSON,
// iCalendar and the PDF's blocks name the same events in the same order for each of them (also
// on a sample installation), what the printout's heading states, and the command lines refused
// with status 2 before anything opens.

#include "support/HostBuilder.h"
#include "support/ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The same pattern is handed to the program and used to read its dates back, so both sides agree.
// The refusal cases further down spell M/d/yy dates such as 3/2/27 as literals, so a change here
// has to reach those too.
const QString kShortDate = QStringLiteral("M/d/yy");

struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// As a user runs it from a text console: no display, the formats fixed.
ProgramRun vantrel(const QStringList& arguments, const QString& home)
{
    QProcessEnvironment env = testsupport::consoleEnvironment();
    // The home travels in the environment, so the argument list holds just the options under test.
    env.insert(QStringLiteral("VANTREL_HOME"), home);
    env.insert(QStringLiteral("VANTREL_SHORT_DATE"), kShortDate);
    env.insert(QStringLiteral("VANTREL_LONG_TIME"), QStringLiteral("h:mm:ss AP"));
    const testsupport::ProcessRun r =
        testsupport::runProcess(QStringLiteral(VANTREL_PROGRAM), arguments, env);
    return {r.status, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

// Offsets count from the day the test runs: 0 is today, -2 the day before yesterday. Fixed dates
// would drift out of ranges such as --days 7.
QString iso(int dayOffset)
{
    return QDate::currentDate().addDays(dayOffset).toString(Qt::ISODate);
}

// The C locale keeps the text independent of the machine's language. 2 March 2027 becomes 3/2/27,
// without leading zeros.
QString shortDate(int dayOffset)
{
    return QLocale::c().toString(QDate::currentDate().addDays(dayOffset), kShortDate);
}

// Empty parts are dropped, so the newline at the end of the output does not count as a line and
// index 0 is the first line with text.
QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Each format's events as "Database (Who)|date|summary", in the order written.
QStringList rowEvents(const QString& out)
{
    QStringList events;
    // The first line states the period rather than an event, so it is skipped.
    for (const QString& line : lines(out).mid(1)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        // A two-digit year is read as 19yy: 3/1/27 parses as 1 March 1927, and a hundred years
        // more gives 2027-03-01, the form the other formats are compared in.
        const QDate date = QLocale::c().toDate(cells.value(1), kShortDate).addYears(100);
        // The first cell already reads like "Main (ABC)" and is taken as printed; eventKey builds
        // the same form for formats that keep database and user apart. Using value() makes a short
        // line yield empty text, and so a failed comparison, instead of an out-of-range access.
        events << cells.value(0) + QLatin1Char('|') + date.toString(Qt::ISODate) +
                      QLatin1Char('|') + cells.value(6);
    }
    return events;
}

// Builds the common key that makes the formats comparable. An event without a user gets "All":
// Main, "", 2027-03-01 and Write to Bob give "Main (All)|2027-03-01|Write to Bob".
QString eventKey(const QString& database, const QString& who, const QString& date,
                 const QString& summary)
{
    return database + QStringLiteral(" (") + (who.isEmpty() ? QStringLiteral("All") : who) +
           QStringLiteral(")|") + date + QLatin1Char('|') + summary;
}

QStringList tsvEvents(const QString& out)
{
    QStringList all = lines(out);
    const QStringList header = all.value(0).split(QLatin1Char('\t'));
    // Columns are found by their header names, so their order may change without touching this
    // test. An unknown name gives -1, for which value() returns empty text, and the comparison
    // with the rows then fails.
    const auto column = [&](const char* name) { return header.indexOf(QLatin1String(name)); };
    QStringList events;
    for (const QString& line : all.mid(1)) {
        const QStringList c = line.split(QLatin1Char('\t'));
        // The date goes into the key unconverted, so agreement with the rows also requires the TSV
        // to write ISO dates.
        events << eventKey(c.value(column("database")), c.value(column("who")),
                           c.value(column("date")), c.value(column("summary")));
    }
    return events;
}

QStringList jsonEvents(const QString& out)
{
    QStringList events;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(out.toUtf8())[QStringLiteral("events")].toArray()) {
        const QJsonObject e = v.toObject();
        // toString() turns a null into empty text, so an event whose "who" is null ends up under
        // "All" in eventKey.
        events << eventKey(
            e[QStringLiteral("database")].toString(), e[QStringLiteral("who")].toString(),
            e[QStringLiteral("date")].toString(), e[QStringLiteral("summary")].toString());
    }
    return events;
}

// iCalendar names no database: each VEVENT's day and SUMMARY, its content lines unfolded.
QStringList icsEvents(const QString& out)
{
    QString text = out;
    // A long content line continues after a line break and one space. The pieces are joined before
    // the split below; otherwise a folded SUMMARY would lose everything after its first piece.
    text.replace(QStringLiteral("\r\n "), QString());
    QStringList events;
    QString date, summary;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        // Taking what follows the colon skips any parameters, and the first eight characters are
        // the day whether or not a time follows: 20270301T090000 gives 20270301. Date and summary
        // are held until END:VEVENT, so the order of the two properties inside an event does not
        // matter. The summary's escaped commas, semicolons and backslashes are turned back into
        // plain characters.
        if (line.startsWith(QStringLiteral("DTSTART")))
            date = line.section(QLatin1Char(':'), 1).left(8);
        else if (line.startsWith(QStringLiteral("SUMMARY:")))
            summary = line.mid(8)
                          .replace(QStringLiteral("\\,"), QStringLiteral(","))
                          .replace(QStringLiteral("\\;"), QStringLiteral(";"))
                          .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        else if (line == QLatin1String("END:VEVENT"))
            events << QDate::fromString(date, QStringLiteral("yyyyMMdd")).toString(Qt::ISODate) +
                          QLatin1Char('|') + summary;
    }
    return events;
}

// Cuts each key after its first bar, so "Main (ABC)|2027-03-01|Lunch" becomes "2027-03-01|Lunch",
// the form icsEvents returns. A bar inside the summary survives because the section runs to the
// end.
QStringList withoutDatabase(const QStringList& events)
{
    QStringList out;
    for (const QString& e : events)
        out << e.section(QLatin1Char('|'), 1);
    return out;
}

// The PDF's text in drawing order: its heading's two lines and each block's events.
struct Printout {
    QStringList heading;
    // In eventKey's form, so the list compares directly with the one from rowEvents.
    QStringList events;
};

// Reads the PDF back through the pdftotext tool, which has to be on the path. The -raw option
// keeps the order of the content stream, which is what makes the order of the blocks testable, and
// "-" sends the text to standard output.
Printout printout(const QString& pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
    text.waitForFinished(60000);
    Printout p;
    QString date, dbWho;
    for (const QString& line : QString::fromUtf8(text.readAllStandardOutput()).split(u'\n')) {
        // The heading is the first two lines with text. A line opening with a form feed starts a
        // new page and is not counted.
        if (p.heading.size() < 2 && !line.isEmpty() && !line.startsWith(QLatin1Char('\f')))
            p.heading << line;
        // An event is recorded when its Summary line is met, with the date and the Database/Who
        // seen last, so a block has to draw those two before its summary. Just the first word
        // after "Date: " is parsed, with the same hundred-year shift as in rowEvents. "Main/ABC"
        // is split at the slash and put together again by eventKey as "Main (ABC)".
        if (line.startsWith(QStringLiteral("Date: ")))
            date = QLocale::c()
                       .toDate(line.mid(6).section(QLatin1Char(' '), 0, 0), kShortDate)
                       .addYears(100)
                       .toString(Qt::ISODate);
        else if (line.startsWith(QStringLiteral("Database/Who: ")))
            dbWho = line.mid(14);
        else if (line.startsWith(QStringLiteral("Summary: ")))
            p.events << eventKey(dbWho.section(QLatin1Char('/'), 0, 0),
                                 dbWho.section(QLatin1Char('/'), 1), date, line.mid(9));
    }
    return p;
}

// Every format of one command line: the events named by each, and the JSON's scope.
struct Formats {
    // Kept as the whole run, because the tests also check its status, its error text and its first
    // line.
    ProgramRun rows;
    QStringList tsv, json, ics;
    QJsonObject jsonScope;
    Printout pdf;
};

// Runs the program five times with the same selection: rows, TSV, JSON, iCalendar and PDF. The
// tests can then hold the results against each other without knowing which events to expect.
Formats everyFormat(const QStringList& arguments, const QString& home)
{
    Formats f;
    f.rows = vantrel(QStringList{QStringLiteral("--list")} + arguments, home);
    const auto list = [&](const char* format) {
        return vantrel(QStringList{QStringLiteral("--list"), QStringLiteral("--format"),
                                   QLatin1String(format)} +
                           arguments,
                       home);
    };
    f.tsv = tsvEvents(list("tsv").out);
    // One run supplies both the events and the scope, so the two describe the same output.
    const ProgramRun json = list("json");
    f.json = jsonEvents(json.out);
    f.jsonScope = QJsonDocument::fromJson(json.out.toUtf8()).object();
    f.ics = icsEvents(list("ics").out);
    const QString pdf = QDir(home).filePath(QStringLiteral("agenda.pdf"));
    // The tests of a suite share this folder. Without the removal, a run that writes no PDF would
    // be judged by the printout of the case before it.
    QFile::remove(pdf);
    vantrel(QStringList{QStringLiteral("--pdf"), pdf} + arguments, home);
    f.pdf = printout(pdf);
    return f;
}

// The rows are the reference for the other four. These are EXPECTs, so one run reports every
// format that differs. iCalendar carries no database, so it is compared on day and summary alone.
void expectAgreement(const Formats& f)
{
    const QStringList rows = rowEvents(f.rows.out);
    EXPECT_EQ(f.tsv, rows) << "TSV";
    EXPECT_EQ(f.json, rows) << "JSON";
    EXPECT_EQ(f.ics, withoutDatabase(rows)) << "iCalendar";
    EXPECT_EQ(f.pdf.events, rows) << "the PDF's blocks";
}

// The small installation: three contacts, three users and events around today whose texts the
// filters look at; CP1252 text stored as its bytes (HostBuilder writes each character's
// Latin-1 number).
class QueryInstallation : public ::testing::Test {
protected:
    // Runs once per suite, not per test, so the tests of a suite share one installation and must
    // leave it as they found it. The suites derived from this class each build their own; they use
    // the same static pointer, which TearDownTestSuite deletes and clears before the next suite
    // fills it.
    static void SetUpTestSuite()
    {
        s_host = new HostBuilder;
        HostBuilder& host = *s_host;
        // The names are chosen to overlap with event texts: Smith also occurs in a place,
        // SMITHFIELD, and Café in a summary. The accented letters are Latin-1 escapes because the
        // writer stores them by that number. A hex escape swallows any hex digits that follow it,
        // so take care with the next letter when editing these.
        host.writeContacts({
            {.recno = QStringLiteral("C1"),
             .db = QStringLiteral("Main"),
             .company = QStringLiteral("Acme Tools"),
             .lastName = QStringLiteral("Smith"),
             .firstName = QStringLiteral("Ann")},
            {.recno = QStringLiteral("C2"),
             .db = QStringLiteral("Main"),
             .company = QString::fromLatin1("Caf\xe9 Lumi\xe8re"),
             .lastName = QStringLiteral("O'Brien"),
             .firstName = QString::fromLatin1("Zo\xeb")},
            {.recno = QStringLiteral("C3"),
             .db = QStringLiteral("Clients"),
             .company = QStringLiteral("Northwind"),
             .lastName = QStringLiteral("Jones"),
             .firstName = QStringLiteral("Bob")},
        });
        host.writeDatabases({QStringLiteral("Clients"), QStringLiteral("Main")});
        host.writeUsers({QStringLiteral("ABC"), QStringLiteral("DEF"), QStringLiteral("GHI")});
        // The nine o'clock passed to dayEvent is a filler; the caller's time replaces it at once,
        // and nullopt makes an event without a time. The day is an offset from today.
        const auto event = [](const char* recno, const char* who, int day,
                              std::optional<QTime> time, const char* type, const QString& summary,
                              std::optional<QString> where = std::nullopt) {
            EventSpec e = dayEvent(QLatin1String(recno), QLatin1String(who), day, QTime(9, 0),
                                   QLatin1String(type), summary);
            e.time = time;
            e.where = where;
            return e;
        };
        // Five events fall on days 0 to 6, the span of --days 7. "Too far ahead" lies beyond it
        // and "Not done yet" before it. "Done already" is a CALL for tomorrow that no case
        // expects, so it shows up as a failure if completed events are ever listed. One type is
        // stored as "call" in small letters to test that letter case is ignored on the stored side
        // too.
        host.writeEvents({
            event("C1", "ABC", 1, QTime(9, 0), "CALL", QStringLiteral("Call about the invoice"),
                  QStringLiteral("Office")),
            event("C2", "DEF", 1, QTime(14, 0), "MEETING", QStringLiteral("Lunch"),
                  QStringLiteral("Downtown SMITHFIELD")),
            event("C3", "GHI", 2, QTime(10, 0), "To-Do", QStringLiteral("Send the contract")),
            event("C1", "", 3, std::nullopt, "LETTER", QStringLiteral("Write to Bob")),
            event("C3", "ABC", 0, QTime(8, 0), "call",
                  QString::fromLatin1("Follow up at the caf\xe9")),
            event("C2", "ABC", 10, QTime(9, 0), "CALL", QStringLiteral("Too far ahead")),
            event("C1", "DEF", -2, QTime(11, 0), "MEETING", QStringLiteral("Not done yet")),
            dayEvent(QStringLiteral("C1"), QStringLiteral("ABC"), 1, QTime(9, 0),
                     QStringLiteral("CALL"), QStringLiteral("Done already"), true),
        });
        host.writeAliasConfig();
        // NetDir points into the installation's own folder, so the runs do not depend on a network
        // directory elsewhere on the machine.
        QDir(host.dir()).mkpath(QStringLiteral("net"));
        host.writeFile(QStringLiteral("NETDIR.INI"),
                       "[Options]\nNetDir=" + host.dir().toUtf8() + "/net/\n");
    }
    static void TearDownTestSuite()
    {
        delete s_host;
        s_host = nullptr;
    }
    static HostBuilder* s_host;
};

HostBuilder* QueryInstallation::s_host = nullptr;

struct QueryCase {
    // Also becomes the test's name, so it must be unique in its list and hold just letters and
    // digits.
    const char* name;
    QStringList arguments;
    QStringList summaries; // of the events selected, in the order listed
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// QueryCase. It makes a failure show the case's name instead of the bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueryTest : public QueryInstallation, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(QueryTest, SelectsTheseEventsInThisOrderInEveryFormat)
{
    const Formats f = everyFormat(GetParam().arguments, s_host->dir());
    // An empty selection ends with status 3, not 0, and the case's empty list is what calls for
    // it. The ASSERT stops here, so a failed run shows its error text instead of a string of
    // differences.
    ASSERT_EQ(f.rows.status, GetParam().summaries.isEmpty() ? 3 : 0) << f.rows.err.toStdString();
    QStringList summaries;
    // Fields count from 0, after "Database (Who)" and the date, so field 2 onwards is the summary.
    for (const QString& e : rowEvents(f.rows.out))
        summaries << e.section(QLatin1Char('|'), 2);
    EXPECT_EQ(summaries, GetParam().summaries);
    expectAgreement(f);
}

const QString kCafe = QString::fromLatin1("Follow up at the caf\xe9");

// Latest first also reverses the times within a day: Lunch at 14:00 precedes the call at 9:00. A
// period counts its first day, so --from tomorrow --days 2 covers offsets 1 and 2, and --to alone
// starts today unless --all-previous opens it backwards. "smith" finds Ann Smith's two events by
// last name and Lunch by its place; "CAFÉ" finds Lunch by company and the other by summary. Text
// that looks like a filter expression is searched for literally and finds nothing. The non-ASCII
// literals need this source to stay UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryTest,
    ::testing::Values(
        QueryCase{"DaysFromToday",
                  {"--days", "7"},
                  {"Write to Bob", "Send the contract", "Lunch", "Call about the invoice", kCafe}},
        QueryCase{"EarliestFirst",
                  {"--days", "7", "--order", "earliest-first"},
                  {kCafe, "Call about the invoice", "Lunch", "Send the contract", "Write to Bob"}},
        QueryCase{"LatestFirstIsTheDefault",
                  {"--days", "7", "--order", "latest-first"},
                  {"Write to Bob", "Send the contract", "Lunch", "Call about the invoice", kCafe}},
        QueryCase{"FromToReachesBack",
                  {"--from", iso(-2), "--to", iso(1)},
                  {"Lunch", "Call about the invoice", kCafe, "Not done yet"}},
        QueryCase{"DateTomorrow", {"--date", "tomorrow"}, {"Lunch", "Call about the invoice"}},
        QueryCase{"DateInTheShortFormat", {"--date", shortDate(2)}, {"Send the contract"}},
        QueryCase{"DateWithNothingOnIt", {"--date", iso(5)}, {}},
        QueryCase{"FromForADayCount",
                  {"--from", "tomorrow", "--days", "2"},
                  {"Send the contract", "Lunch", "Call about the invoice"}},
        QueryCase{"ToFromToday",
                  {"--to", iso(2)},
                  {"Send the contract", "Lunch", "Call about the invoice", kCafe}},
        QueryCase{
            "ToWithThePreviousDates", {"--to", "today", "--all-previous"}, {kCafe, "Not done yet"}},
        QueryCase{"OneUser", {"--days", "7", "--user", "def"}, {"Lunch"}},
        QueryCase{"TwoUsers",
                  {"--days", "7", "--user", "abc", "--user", "GHI"},
                  {"Send the contract", "Call about the invoice", kCafe}},
        QueryCase{"AllUsersAmongUsersIsEveryUser",
                  {"--days", "7", "--user", "def", "--user", "all users"},
                  {"Write to Bob", "Send the contract", "Lunch", "Call about the invoice", kCafe}},
        QueryCase{
            "AUserTwiceIsOneUser", {"--days", "7", "--user", "DEF", "--user", "def"}, {"Lunch"}},
        QueryCase{"TypeInAnyLetterCase",
                  {"--days", "7", "--type", "Call"},
                  {"Call about the invoice", kCafe}},
        QueryCase{"SeveralTypes",
                  {"--days", "7", "--type", "meeting, TO-DO"},
                  {"Send the contract", "Lunch"}},
        QueryCase{"ATypeNoEventHas", {"--days", "7", "--type", "VISIT"}, {}},
        QueryCase{
            "MatchInSummary", {"--days", "7", "--match", "INVOICE"}, {"Call about the invoice"}},
        QueryCase{"MatchInWhereAndLastName",
                  {"--days", "7", "--match", "smith"},
                  {"Write to Bob", "Lunch", "Call about the invoice"}},
        QueryCase{"MatchInCompany",
                  {"--days", "7", "--match", "northWIND"},
                  {"Send the contract", kCafe}},
        QueryCase{"MatchInFirstNameBeyondAscii", {"--days", "7", "--match", "ZOË"}, {"Lunch"}},
        QueryCase{"MatchTheWholeName",
                  {"--days", "7", "--match", "ann smith"},
                  {"Write to Bob", "Call about the invoice"}},
        QueryCase{"MatchInCompanyAndSummaryBeyondAscii",
                  {"--days", "7", "--match", "CAFÉ"},
                  {"Lunch", kCafe}},
        QueryCase{"MatchIsNoFilterLine", {"--days", "7", "--match", ") OR (COMPLETED = T"}, {}},
        QueryCase{"EverythingAtOnce",
                  {"--date", "tomorrow", "--user", "def", "--user", "abc", "--type", "meeting,call",
                   "--match", "u", "--order", "earliest-first"},
                  {"Call about the invoice", "Lunch"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(QueryInstallation, ThePrintoutsHeadingAndTheJsonScopeStateTheQuery)
{
    struct Case {
        QStringList arguments;
        QString period;              // the heading's first line, after "Calendar for "
        QString choices;             // its second line
        // An open start, as with --all-previous, and a query for all users are both null in the
        // JSON.
        QString from, through, user; // the JSON's scope; "null" for null
    };
    // Seven days from today end at offset 6, since today is the first. The second line grows with
    // the choices: "Type" for one and "Types" for several, spelled as typed, and quotation marks
    // inside the match text get a backslash. It has a closing full stop just when something
    // follows the users.
    const Case cases[] = {
        {{"--days", "7"},
         "Displaying events from " + shortDate(0) + " thru " + shortDate(6),
         "2 Databases printed. For All users",
         iso(0),
         iso(6),
         "null"},
        {{"--from", iso(-2), "--to", iso(1), "--user", "abc"},
         "Displaying events from " + shortDate(-2) + " thru " + shortDate(1),
         "2 Databases printed. For ABC",
         iso(-2),
         iso(1),
         "ABC"},
        {{"--date", "today", "--user", "abc", "--user", "ghi", "--type", "call,To-Do", "--match",
          "the \"deal\"", "--order", "earliest-first"},
         "Displaying events from " + shortDate(0) + " thru " + shortDate(0),
         "2 Databases printed. For ABC, GHI. Types call, To-Do. Matching \"the \\\"deal\\\"\". "
         "Earliest first.",
         iso(0),
         iso(0),
         "ABC, GHI"},
        {{"--to", iso(3), "--all-previous", "--type", "LETTER"},
         "Displaying all not done events thru " + shortDate(3),
         "2 Databases printed. For All users. Type LETTER.",
         "null",
         iso(3),
         "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Formats f = everyFormat(c.arguments, s_host->dir());
        // Guards the two index accesses below.
        ASSERT_EQ(f.pdf.heading.size(), 2);
        EXPECT_EQ(f.pdf.heading[0], QStringLiteral("Calendar for ") + c.period);
        EXPECT_EQ(f.pdf.heading[1], c.choices);
        EXPECT_EQ(lines(f.rows.out).value(0), c.period) << "the status line names the period";
        const QJsonObject period = f.jsonScope[QStringLiteral("period")].toObject();
        // A key that is absent is undefined, not null, and gives empty text here. It therefore
        // does not pass for the "null" a case expects.
        const auto text = [](const QJsonValue& v) {
            return v.isNull() ? QStringLiteral("null") : v.toString();
        };
        EXPECT_EQ(text(period[QStringLiteral("from")]), c.from);
        EXPECT_EQ(text(period[QStringLiteral("through")]), c.through);
        EXPECT_EQ(text(f.jsonScope[QStringLiteral("user")]), c.user);
    }
}

TEST_F(QueryInstallation, TheStartUpPrintTakesTheQueryAsTheListDoes)
{
    // Of the five events in these days, three are of these types.
    const QStringList query{"--days", "7", "--type", "meeting,CALL", "--order", "earliest-first"};
    const QString settings = QDir(s_host->dir()).filePath(QStringLiteral("vantrel.INI"));
    const QString pdf = QDir(s_host->dir()).filePath(QStringLiteral("morning.pdf"));
    // Switches automatic printing on for the start-up run. The file is needed for this test alone.
    s_host->writeFile(QStringLiteral("vantrel.INI"), "[System]\r\nAutoPrint=TRUE\r\n");
    const ProgramRun printed = vantrel(
        QStringList{QStringLiteral("--startup-print"), QStringLiteral("--pdf"), pdf} + query,
        s_host->dir());
    const ProgramRun listed = vantrel(QStringList{QStringLiteral("--list")} + query, s_host->dir());
    // Removed before the first ASSERT, which may leave the test early; the setting would otherwise
    // stay behind for later tests in the same installation.
    QFile::remove(settings);
    ASSERT_EQ(printed.status, 0) << printed.err.toStdString();
    EXPECT_TRUE(printed.err.startsWith(QStringLiteral("vantrel: printed 3 events on 1 page")))
        << printed.err.toStdString();
    const Printout p = printout(pdf);
    EXPECT_EQ(p.events, rowEvents(listed.out));
    // The count keeps two empty lists from passing as agreement.
    EXPECT_EQ(p.events.size(), 3);
    ASSERT_EQ(p.heading.size(), 2);
    EXPECT_EQ(p.heading[1], QStringLiteral("2 Databases printed. For All users. Types meeting, "
                                           "CALL. Earliest first."));
}

struct RefusedCase {
    const char* name;
    QStringList arguments;
    QString message; // the first line of stderr after "vantrel: "
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

// The base class still builds its installation for the suite, but each test here runs in an empty
// folder of its own.
class RefusedQueryTest : public QueryInstallation,
                         public ::testing::WithParamInterface<RefusedCase> {};

// Without a display, and with a home that has no installation: nothing may be opened before
// the command line is checked.
TEST_P(RefusedQueryTest, EndsWithStatusTwoAndTheUsageBeforeAnythingOpens)
{
    QTemporaryDir nowhere;
    const ProgramRun r = vantrel(GetParam().arguments, nowhere.path());
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_EQ(r.err.section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("vantrel: ") + GetParam().message);
    // The newline in front requires the usage to start on a line of its own, after the message.
    EXPECT_TRUE(r.err.contains(QStringLiteral("\nUsage: vantrel"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(QDir(nowhere.path()).isEmpty()) << "nothing written";
}

// The middle form is the pattern in kShortDate, written out a second time here.
const QString kDates = QStringLiteral("YYYY-MM-DD, M/d/yy, today, tomorrow or yesterday");

// Fixed dates will do here, because these lines are refused whatever today is: 2027-02-30 does not
// exist, and 13/45/27 has neither a valid month nor a valid day. ToBeforeFrom mixes the two
// notations, and the message gives both dates in the short one, 2027-03-02 as 3/2/27. An option at
// the end of the line without a value and one written as "--match=" are refused with the same
// wording. --user may be repeated, but every occurrence needs a value.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedQueryTest,
    ::testing::Values(
        RefusedCase{"NoSuchDay",
                    {"--list", "--from", "2027-02-30"},
                    "--from takes a date (" + kDates + "), not \"2027-02-30\""},
        RefusedCase{"NotADate",
                    {"--pdf", "f.pdf", "--date", "someday"},
                    "--date takes a date (" + kDates + "), not \"someday\""},
        RefusedCase{"ShortDateOutOfRange",
                    {"--list", "--to", "13/45/27"},
                    "--to takes a date (" + kDates + "), not \"13/45/27\""},
        RefusedCase{"ToBeforeFrom",
                    {"--list", "--from", "2027-03-02", "--to", "3/1/27"},
                    "--to 3/1/27 is before --from 3/2/27"},
        RefusedCase{"DaysAndTo",
                    {"--list", "--days", "3", "--to", "tomorrow"},
                    "--days and --to cannot be used together"},
        RefusedCase{"DaysAndDate",
                    {"--print", "--date", "today", "--days", "3"},
                    "--days and --date cannot be used together"},
        RefusedCase{"FromAndDate",
                    {"--list", "--from", "today", "--date", "today"},
                    "--from and --date cannot be used together"},
        RefusedCase{"PreviousDatesAndFrom",
                    {"--list", "--all-previous", "--from", "today"},
                    "--all-previous and --from cannot be used together"},
        RefusedCase{"DateGivenTwice",
                    {"--list", "--date", "today", "--date", "tomorrow"},
                    "--date is given more than once"},
        RefusedCase{"BadOrder",
                    {"--list", "--order", "newest"},
                    "--order takes latest-first or earliest-first, not \"newest\""},
        RefusedCase{"OrderWithoutItsValue", {"--list", "--order"}, "--order needs a value (ORDER)"},
        RefusedCase{"EmptyType",
                    {"--list", "--type", "CALL,,MEETING"},
                    "--type takes types separated by commas, not \"CALL,,MEETING\""},
        RefusedCase{"EmptyMatch", {"--list", "--match="}, "--match needs a value (TEXT)"},
        RefusedCase{"MatchTwice",
                    {"--list", "--match", "a", "--match", "b"},
                    "--match is given more than once"},
        RefusedCase{"UserWithoutItsValue",
                    {"--list", "--user", "ABC", "--user="},
                    "--user needs a value (WHO)"},
        RefusedCase{"QueryForTheWindow",
                    {"--date", "today"},
                    "--date applies only to --list, --pdf, --startup-print or --print; the "
                    "window takes its choices from the settings file"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(QueryInstallation, AnUnknownUserAmongSeveralIsNamed)
{
    const ProgramRun r =
        vantrel({"--list", "--user", "ABC", "--user", "ZZZ", "--user", "DEF"}, s_host->dir());
    // Status 1 rather than 2: the command line is well formed, and the user turns out to be
    // unknown only against the list in USERDB.DB, which the message quotes. Of the three users
    // given, just the unknown one is named.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              QStringLiteral("vantrel: unknown user \"ZZZ\" (USERDB.DB lists ABC, DEF, GHI)\n"));
    EXPECT_TRUE(r.out.isEmpty());
}

// The sample installation: many events a day, ties in time, events without a time.
class SampleAgreementTest : public ::testing::TestWithParam<QStringList> {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QProcess host;
        // A separate program writes the installation into the temporary folder, with 600 events
        // asked for.
        host.start(QStringLiteral(VANTREL_SAMPLE_HOST),
                   {s_dir->path(), QStringLiteral("--events"), QStringLiteral("600")});
        host.waitForFinished(60000);
        ASSERT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QTemporaryDir* s_dir;
};

QTemporaryDir* SampleAgreementTest::s_dir = nullptr;

TEST_P(SampleAgreementTest, EveryFormatNamesTheSameEventsInTheSameOrder)
{
    const Formats f = everyFormat(GetParam(), s_dir->path());
    ASSERT_EQ(f.rows.status, 0) << f.rows.err.toStdString();
    // More than two lines means the period line and at least two events, without which the
    // comparison of order would prove little.
    EXPECT_GT(lines(f.rows.out).size(), 2) << "the sample has events for this line";
    expectAgreement(f);
}

TEST_P(SampleAgreementTest, EarliestFirstIsLatestFirstReadBackwards)
{
    QStringList selection = GetParam();
    // Drops the option together with its value, two entries, so that each run below carries a
    // single --order. The first and last of the selections bring one along.
    if (const qsizetype order = selection.indexOf(QStringLiteral("--order")); order >= 0)
        selection.remove(order, 2);
    const ProgramRun latest = vantrel(QStringList{QStringLiteral("--list")} + selection +
                                          QStringList{"--order", "latest-first"},
                                      s_dir->path());
    const ProgramRun earliest = vantrel(QStringList{QStringLiteral("--list")} + selection +
                                            QStringList{"--order", "earliest-first"},
                                        s_dir->path());
    ASSERT_EQ(latest.status, 0) << latest.err.toStdString();
    ASSERT_EQ(earliest.status, 0) << earliest.err.toStdString();
    QStringList backwards = lines(latest.out).mid(1);
    // Whole rows are compared, not keys, so events that tie in time, or have none, must also swap
    // places exactly. That holds only if the program's order leaves no tie undecided.
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(lines(earliest.out).mid(1), backwards);
    // The period line names the same days in either order, so it must not change.
    EXPECT_EQ(lines(earliest.out).value(0), lines(latest.out).value(0));
}

// These selections name no expected events; they vary the period, users, types, text and order so
// that the formats are compared on larger lists. Each must select at least two events from the
// sample, or the size check above fails.
INSTANTIATE_TEST_SUITE_P(Lines, SampleAgreementTest,
                         ::testing::Values(QStringList{"--days", "21", "--order", "earliest-first"},
                                           QStringList{"--from", "yesterday", "--to", iso(20)},
                                           QStringList{"--date", "tomorrow"},
                                           QStringList{"--days", "30", "--user", "ABC", "--user",
                                                       "DEF"},
                                           QStringList{"--days", "30", "--type", "CALL,MEETING"},
                                           QStringList{"--days", "30", "--match", "o'brien"},
                                           QStringList{"--to", iso(30), "--all-previous", "--match",
                                                       "the", "--order", "earliest-first"}));

} // namespace
