// The command line checked without an application object: what each accepted line asks for.
// The refused lines are run as the real program in tests/e2e/headless_test.cpp.

#include "headless/CommandLine.h"

#include "platform/DateFormats.h"

#include <gtest/gtest.h>

namespace {

using CommandLine::Format;
using CommandLine::Mode;

// One row of the table: the arguments handed to the parser and the command expected back. The
// defaults are expectations too, because a field a row leaves out is still compared, so the row
// "List" also checks that --list alone sets no days, users, dates or filter. A changed default in
// the parser therefore has to be changed here as well. Rows use designated initialisers, so they
// must name the fields in the order declared here.
struct Accepted {
    const char* name;
    // Without the program's name in front: the empty list stands for a start with no arguments and
    // gives Mode::Window.
    QStringList arguments;
    // The one expectation without a default, so each row states its mode.
    Mode mode;
    Format format = Format::Rows;
    QString pdfFile = {};
    // Empty means that no day count was given, which is different from any number. A range given
    // by dates leaves it empty; "--from tomorrow --days 3" fills both this and from.
    std::optional<int> days = {};
    // Kept as typed and in order, repeats included: "ABC", "def", "abc" stay three entries, unlike
    // types below.
    QStringList users = {};
    // Optional around the list, so that an option not given differs from a list with nothing in
    // it. "Main, Clients" becomes two names, split at the comma and without the blank after it.
    std::optional<QStringList> databases = {};
    bool allPrevious = false;
    // Each end is empty unless the line sets it. --date sets both to the same day, while --to
    // alone leaves from empty: the parser does not fill in today's date itself.
    std::optional<QDate> from = {}, to = {};
    // Commas and repeated options add to one list, and a type that differs only in case from an
    // earlier one is dropped. "CALL, meeting" followed by "To-do,call" gives CALL, meeting, To-do:
    // the first spelling stays.
    QStringList types = {};
    // Taken exactly as given, with no trimming or unquoting, so outer blanks and quotes must come
    // through unchanged.
    QString match = {};
    EventOrder order = EventOrder::LatestFirst;
    // What is passed on to Qt, in the order given and with its values. A value belongs to its
    // option even when it looks like one of the program's own: in "-qwindowtitle --list" the
    // second word is the title, so the mode stays Window.
    QStringList qtArguments = {};
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const Accepted& c, std::ostream* os)
{
    *os << c.name;
}

// Has no state of its own; it only ties the row type to the parameterised test.
class CommandLineTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(CommandLineTest, GivesTheModeAndTheValues)
{
    // Must come before the parse, since a date may be typed in the short format: with M/d/yy,
    // "3/4/27" is 4 March 2027, not 3 April.
    DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
    const auto parsed = CommandLine::parse(GetParam().arguments);
    // Null when the line was accepted. The message after the assertion is only evaluated when it
    // fails, so error is not dereferenced while null, and a failure ends the test before std::get
    // could throw on the wrong alternative.
    const auto* error = std::get_if<CommandLine::UsageError>(&parsed);
    ASSERT_EQ(error, nullptr) << error->message.toStdString();
    // Refers into parsed, which has to live as long as c is used.
    const CommandLine::Command& c = std::get<CommandLine::Command>(parsed);
    const Accepted& want = GetParam();
    EXPECT_EQ(c.mode, want.mode);
    EXPECT_EQ(c.format, want.format);
    EXPECT_EQ(c.pdfFile, want.pdfFile);
    EXPECT_EQ(c.agenda.days, want.days);
    EXPECT_EQ(c.agenda.users, want.users);
    EXPECT_EQ(c.agenda.databases, want.databases);
    EXPECT_EQ(c.agenda.allPrevious, want.allPrevious);
    EXPECT_EQ(c.agenda.from, want.from);
    EXPECT_EQ(c.agenda.to, want.to);
    EXPECT_EQ(c.agenda.types, want.types);
    EXPECT_EQ(c.agenda.match, want.match);
    EXPECT_EQ(c.agenda.order, want.order);
    EXPECT_EQ(c.qtArguments, want.qtArguments);
}

// Taken once at program start, so that rows with day words can state their dates as offsets:
// "tomorrow" is one day on, "yesterday" one day back.
const QDate kToday = QDate::currentDate();

// The lambda at the end turns each row's name into part of the test's name, so names must be
// unique and made of letters, digits or underscores; GoogleTest rejects blanks and dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Accepted{.name = "Nothing", .arguments = {}, .mode = Mode::Window},
        Accepted{.name = "List", .arguments = {"--list"}, .mode = Mode::List},
        Accepted{
            .name = "PdfToStdout", .arguments = {"--pdf", "-"}, .mode = Mode::Pdf, .pdfFile = "-"},
        Accepted{.name = "StartupPrintToPdf",
                 .arguments = {"--pdf", "f.pdf", "--startup-print"},
                 .mode = Mode::StartupPrint,
                 .pdfFile = "f.pdf"},
        Accepted{.name = "EveryAgendaOption",
                 .arguments = {"--list", "--format=ics", "--days", "365", "--user", "abc",
                               "--databases", "Main, Clients", "--all-previous"},
                 .mode = Mode::List,
                 .format = Format::Ics,
                 .days = 365,
                 .users = {"abc"},
                 .databases = QStringList{"Main", "Clients"},
                 .allPrevious = true},
        Accepted{.name = "SingleDashLongOption",
                 .arguments = {"-list", "-days", "1"},
                 .mode = Mode::List,
                 .days = 1},
        Accepted{.name = "FromTo",
                 .arguments = {"--list", "--from", "2027-03-01", "--to", "2027-03-31"},
                 .mode = Mode::List,
                 .from = QDate(2027, 3, 1),
                 .to = QDate(2027, 3, 31)},
        Accepted{.name = "FromAndADayCount",
                 .arguments = {"--pdf", "f.pdf", "--from", "tomorrow", "--days", "3"},
                 .mode = Mode::Pdf,
                 .pdfFile = "f.pdf",
                 .days = 3,
                 .from = kToday.addDays(1)},
        Accepted{.name = "ToAloneStartsToday",
                 .arguments = {"--print", "--to", "2099-12-31", "--all-previous"},
                 .mode = Mode::Print,
                 .allPrevious = true,
                 .to = QDate(2099, 12, 31)},
        Accepted{.name = "ToTheSameDay",
                 .arguments = {"--list", "--from", "today", "--to", "Today"},
                 .mode = Mode::List,
                 .from = kToday,
                 .to = kToday},
        Accepted{.name = "DateIsOneDay",
                 .arguments = {"--list", "--date", "2028-02-29"},
                 .mode = Mode::List,
                 .from = QDate(2028, 2, 29),
                 .to = QDate(2028, 2, 29)},
        Accepted{.name = "DateInTheShortFormat",
                 .arguments = {"--list", "--date", "3/4/27"},
                 .mode = Mode::List,
                 .from = QDate(2027, 3, 4),
                 .to = QDate(2027, 3, 4)},
        Accepted{.name = "DateYesterday",
                 .arguments = {"--startup-print", "--date", "yesterday"},
                 .mode = Mode::StartupPrint,
                 .from = kToday.addDays(-1),
                 .to = kToday.addDays(-1)},
        Accepted{.name = "SeveralUsers",
                 .arguments = {"--list", "--user", "ABC", "--user=def", "--user", "abc"},
                 .mode = Mode::List,
                 .users = {"ABC", "def", "abc"}},
        Accepted{.name = "TypesByCommasAndRepeats",
                 .arguments = {"--list", "--type", "CALL, meeting", "--type", "To-do,call"},
                 .mode = Mode::List,
                 .types = {"CALL", "meeting", "To-do"}},
        Accepted{.name = "MatchKeepsItsBlanksAndQuotes",
                 .arguments = {"--list", "--match", " O'Brien \"Jr\" "},
                 .mode = Mode::List,
                 .match = " O'Brien \"Jr\" "},
        Accepted{.name = "MatchOfAFilterLine",
                 .arguments = {"--pdf", "-", "--match", ") OR (COMPLETED = T"},
                 .mode = Mode::Pdf,
                 .pdfFile = "-",
                 .match = ") OR (COMPLETED = T"},
        Accepted{.name = "EarliestFirst",
                 .arguments = {"--list", "--order", "earliest-first"},
                 .mode = Mode::List,
                 .order = EventOrder::EarliestFirst},
        Accepted{.name = "LatestFirstSaidAloud",
                 .arguments = {"--print", "--order=latest-first"},
                 .mode = Mode::Print,
                 .order = EventOrder::LatestFirst},
        Accepted{.name = "HelpWinsOverAMode", .arguments = {"--list", "-h"}, .mode = Mode::Help},
        Accepted{.name = "Version", .arguments = {"--version"}, .mode = Mode::Version},
        // Qt's own options reach Qt, with their values, whatever the mode.
        Accepted{.name = "QtOptionsForTheWindow",
                 .arguments = {"-style", "fusion", "-platform", "offscreen", "-display", ":1"},
                 .mode = Mode::Window,
                 .qtArguments = {"-style", "fusion", "-platform", "offscreen", "-display", ":1"}},
        Accepted{.name = "QtOptionsWithEqualsAndTwoDashes",
                 .arguments = {"--style=fusion", "-reverse", "--list", "--days", "2"},
                 .mode = Mode::List,
                 .days = 2,
                 .qtArguments = {"--style=fusion", "-reverse"}},
        Accepted{.name = "AQtOptionsValueIsNotOurs",
                 .arguments = {"-qwindowtitle", "--list"},
                 .mode = Mode::Window,
                 .qtArguments = {"-qwindowtitle", "--list"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CommandLineHelp, NamesEveryOptionEnvironmentVariableAndExitStatus)
{
    const QString help = CommandLine::help();
    // Options are searched together with their value's placeholder, and the exit status with its
    // leading blanks, so a change of wording or column layout fails here too. The expectations do
    // not stop the loop, so one run reports each text that is missing.
    for (const char* text : {"--list",
                             "--pdf FILE",
                             "--startup-print",
                             "--days N",
                             "--user WHO",
                             "--databases NAME[,NAME...]",
                             "--all-previous",
                             "--format FORMAT",
                             "--from DATE",
                             "--to DATE",
                             "--date DATE",
                             "--type TYPE[,TYPE...]",
                             "--match TEXT",
                             "--order ORDER",
                             "(default: latest-first)",
                             "VANTREL_HOME",
                             "VANTREL_PASSWORD_FILE",
                             "VANTREL_ALIAS_MELDB",
                             "VANTREL_SHORT_DATE",
                             "VANTREL_LONG_TIME",
                             "(default: rows)",
                             "  3  nothing to print or list",
                             "Examples:"})
        EXPECT_TRUE(help.contains(QLatin1String(text))) << text;
    // Keeps the help readable in a terminal: 90 characters pass, 91 fail, and the message shows
    // the line at fault.
    for (const QString& line : help.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 90) << line.toStdString();
}

} // namespace

namespace {

TEST(CommandLineUsage, IsMadeFromTheOptionTable)
{
    // Every mode on a line with what it reads; options that exclude each other as alternatives.
    const QString usage = CommandLine::usage();
    // The line break at the end of each text pins the end of the line, so an option added there
    // fails the match. The seven blanks in front are the width of "Usage: ", which stands only on
    // the first line. Neighbouring literals without a comma are one text: the agenda options are
    // checked as a single block, with their order and wrapping.
    for (const char* line :
         {"       vantrel --list [--format FORMAT] [AGENDA OPTIONS]\n",
          "       vantrel --pdf FILE [--paper SIZE] [AGENDA OPTIONS]\n",
          "       vantrel --startup-print [--pdf FILE | --printer QUEUE] [--paper SIZE] [AGENDA "
          "OPTIONS]\n",
          "       vantrel --print [--printer QUEUE] [--paper SIZE] [AGENDA OPTIONS]\n",
          "       vantrel --where\n", "       vantrel --help | --version\n",
          "AGENDA OPTIONS: --days N --from DATE --to DATE --date DATE --user WHO\n"
          "                --databases NAME[,NAME...] --all-previous --type TYPE[,TYPE...]\n"
          "                --match TEXT --order ORDER\n"})
        EXPECT_TRUE(usage.contains(QString::fromUtf8(line))) << line << usage.toStdString();
    EXPECT_TRUE(usage.startsWith("Usage: vantrel "));
    // What the usage shows as alternatives the parser refuses together.
    const auto parsed = CommandLine::parse({"--startup-print", "--printer", "Q", "--pdf", "F"});
    const auto* error = std::get_if<CommandLine::UsageError>(&parsed);
    // Stops here if the line was accepted, as error would then be null below.
    ASSERT_NE(error, nullptr);
    // The message names --pdf first although --printer came first in the arguments, so its order
    // does not follow the command line.
    EXPECT_EQ(error->message, "--pdf and --printer cannot be used together");
}

TEST(CommandLineUsage, TheModesWithoutAWindowAreEveryHeadlessMode)
{
    // Compared as a whole, so the order, the commas and the final "and" all count. A further mode
    // without a window changes this text; Window, Help and Version are not in it.
    EXPECT_EQ(CommandLine::modesWithoutAWindow(),
              "--list, --pdf, --startup-print, --print and --where");
}

} // namespace
