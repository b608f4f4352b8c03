// The command line checked without an application object: what each accepted line asks for.
// The refused lines are run as the real program in tests/e2e/headless_test.cpp.

#include "headless/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using CommandLine::Format;
using CommandLine::Mode;

struct Accepted {
    const char* name;
    QStringList arguments;
    Mode mode;
    Format format = Format::Rows;
    QString pdfFile = {};
    std::optional<int> days = {};
    std::optional<QString> user = {};
    std::optional<QStringList> databases = {};
    bool allPrevious = false;
    QStringList qtArguments = {};
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const Accepted& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<Accepted> {};

TEST_P(CommandLineTest, GivesTheModeAndTheValues)
{
    const auto parsed = CommandLine::parse(GetParam().arguments);
    const auto* error = std::get_if<CommandLine::UsageError>(&parsed);
    ASSERT_EQ(error, nullptr) << error->message.toStdString();
    const CommandLine::Command& c = std::get<CommandLine::Command>(parsed);
    const Accepted& want = GetParam();
    EXPECT_EQ(c.mode, want.mode);
    EXPECT_EQ(c.format, want.format);
    EXPECT_EQ(c.pdfFile, want.pdfFile);
    EXPECT_EQ(c.agenda.days, want.days);
    EXPECT_EQ(c.agenda.user, want.user);
    EXPECT_EQ(c.agenda.databases, want.databases);
    EXPECT_EQ(c.agenda.allPrevious, want.allPrevious);
    EXPECT_EQ(c.qtArguments, want.qtArguments);
}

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
                 .user = "abc",
                 .databases = QStringList{"Main", "Clients"},
                 .allPrevious = true},
        Accepted{.name = "SingleDashLongOption",
                 .arguments = {"-list", "-days", "1"},
                 .mode = Mode::List,
                 .days = 1},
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
    for (const char* text :
         {"--list", "--pdf FILE", "--startup-print", "--days N", "--user WHO",
          "--databases NAME[,NAME...]", "--all-previous", "--format FORMAT", "VANTREL_HOME",
          "VANTREL_PASSWORD_FILE", "VANTREL_ALIAS_MELDB", "VANTREL_SHORT_DATE", "VANTREL_LONG_TIME",
          "(default: rows)", "  3  nothing to print or list", "Examples:"})
        EXPECT_TRUE(help.contains(QLatin1String(text))) << text;
    for (const QString& line : help.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 90) << line.toStdString();
}

} // namespace

namespace {

TEST(CommandLineUsage, IsMadeFromTheOptionTable)
{
    // Every mode on a line with what it reads; options that exclude each other as alternatives.
    const QString usage = CommandLine::usage();
    for (const char* line :
         {"       vantrel --list [--format FORMAT] [AGENDA OPTIONS]\n",
          "       vantrel --pdf FILE [--paper SIZE] [AGENDA OPTIONS]\n",
          "       vantrel --startup-print [--pdf FILE | --printer QUEUE] [--paper SIZE] [AGENDA "
          "OPTIONS]\n",
          "       vantrel --print [--printer QUEUE] [--paper SIZE] [AGENDA OPTIONS]\n",
          "       vantrel --where\n", "       vantrel --help | --version\n",
          "AGENDA OPTIONS: --days N --user WHO --databases NAME[,NAME...] --all-previous\n"})
        EXPECT_TRUE(usage.contains(QString::fromUtf8(line))) << line << usage.toStdString();
    EXPECT_TRUE(usage.startsWith("Usage: vantrel "));
    // What the usage shows as alternatives the parser refuses together.
    const auto parsed = CommandLine::parse({"--startup-print", "--printer", "Q", "--pdf", "F"});
    const auto* error = std::get_if<CommandLine::UsageError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->message, "--pdf and --printer cannot be used together");
}

TEST(CommandLineUsage, TheModesWithoutAWindowAreEveryHeadlessMode)
{
    EXPECT_EQ(CommandLine::modesWithoutAWindow(),
              "--list, --pdf, --startup-print, --print and --where");
}

} // namespace
