// The agenda's data formats on events made by hand: what a NULL, an escaped character, an
// event without a time or a length and a long line become in TSV, JSON and iCalendar.

#include "agenda/AgendaText.h"
#include "agenda/ICalendar.h"
#include "paradox/CellText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// A timed event: 09:30 plus 90 minutes gives the 11:00 end that the tests expect. Its summary
// holds a tab, quotes, a line break and one backslash, which TSV, JSON and iCalendar each treat in
// their own way.
AgendaEvent meeting()
{
    AgendaEvent e;
    e.database = "Main";
    e.who = "ABC";
    e.date = QDate(2026, 12, 21);
    e.start = QTime(9, 30);
    e.duration = 90;
    e.type = "MEETING";
    e.lastName = "O'Brien";
    e.summary = "Plan\tthe \"year\"\nwith C:\\data";
    e.key = "R1/2026-12-21T09:30:00/ABC";
    return e;
}

// A to-do with no time, no length, no user and no contact fields.
AgendaEvent todo()
{
    AgendaEvent e;
    // Static, so the text outlives the returned event even if that holds just a view of it. The
    // comma and semicolon need iCalendar escapes, and the 60 é take 120 bytes, which forces the
    // SUMMARY line to fold.
    static const std::string summary =
        (QStringLiteral("Café Lumière, renew; ") + QString(60, u'é')).toStdString();
    e.database = "Clients";
    e.date = QDate(2026, 12, 22);
    e.type = "TO-DO";
    e.summary = summary;
    e.key = "R2/2026-12-22/";
    return e;
}

// Splits on raw newlines and tabs, so one left unescaped in a text shifts the cells; that is why
// the tests compare a filled line's cell count with the header's. The line must exist.
QStringList cells(const QByteArray& tsv, int line)
{
    return QString::fromUtf8(tsv).split(QLatin1Char('\n'))[line].split(QLatin1Char('\t'));
}

TEST(AgendaTsv, EscapesTabsNewlinesAndBackslashesAndLeavesNullEmpty)
{
    const QByteArray tsv = agendaTsv({meeting(), todo()});
    EXPECT_EQ(QString::fromUtf8(tsv).count(QLatin1Char('\n')), 3) << "header and two events";
    const QStringList header = cells(tsv, 0);
    const QStringList m = cells(tsv, 1);
    ASSERT_EQ(m.size(), header.size());
    const auto at = [&](const QStringList& row, const char* name) {
        return row[header.indexOf(QLatin1String(name))];
    };
    EXPECT_EQ(at(m, "summary"), QStringLiteral("Plan\\tthe \"year\"\\nwith C:\\\\data"));
    EXPECT_EQ(at(m, "start"), QStringLiteral("09:30:00"));
    EXPECT_EQ(at(m, "end"), QStringLiteral("2026-12-21T11:00:00")) << "a date and time";
    EXPECT_EQ(at(m, "duration_min"), QStringLiteral("90"));
    // Without a start there is no end to compute either. Qt treats a null and an empty QString as
    // equal, so QString() matches an empty cell.
    const QStringList t = cells(tsv, 2);
    for (const char* empty : {"who", "start", "end", "duration_min", "company", "phone1"})
        EXPECT_EQ(at(t, empty), QString()) << empty;
    EXPECT_EQ(at(t, "date"), QStringLiteral("2026-12-22"));
}

// Texts that grow most when escaped, in every text cell of a line at once: each cell is the
// listing's escape of its text, and the line keeps its tabs and its one newline.
TEST(AgendaTsv, TextsEscapedAtTheirWidestStayInTheirCells)
{
    for (const std::string& text :
         {std::string(300, '\x01'), std::string(100, '\t') + std::string(100, '\\'),
          std::string("plain ascii, then \xc2\x85\xc2\x9b[2J and caf\xc3\xa9\x7f\n")}) {
        AgendaEvent e = meeting();
        // One text goes into fifteen fields, while the start and duration remain meeting()'s, so
        // the end and duration cells checked below show whether the wide texts disturbed their
        // neighbours.
        for (AgendaEvent::Text* t :
             {&e.database, &e.who, &e.type, &e.company, &e.firstName, &e.lastName, &e.address,
              &e.city, &e.state, &e.zip, &e.phone1, &e.phone2, &e.fax, &e.where, &e.summary})
            *t = text;
        e.key = text;
        const QByteArray tsv = agendaTsv({e, todo()});
        EXPECT_EQ(tsv.count('\n'), 3);
        const QStringList header = cells(tsv, 0);
        const QStringList line = cells(tsv, 1);
        ASSERT_EQ(line.size(), header.size());
        // The expected cell comes from pdx::appendCell, so the test holds the TSV to the listing's
        // escape without spelling that escape out.
        std::string escaped;
        pdx::appendCell(escaped, text);
        for (const char* name :
             {"database", "who", "type", "company", "first_name", "last_name", "address", "city",
              "state", "zip", "phone1", "phone2", "fax", "where", "summary", "key"})
            EXPECT_EQ(line[header.indexOf(QLatin1String(name))], QString::fromStdString(escaped))
                << name;
        EXPECT_EQ(line[header.indexOf(QLatin1String("end"))],
                  QStringLiteral("2026-12-21T11:00:00"));
        EXPECT_EQ(line[header.indexOf(QLatin1String("duration_min"))], QStringLiteral("90"));
    }
}

TEST(AgendaJson, GivesNullForNullAndIsoDurations)
{
    AgendaScope scope;
    scope.through = QDate(2026, 12, 31);
    scope.databases = {QStringLiteral("Clients"), QStringLiteral("Main")};
    const QJsonDocument doc = QJsonDocument::fromJson(agendaJson(scope, {meeting(), todo()}));
    // isNull() is false for an absent key, since QJsonValue calls that undefined; these checks
    // thus require the key to be written with an explicit null.
    EXPECT_TRUE(doc[QStringLiteral("period")][QStringLiteral("from")].isNull())
        << "the previous dates included";
    EXPECT_EQ(doc[QStringLiteral("period")][QStringLiteral("through")],
              QStringLiteral("2026-12-31"));
    EXPECT_TRUE(doc[QStringLiteral("user")].isNull()) << "all users";
    const QJsonArray events = doc[QStringLiteral("events")].toArray();
    ASSERT_EQ(events.size(), 2);
    // 90 minutes are one hour and 30 left over, hence PT1H30M.
    EXPECT_EQ(events[0][QStringLiteral("duration")], QStringLiteral("PT1H30M"));
    EXPECT_EQ(events[0][QStringLiteral("summary")], QString::fromUtf8(*meeting().summary));
    EXPECT_TRUE(events[1][QStringLiteral("start")].isNull());
    EXPECT_TRUE(events[1][QStringLiteral("duration")].isNull());
    EXPECT_TRUE(events[1][QStringLiteral("who")].isNull());
}

// Texts that grow most when escaped, in every text field at once: each reads back whole, and
// nothing of one spills into the next.
TEST(AgendaJson, TextsEscapedAtTheirWidestReadBack)
{
    const struct {
        const char* name;
        std::string text;
    } widest[] = {
        {"C0 controls", std::string(300, '\x01')},
        {"C1 controls",
         [] {
             std::string t;
             for (int i = 0; i < 150; ++i)
                 t += "\xc2\x85";
             return t;
         }()},
        {"quotes and backslashes", std::string(150, '"') + std::string(150, '\\')},
        {"mixed", "\x7f\"\xc2\x9b[2J\n\r\t\\ plain " + std::string(40, '\x1f')},
    };
    for (const auto& c : widest) {
        AgendaEvent e = meeting();
        for (AgendaEvent::Text* t :
             {&e.database, &e.who, &e.type, &e.company, &e.firstName, &e.lastName, &e.address,
              &e.city, &e.state, &e.zip, &e.phone1, &e.phone2, &e.fax, &e.where, &e.summary})
            *t = c.text;
        e.key = c.text;
        QJsonParseError error{};
        // The filled event goes in twice with the plain to-do between the copies, so text running
        // over would show in the to-do's summary or in the second copy.
        const QJsonDocument doc =
            QJsonDocument::fromJson(agendaJson(AgendaScope{}, {e, todo(), e}), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << c.name;
        const QJsonArray events = doc[QStringLiteral("events")].toArray();
        ASSERT_EQ(events.size(), 3) << c.name;
        for (const qsizetype k : {0, 2}) {
            const QJsonObject event = events[k].toObject();
            for (const char* field :
                 {"database", "who", "type", "company", "first_name", "last_name", "address",
                  "city", "state", "zip", "phone1", "phone2", "fax", "where", "summary", "key"})
                EXPECT_EQ(event[QLatin1String(field)], QString::fromStdString(c.text))
                    << c.name << ", " << field;
            EXPECT_EQ(event[QStringLiteral("end")], QStringLiteral("2026-12-21T11:00:00"))
                << c.name;
        }
        EXPECT_EQ(events[1][QStringLiteral("summary")], QString::fromUtf8(*todo().summary));
    }
}

// Short texts of every length up to past two words, plain or with an escaped byte last, no two
// fields of an event alike: every cell and every JSON value reads back as its own text.
TEST(AgendaFormats, ShortTextsOfEveryLengthReadBack)
{
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    // names, fields and texts run in the same order and are joined by the index k, so a column
    // added to one belongs at the same place in the others.
    const char* const names[] = {"database",  "who",     "type", "company", "first_name",
                                 "last_name", "address", "city", "state",   "zip",
                                 "phone1",    "phone2",  "fax",  "where",   "summary"};
    for (const char last : {'x', '"', '\\', '\t'}) {
        for (std::size_t length = 0; length <= 20; ++length) {
            AgendaEvent e = meeting();
            AgendaEvent::Text* const fields[] = {&e.database,  &e.who,      &e.type,    &e.company,
                                                 &e.firstName, &e.lastName, &e.address, &e.city,
                                                 &e.state,     &e.zip,      &e.phone1,  &e.phone2,
                                                 &e.fax,       &e.where,    &e.summary};
            std::vector<std::string> texts;
            for (std::size_t k = 0; k < std::size(fields); ++k) {
                // Fifteen fields get fifteen different lengths, since k stays below 21: with
                // length 10, field 0 gets 10 bytes, field 10 gets 20 and field 11 gets 0. Over the
                // outer loop each field takes each length from 0 to 20. The furthest cut, 20
                // letters from offset 14, ends at 34 of the 36 letters, so substr shortens none.
                const std::size_t n = (length + k) % 21;
                std::string t = letters.substr(k, n);
                if (n > 0)
                    t.back() = last;
                texts.push_back(std::move(t));
            }
            // A second pass, after texts has stopped growing: reallocation moves the strings, and
            // the bytes of short ones move with them, so a view taken in the first pass could
            // dangle.
            for (std::size_t k = 0; k < std::size(fields); ++k)
                *fields[k] = texts[k];
            e.key = texts[length % texts.size()];

            const QByteArray tsv = agendaTsv({e, todo()});
            const QStringList header = cells(tsv, 0);
            const QStringList line = cells(tsv, 1);
            ASSERT_EQ(line.size(), header.size()) << length << last;
            const QByteArray json = agendaJson(AgendaScope{}, {e, todo()});
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << length << last;
            const QJsonObject event = doc[QStringLiteral("events")].toArray()[0].toObject();
            for (std::size_t k = 0; k < std::size(names); ++k) {
                std::string escaped;
                pdx::appendCell(escaped, texts[k]);
                EXPECT_EQ(line[header.indexOf(QLatin1String(names[k]))],
                          QString::fromStdString(escaped))
                    << names[k] << ", length " << length << ", last " << int(last);
                // At length 0 this asks for an empty JSON string; null, which an unset field
                // gives, would not compare equal.
                EXPECT_EQ(event[QLatin1String(names[k])], QString::fromStdString(texts[k]))
                    << names[k] << ", length " << length << ", last " << int(last);
            }
            EXPECT_EQ(event[QStringLiteral("key")], QString::fromStdString(std::string(e.key)));
            EXPECT_EQ(event[QStringLiteral("end")], QStringLiteral("2026-12-21T11:00:00"));
        }
    }
}

// Floating means a local time with neither a trailing Z nor a TZID. The to-do has no start, so it
// becomes an all-day event with a DATE value and no DTEND. The stamp is passed in as a fixed UTC
// time, which makes DTSTAMP predictable.
TEST(AgendaICalendar, FloatingTimesAllDayEventsEscapingAndFoldedLines)
{
    AgendaScope scope;
    scope.installation = QStringLiteral("host tables");
    const QString ics = QString::fromUtf8(agendaICalendar(
        scope, {meeting(), todo()}, QDateTime(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC)));
    EXPECT_TRUE(ics.startsWith(QStringLiteral("BEGIN:VCALENDAR\r\n")));
    EXPECT_TRUE(ics.contains(QStringLiteral("\r\nDTSTART:20261221T093000\r\n"))) << "floating";
    EXPECT_TRUE(ics.contains(QStringLiteral("\r\nDTEND:20261221T110000\r\n")));
    EXPECT_TRUE(ics.contains(QStringLiteral("\r\nDTSTART;VALUE=DATE:20261222\r\n")));
    EXPECT_EQ(ics.count(QStringLiteral("DTEND")), 1) << "the to-do has no length";
    EXPECT_TRUE(ics.contains(QStringLiteral("\r\nDTSTAMP:20261218T080000Z\r\n")));
    EXPECT_TRUE(ics.contains(QStringLiteral("SUMMARY:Plan\tthe \"year\" with C:\\\\data")))
        << "a title is one line: " << ics.toStdString();
    EXPECT_TRUE(ics.contains(QStringLiteral("CATEGORIES:TO-DO")));
    EXPECT_FALSE(ics.contains(QStringLiteral("TZID")));
    // RFC 5545: lines of at most 75 octets, continued after CRLF and a blank, never inside a
    // UTF-8 character.
    const QByteArray bytes = ics.toUtf8();
    for (const QByteArray& line : bytes.split('\n')) {
        EXPECT_LE(line.size(), 76) << line.toStdString(); // 75 and the CR
        if (line.startsWith(' ') && line.size() > 1) {
            // The top bits 10 mark a UTF-8 continuation byte: é is C3 A9, and A9 & C0 gives 80
            // where C3 & C0 gives C0, so a folded line must not go on with the A9.
            EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80) << "a split character";
        }
    }
    // Undoing the folds joins the physical lines again; the long summary spans more than one and
    // could not be found in one piece otherwise.
    QString unfolded = ics;
    unfolded.replace(QStringLiteral("\r\n "), QString());
    EXPECT_TRUE(
        unfolded.contains(QStringLiteral("SUMMARY:Café Lumière\\, renew\\; ") + QString(60, u'é')));
    // The same event of the same installation: the same UID.
    EXPECT_EQ(ics.count(QStringLiteral("UID:R1/2026-12-21T09:30:00/ABC@")), 1);
    // The second call leaves out the to-do and the stamp, so equal UIDs show that neither goes
    // into it. section() takes what follows the first UID: and cuts it at the CR.
    const QString again = QString::fromUtf8(agendaICalendar(scope, {meeting()}));
    EXPECT_EQ(again.section(QStringLiteral("UID:"), 1, 1).section(QLatin1Char('\r'), 0, 0),
              ics.section(QStringLiteral("UID:"), 1, 1).section(QLatin1Char('\r'), 0, 0));
}

// A folded line never parts an escape from its letter nor a UTF-8 character, wherever the 75
// octets end: commas, semicolons and backslashes at every offset, and two-byte characters.
TEST(AgendaICalendar, FoldingKeepsEscapesAndCharactersWhole)
{
    AgendaScope scope;
    for (const std::string& unit :
         {std::string(","), std::string("a;"), std::string("\\\\b"), std::string("\xc3\xa9,")}) {
        // Each extra x shifts the place in the repeated unit where the 75 octets run out, so the
        // fold meets an escape or a character at different points.
        for (std::size_t lead = 0; lead < 4; ++lead) {
            const std::string summary = std::string(lead, 'x') + [&] {
                std::string s;
                while (s.size() < 300)
                    s += unit;
                return s;
            }();
            AgendaEvent e;
            e.date = QDate(2026, 12, 21);
            e.summary = summary;
            e.key = "k";
            const QByteArray ics = agendaICalendar(scope, {e});
            for (const QByteArray& line : ics.split('\n')) {
                ASSERT_LE(line.size(), 76) << line.toStdString();
                qsizetype backslashes = 0;
                // Starts at size - 2 to pass over the CR. Two backslashes at the end are one
                // escaped backslash, while an odd run, say three, leaves a last one whose partner
                // went to the next line. The empty piece after the final newline starts at -2 and
                // skips the loop.
                for (qsizetype i = line.size() - 2; i >= 0 && line[i] == '\\'; --i)
                    ++backslashes;
                EXPECT_EQ(backslashes % 2, 0) << "an escape split: " << line.toStdString();
                if (line.startsWith(' ') && line.size() > 1) {
                    EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80)
                        << line.toStdString();
                }
            }
            QByteArray unfolded = ics;
            unfolded.replace("\r\n ", "");
            std::string escaped;
            for (const char c : summary) {
                if (c == ',' || c == ';' || c == '\\')
                    escaped += '\\';
                escaped += c;
            }
            EXPECT_TRUE(
                unfolded.contains("\r\nSUMMARY:" + QByteArray::fromStdString(escaped) + "\r\n"))
                << unit << ' ' << lead;
        }
    }
}

// Each byte that a TEXT value escapes, turns or leaves out, found wherever it stands in a
// title: at every offset from its start, among plain bytes before and after.
TEST(AgendaICalendar, EveryByteThatNeedsMoreFoundAtEveryOffset)
{
    // Raw bytes and what the SUMMARY must hold for them. CRLF gives one blank, not two. U+0085 and
    // U+00A0 share the lead byte C2 and differ in the second: the first is a C1 control and is
    // dropped, the other is a no-break space and stays.
    const std::pair<std::string, std::string> cases[] = {
        {",", "\\,"},
        {";", "\\;"},
        {"\\", "\\\\"},
        {"\n", " "},
        {"\r\n", " "},
        {"\t", "\t"},
        {"\x01", ""},
        {"\x1f", ""},
        {"\x7f", ""},
        {"\xc2\x85", ""},
        {"\xc2\xa0", "\xc2\xa0"},
        {"\xc3\xa9", "\xc3\xa9"},
    };
    AgendaScope scope;
    for (const auto& [raw, written] : cases) {
        // The longest line here is 8 bytes of SUMMARY:, 39 of lead, 2 for the case and 20 after,
        // 69 in all, so it stays under 75 and folding has no part in the result.
        for (std::size_t before = 0; before < 40; ++before) {
            const std::string summary = std::string(before, 'a') + raw + std::string(20, 'b');
            AgendaEvent e;
            e.date = QDate(2026, 12, 21);
            e.summary = summary;
            e.key = "k";
            QByteArray ics = agendaICalendar(scope, {e});
            ics.replace("\r\n ", "");
            const std::string line =
                "\r\nSUMMARY:" + std::string(before, 'a') + written + std::string(20, 'b') + "\r\n";
            EXPECT_TRUE(ics.contains(QByteArray::fromStdString(line)))
                << QByteArray::fromStdString(raw).toHex().toStdString() << " after " << before;
        }
    }
}

// The description is one TEXT value made of many texts: a CR that ends one text and the LF that
// starts the next line are one line break; controls and C1 controls are left out wherever they
// stand; bytes that are not UTF-8 stay with the character before them unless nothing else fits.
TEST(AgendaICalendar, DescriptionsJoinedEscapedAndFoldedAcrossTheirTexts)
{
    // In the memo this gives an x, then an escaped semicolon with 80 bytes that count as part of
    // its character. After the 37 octets before it they do not fit, so the fold comes ahead of the
    // escape; the next line holds a blank, the two-byte escape and 72 of the bytes, 75 octets, and
    // has to be cut there, leaving 8 and the y.
    static const std::string stray = "x;" + std::string(80, '\x80') + "y";
    // Each unit is 6 octets once escaped. The first line has 54 octets of other text plus 3 units,
    // 72, and a further four-byte character would make 76. A continuation line takes its blank and
    // 12 units, 73 octets, so the 30 units fall as 3, 12, 12 and 3.
    static const std::string wide = [] {
        std::string s;
        for (int i = 0; i < 30; ++i)
            s += "\xf0\x9f\x93\x85;"; // a four-byte character and an escape
        return s;
    }();
    struct Case {
        const char* name;
        // A plain function pointer, which a lambda converts to only if it captures nothing; stray
        // and wide have to be static for that.
        void (*set)(AgendaEvent&);
        std::string description; // the whole content line, folded, without its CRLF
    };
    const Case cases[] = {
        {"a CR ending the company and the line break after it",
         [](AgendaEvent& e) {
             e.firstName = "Ann";
             e.company = "Acme\r";
             // The company's CR and the line break after it make one \n; the zip's CR makes the
             // second with its own line break, which leaves an empty line.
             e.zip = "\r";
         },
         "DESCRIPTION:Ann\\, Acme\\n\\nDatabase/Who: Main/ABC"},
        {"a CR ending the user and the memo's line break",
         [](AgendaEvent& e) {
             e.who = "ABC\r";
             // The user's CR merges with the break before the memo. Inside the memo a CRLF, a lone
             // CR and a lone LF each count as one break, and the closing CR still gives one.
             e.memo = "first\r\nsecond\rthird\nfourth\r";
         },
         "DESCRIPTION:Database/Who: Main/ABC\\nfirst\\nsecond\\nthird\\nfourth\\n"},
        {"empty phones, a tab, controls and C1 controls left out",
         [](AgendaEvent& e) {
             e.phone1 = "";
             // Split into two literals because a hex escape takes in all the hex digits that
             // follow: \x011 would be read as one escape. The memo is split before b and c for the
             // same reason.
             e.fax = "555\x01"
                     "1\x7f";
             e.memo = "a\xc2\x85"
                      "b\xc2\xa0"
                      "c\td\xc2";
         },
         "DESCRIPTION:Phone1:   Fax1: 5551\\nDatabase/Who: Main/ABC\\nab\xc2\xa0"
         "c\td\xc2"},
        {"a run of bytes that are not UTF-8, longer than a line",
         [](AgendaEvent& e) { e.memo = stray; },
         "DESCRIPTION:Database/Who: Main/ABC\\nx\r\n \\;" + std::string(72, '\x80') + "\r\n " +
             std::string(8, '\x80') + "y"},
        {"four-byte characters and escapes at every fold",
         [](AgendaEvent& e) {
             e.lastName = "Lee";
             e.address = "1, Main St";
             e.memo = wide;
         },
         "DESCRIPTION:Lee\\n1\\, Main St\\nDatabase/Who: "
         "Main/ABC\\n\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\r\n "
         "\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;"
         "\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;"
         "\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\r\n "
         "\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;"
         "\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;"
         "\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\r\n "
         "\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;\xf0\x9f\x93\x85\\;"},
    };
    AgendaScope scope;
    for (const Case& c : cases) {
        AgendaEvent e;
        e.date = QDate(2026, 12, 21);
        e.database = "Main";
        e.who = "ABC";
        e.key = "k";
        c.set(e);
        const QByteArray ics = agendaICalendar(scope, {e});
        // The 2 steps over the CRLF. If nothing is found, -1 + 2 gives 1, which the ASSERT_GT
        // catches.
        const qsizetype from = ics.indexOf("\r\nDESCRIPTION:") + 2;
        // Taken up to END:VEVENT, so the description must be the event's last property.
        const qsizetype to = ics.indexOf("\r\nEND:VEVENT");
        ASSERT_GT(from, 1) << c.name;
        EXPECT_EQ(ics.mid(from, to - from).toStdString(), c.description) << c.name;
    }
}

// The key: the host's creation stamp where there is one, else the contact, date, time and user;
// "#n" only for a key that came before, also after thousands of others.
TEST(AgendaKeys, StampElseWhenAndWhoNumberedOnlyWhenRepeated)
{
    // One object for the whole test: it remembers the keys it has given, so the expected numbers
    // depend on the order of the calls.
    AgendaKeys keys;
    const QDate day(2026, 12, 21);
    const AgendaStamp stamp{QDate(2026, 11, 3), QTime(14, 22, 5), "ABC"};
    const AgendaStamp dateOnly{QDate(2026, 11, 3), std::nullopt, ""};
    struct Case {
        std::string_view recno;
        AgendaStamp stamp;
        std::optional<QDate> date;
        std::optional<QTime> start;
        std::string_view who;
        std::string key;
    };
    // With a creation date in the stamp, the event's own date, time and user do not count; without
    // one they make the key. A missing time leaves out the T part as well, and the slash before
    // the user stays even when the user is empty.
    const Case cases[] = {
        {"C1", stamp, day, QTime(9, 30), "DEF", "C1/added/2026-11-03T14:22:05/ABC"},
        // Moved to another day, time and user: the same key, so this one is a repeat.
        {"C1", stamp, day.addDays(3), QTime(16, 0), "XYZ", "C1/added/2026-11-03T14:22:05/ABC#2"},
        {"C2", stamp, day, QTime(9, 30), "DEF", "C2/added/2026-11-03T14:22:05/ABC"},
        {"C1", dateOnly, day, std::nullopt, "", "C1/added/2026-11-03/"},
        {"C1", {}, day, QTime(9, 30), "DEF", "C1/2026-12-21T09:30:00/DEF"},
        {"C1", {}, day, std::nullopt, "", "C1/2026-12-21/"},
        {"C1", {}, day, QTime(9, 30), "DEF", "C1/2026-12-21T09:30:00/DEF#2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys.next(c.recno, c.stamp, c.date, c.start, c.who), c.key) << c.key;
    // Many other keys in between: the repeats are still counted.
    for (int i = 0; i < 5000; ++i) {
        const std::string recno = "R" + std::to_string(i);
        EXPECT_EQ(keys.next(recno, stamp, day, std::nullopt, ""),
                  recno + "/added/2026-11-03T14:22:05/ABC");
    }
    EXPECT_EQ(keys.next("C1", stamp, day, QTime(9, 30), "DEF"),
              "C1/added/2026-11-03T14:22:05/ABC#3");
    EXPECT_EQ(keys.next("R4999", stamp, day, std::nullopt, ""),
              "R4999/added/2026-11-03T14:22:05/ABC#2");
}

// Dates and times as the formats write them, at the edges of their digits: years of fewer and
// more than four digits, none before year 0, seconds without their milliseconds.
TEST(AgendaIso, DatesAndTimesPaddedAtEveryWidth)
{
    // A year beyond four digits is written in full, and a year before 0 becomes 0000 with its
    // month and day kept. An invalid QDate answers 0 for year, month and day, hence all zeros.
    const struct {
        QDate date;
        const char* want;
    } dates[] = {
        {QDate(2026, 12, 9), "2026-12-09"},
        {QDate(1, 1, 1), "0001-01-01"},
        {QDate(987, 10, 31), "0987-10-31"},
        {QDate(9999, 12, 31), "9999-12-31"},
        {QDate(10000, 1, 2), "10000-01-02"},
        {QDate(-44, 3, 15), "0000-03-15"},
        {QDate(), "0000-00-00"},
    };
    // Appended to a string, and written at a cursor with room for kIsoMost bytes.
    const auto written = [](auto write, const auto& value) {
        char text[kIsoMost + 1];
        return std::string(text, write(text, value));
    };
    for (const auto& c : dates) {
        std::string out = "x";
        appendIsoDate(out, c.date);
        EXPECT_EQ(out, std::string("x") + c.want) << c.want;
        EXPECT_EQ(written(writeIsoDate, c.date), c.want);
    }
    // Milliseconds are cut, not rounded: 23:59:59.999 stays in its second. An invalid QTime
    // answers -1 for hour, minute and second, and still has to come out as zeros.
    const struct {
        QTime time;
        const char* want;
    } times[] = {
        {QTime(0, 0), "00:00:00"},
        {QTime(9, 5, 7), "09:05:07"},
        {QTime(23, 59, 59, 999), "23:59:59"},
        {QTime(12, 30, 0, 500), "12:30:00"},
        {QTime(), "00:00:00"},
    };
    for (const auto& c : times) {
        std::string out = "x";
        appendIsoTime(out, c.time);
        EXPECT_EQ(out, std::string("x") + c.want) << c.want;
        EXPECT_EQ(written(writeIsoTime, c.time), c.want);
    }
}

} // namespace
