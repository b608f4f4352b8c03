// vantrel-dump on real tables: the text format, passwords and errors.

#include "paradox_writer/Writer.h"
#include "support/DamagedCorpus.h"
#include "support/EngineTestSupport.h"
#include "version/Version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <sys/wait.h>

namespace {

// Runs vantrel-dump through the shell and checks its exit status, its standard output and its
// stderr. dump() captures the output through a pipe and dumpInto() sends it to a named file or
// device; both collect stderr in a temporary file and return a DumpRun, whose status is -1 when
// popen failed or there was no normal exit. The tables are fixtures, tables written here with
// pdx::TableWriter, or damaged ones whose bytes are written to a temporary directory first.
struct DumpRun {
    int status = -1;
    std::string out;
    std::string err;
};

// args goes to the shell as it stands: one string can hold several arguments, and the caller puts
// the quotes round each path, as fixture() does.
DumpRun dump(const std::string& args)
{
    enginetest::TempDir dir;
    const auto errFile = dir / "stderr";
    // popen's pipe carries standard output alone, so the shell sends stderr to a file, which keeps
    // the two texts apart.
    const std::string command =
        std::string("'") + VANTREL_DUMP + "' " + args + " 2>'" + errFile.string() + "'";
    DumpRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buf[4096];
    // Reads to the end before pclose, so the program never writes into a closed pipe. A short last
    // read adds just its n bytes, zero bytes included.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        run.out.append(buf, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code; WEXITSTATUS has a meaning only after a normal
    // exit.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto err = enginetest::readFile(errFile);
    run.err.assign(err.begin(), err.end());
    return run;
}

// The run's status and stderr with its output sent to `output` (a file or a device).
DumpRun dumpInto(const std::string& args, const std::string& output)
{
    enginetest::TempDir dir;
    const auto errFile = dir / "stderr";
    const std::string command = std::string("'") + VANTREL_DUMP + "' " + args + " >'" + output +
                                "' 2>'" + errFile.string() + "'";
    // out stays empty here; a caller that wants the text reads the file it named in output.
    DumpRun run;
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto err = enginetest::readFile(errFile);
    run.err.assign(err.begin(), err.end());
    return run;
}

std::string fixture(const std::string& rel)
{
    return "'" + (enginetest::fixturesDir() / rel).string() + "'";
}

// expected is compared as a prefix, so it may stop anywhere, as CUSTOMER.DB's does after the
// second record's first name.
struct DumpCase {
    const char* file;
    const char* expected; // the whole output, or its first lines
};

// In the output a null field is \N, a logical value T or F, and a bytes or graphic field two hex
// digits for each byte: 424d are the bytes 0x42 and 0x4d.
const DumpCase kDumps[] = {
    {.file = "pdxdriver-fields/timestamp.db", .expected = "Timestamp\n\\N\n2020-02-01 01:00:01\n"},
    {.file = "pdxdriver-fields/date7.db",
     .expected = "DATE\tTIME\n2018-01-01\t10:00:00\n2018-02-01\t10:30:00\n"
                 "2018-01-02\t09:25:25\n\\N\t10:00:00\n2018-01-01\t\\N\n"},
    {.file = "pdxdriver-fields/logical.db", .expected = "BOOL\nT\nF\nT\nT\n"},
    {.file = "pdxdriver-fields/long.db", .expected = "Id\tLONG\n1\t1\n2\t2\n3\t\\N\n"},
    {.file = "pdxdriver-fields/bcd.db",
     .expected = "A\tB\tC\n1.23\t1\t0.123\n-1.23\t-1\t-0.123\n0.00\t\\N\t0.9999\n"},
    {.file = "pdxdriver-db/DECIMAL.DB",
     .expected = "DECIMAL\n-200\n-20\n-1\n1\n20\n200\n200.36\n1.37\n-1.387\n"},
    {.file = "pdxdriver-fields/memo.db", .expected = "Id\tMEMO\n1\t0123456789001234567890"},
    {.file = "pdxdriver-db/CUSTOMER.DB",
     .expected = "CustNo\tFirstName\tLastName\tEMail\tStreet\tCity\tState/Prov\t"
                 "Zip/Postal Code\tComments\tDateEntered\n1\tLuke\tJustice\t"
                 "luke@fun.com\t4-976 Sugarloaf Hwy\tSanta Cruz\tCA\t94766\t"
                 "Small comment (less 100 symbols)\t1996-02-02\n2\tFrank\t"},
    {.file = "pdxdriver-fields/bytes.db", .expected = "BYTES\n310032003300000000"},
    {.file = "pdxdriver-fields/graphic240.db", .expected = "Id\tGraph\n1\t424d6e4e0000"},
};

TEST(Dump, TextFormat)
{
    VANTREL_REQUIRE_FIXTURES();
    for (const DumpCase& c : kDumps) {
        SCOPED_TRACE(c.file);
        const DumpRun run = dump(fixture(c.file));
        EXPECT_EQ(run.status, 0) << run.err;
        // substr cuts at the output's end when that comes first, so an output that is too short,
        // even an empty one, fails the comparison and does not throw.
        EXPECT_EQ(run.out.substr(0, std::strlen(c.expected)), c.expected);
    }
}

TEST(Dump, EscapesAndMemoText)
{
    VANTREL_REQUIRE_FIXTURES();
    const DumpRun memo = dump(fixture("pdxdriver-fields/memo.db"));
    EXPECT_NE(memo.out.find("\n2\t01234567890\\n\n"), std::string::npos) << memo.out;
    // CUSTOMER.DB's second comment starts with a tab and holds line breaks.
    const DumpRun customer = dump(fixture("pdxdriver-db/CUSTOMER.DB"));
    EXPECT_NE(customer.out.find("\t94766\t\\tThe length of the leader"), std::string::npos);
    // Three raw tabs in a row would be two columns with nothing in them. A null has to show as \N,
    // and a memo's own tabs as \t.
    EXPECT_EQ(customer.out.find("\t\t\t"), std::string::npos);
    std::size_t lines = 0;
    for (char ch : customer.out)
        lines += ch == '\n';
    EXPECT_EQ(lines, 21u); // names + 20 records: no raw line break leaks from a memo
}

// Texts typed on a host: CR LF line ends in a text field and a memo (long enough for the memo
// file), an ESC sequence that would set a terminal's title, other C0 bytes, DEL and cp1252's
// undefined bytes, which decode to C1 controls. Each record stays one line and no control
// character but the separators reaches the output.
TEST(Dump, ControlCharactersInTextsAndMemosAreEscaped)
{
    enginetest::TempDir dir;
    pdx::WriterOptions options;
    options.codePage = 1252;
    pdx::TableWriter writer(
        {{"Name", pdx::FieldType::Alpha, 40}, {"Notes", pdx::FieldType::Memo, 11}}, options);
    // 12 + 13 + 60 + 4 = 89 bytes, far more than the field's 11. The ESC sequence comes last, so
    // the test also sees that the end of a long memo is escaped.
    const std::string memo = "first line\r\nsecond line\r\n" + std::string(60, 'x') + "\x1b[2J";
    writer.addRecord({std::string("Ann\r\nSmith"), memo});
    writer.addRecord({std::string("\x1b]0;title\x07 \x01\x7f \x81\x9d"), std::string("a\rb")});
    writer.addRecord({std::string("plain"), std::string("plain")});
    const auto path = dir / "T.DB";
    writer.write(path.string());
    const DumpRun run = dump("'" + path.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // CR and LF become \r and \n, other control characters \x with two hex digits. Printable text
    // inside a sequence, such as [2J, stays as it is.
    EXPECT_EQ(run.out, "Name\tNotes\n"
                       "Ann\\r\\nSmith\tfirst line\\r\\nsecond line\\r\\n" +
                           std::string(60, 'x') +
                           "\\x1b[2J\n"
                           "\\x1b]0;title\\x07 \\x01\\x7f \\x81\\x9d\ta\\rb\n"
                           "plain\tplain\n");
    // The cast is needed where char is signed: a byte of 0x80 or more would be negative. A C1
    // control in UTF-8, such as 0xC2 0x81, would pass this loop; the exact comparison above rules
    // it out.
    for (const char ch : run.out) {
        const auto c = static_cast<unsigned char>(ch);
        EXPECT_TRUE(c >= 0x20 ? c != 0x7F : ch == '\t' || ch == '\n') << int(c);
    }
}

TEST(Dump, PasswordFile)
{
    VANTREL_REQUIRE_FIXTURES();
    enginetest::TempDir dir;
    const auto passwords = dir / "passwords";
    // The right password stands on the second line, after a wrong one that ends in CR LF: success
    // needs the tool to go on past the first line.
    enginetest::writeFile(passwords, {'n', 'o', '\r', '\n', '1', '2', '3', '\n'});
    const DumpRun run = dump(fixture("pdxdriver-encrypt/encrypted.db") + " --password-file '" +
                             passwords.string() + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Id\tText\n1\tValue 1\n2\tValue 2\n3\tValue 3\n4\tLast one\n");

    enginetest::writeFile(passwords, {'s', 'e', 'c', 'r', 'e', 't', '\n'});
    const DumpRun refused = dump(fixture("pdxdriver-encrypt/encrypted.db") + " --password-file '" +
                                 passwords.string() + "'");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("encrypted.db: the table is password protected"), std::string::npos)
        << refused.err;
    // The message must not repeat a password from the file, as stderr often ends up in logs.
    EXPECT_EQ(refused.err.find("secret"), std::string::npos);
}

// Each case writes a table with one field and one record and compares the whole dump, so it checks
// the field's name as well as the value.
TEST(Dump, TextIsDecodedFromTheTablesCodePage)
{
    // The field is named "Stra\xdf" "e" in the table's code page (Straße in 1252).
    struct Case {
        const char* name;
        int version; // 3: a 3.x table, which stores no code page
        int codePage;
        const char* options;
        const char* text;  // the stored bytes
        const char* shown; // the field name's line and the value's
    };
    // Byte 0xdf in the name tells the pages apart: ß in 1252, ▀ in 437, Я in 1251. So does 0x80, €
    // in 1252 and Ç in 437. --codepage decides for a table that stores no code page and gives way
    // to a stored one.
    const Case cases[] = {
        {.name = "1252",
         .version = 12,
         .codePage = 1252,
         .options = "",
         .text = "Caf\xe9 \x80 \x93x\x94",
         .shown = "Straße\nCafé € “x”"},
        {.name = "undefined 1252 byte as the program shows it, a C1 control, escaped",
         .version = 12,
         .codePage = 1252,
         .options = "",
         .text = "a\x81",
         .shown = "Straße\na\\x81"},
        {.name = "437",
         .version = 12,
         .codePage = 437,
         .options = "",
         .text = "\x80\x81\xe1",
         .shown = "Stra▀e\nÇüß"},
        {.name = "1251",
         .version = 12,
         .codePage = 1251,
         .options = "",
         .text = "\xcf\xf0\xe8",
         .shown = "StraЯe\nПри"},
        {.name = "code page 0 takes 1252",
         .version = 12,
         .codePage = 0,
         .options = "",
         .text = "\x80",
         .shown = "Straße\n€"},
        {.name = "3.x takes 1252",
         .version = 3,
         .codePage = 0,
         .options = "",
         .text = "\x80",
         .shown = "Straße\n€"},
        {.name = "3.x with --codepage",
         .version = 3,
         .codePage = 0,
         .options = "--codepage 437",
         .text = "\x80",
         .shown = "Stra▀e\nÇ"},
        {.name = "a stored code page stands",
         .version = 12,
         .codePage = 1252,
         .options = "--codepage 437",
         .text = "\x80",
         .shown = "Straße\n€"},
        {.name = "raw bytes",
         .version = 12,
         .codePage = 1252,
         .options = "--raw",
         .text = "Caf\xe9 \x80",
         .shown = "Stra\xdf"
                  "e\nCaf\xe9 \x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::TempDir dir;
        pdx::WriterOptions options;
        options.version = c.version;
        options.codePage = c.codePage;
        if (c.version == 3)
            options.blockSizeKiB = 1;
        // The name is split in two literals because a hex escape takes in every hex digit that
        // follows: in one piece, the e would become part of the escape.
        pdx::TableWriter writer({{"Stra\xdf"
                                  "e",
                                  pdx::FieldType::Alpha, 20}},
                                options);
        writer.addRecord({std::string(c.text)});
        const auto path = dir / "T.DB";
        writer.write(path.string());
        const DumpRun run = dump("'" + path.string() + "' " + c.options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string(c.shown) + "\n");
    }
}

TEST(Dump, HelpAndVersionOnStandardOutput)
{
    const DumpRun help = dump("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* part :
         {"usage: vantrel-dump TABLE.DB", "--password-file", "--codepage", "--raw", "Exit status"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    const DumpRun version = dump("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("vantrel-dump ") + VANTREL_VERSION + "\n");
}

TEST(Dump, AnOutputThatCannotTakeTheTextFailsWithOneMessage)
{
    // Linux's /dev/full can be opened but fails each write with ENOSPC, which gives a full disk
    // without filling one.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    enginetest::TempDir dir;
    // One table whose text stays in stdio's buffer until the end, one far past it and past the
    // tool's own chunks of 64 KiB.
    const std::pair<const char*, int> tables[] = {{"SMALL.DB", 3}, {"BIG.DB", 4000}};
    for (const auto& [name, records] : tables) {
        pdx::TableWriter writer(
            {{"Id", pdx::FieldType::Long, 4}, {"Text", pdx::FieldType::Alpha, 60}});
        // A line is the id, a tab, 50 letters and a line feed. With the 8 bytes of the names line,
        // SMALL.DB gives 8 + 3 * 53 = 167 bytes and BIG.DB 8 + 14,890 digits + 4000 * 52 =
        // 222,898, more than three chunks of 65,536.
        for (int i = 0; i < records; ++i)
            writer.addRecord({std::int32_t{i}, std::string(50, static_cast<char>('a' + i % 26))});
        writer.write((dir / name).string());
    }
    struct Case {
        std::string args;
        std::size_t lines; // of the whole text; 0: not counted
    };
    const Case cases[] = {{"'" + (dir / "SMALL.DB").string() + "'", 4},
                          {"'" + (dir / "BIG.DB").string() + "'", 4001},
                          {"--help", 0},
                          {"--version", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const DumpRun full = dumpInto(c.args, "/dev/full");
        EXPECT_EQ(full.status, 1);
        // Equality, not a search: even if more than one write fails for BIG.DB, the message may be
        // printed just once.
        EXPECT_EQ(full.err, "vantrel-dump: cannot write the output: No space left on device\n");

        // Where the text fits, the same run writes all of it, as it does into a pipe.
        const auto file = dir / "out.txt";
        const DumpRun whole = dumpInto(c.args, file.string());
        EXPECT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(whole.err, "");
        const auto bytes = enginetest::readFile(file);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text, dump(c.args).out);
        if (c.lines != 0) {
            EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
                      c.lines);
        }
    }
}

TEST(Dump, ImpossibleDatesAndTimesAreMarked)
{
    VANTREL_REQUIRE_FIXTURES();
    struct Case {
        const char* id;
        const char* line; // the damaged record's line
    };
    // Several values sit just past an edge. Day one starts at 86,400,000 ms, so timestamp
    // 86,399,999 is too early. Day 3,652,059 is 9999-12-31, so date 3,652,060 is one too many, and
    // 3,652,060 * 86,400,000 = 3.15537984e+14 is the same edge for a timestamp. A time must stay
    // below 86,400,000, which is 24 hours.
    const Case cases[] = {
        {.id = "timestamp_nan", .line = "<invalid timestamp nan>"},
        {.id = "timestamp_infinite", .line = "<invalid timestamp inf>"},
        {.id = "timestamp_minus_infinite", .line = "<invalid timestamp -inf>"},
        {.id = "timestamp_1e300", .line = "<invalid timestamp 1e+300>"},
        {.id = "timestamp_negative", .line = "<invalid timestamp -259200000>"},
        {.id = "timestamp_before_day_one", .line = "<invalid timestamp 86399999>"},
        {.id = "timestamp_past_9999", .line = "<invalid timestamp 3.15537984e+14>"},
        {.id = "time_negative", .line = "2018-01-01\t<invalid time -1>"},
        {.id = "time_of_24_hours", .line = "2018-01-01\t<invalid time 86400000>"},
        {.id = "time_past_a_day", .line = "2018-01-01\t<invalid time 90000000>"},
        {.id = "time_highest", .line = "2018-01-01\t<invalid time 2147483647>"},
        {.id = "date_zero", .line = "<invalid date 0>\t10:00:00"},
        {.id = "date_negative", .line = "<invalid date -5>\t10:00:00"},
        {.id = "date_past_9999", .line = "<invalid date 3652060>\t10:00:00"},
        {.id = "date_highest", .line = "<invalid date 2147483647>\t10:00:00"},
    };
    const std::vector<DamagedTable> tables = impossibleValueTables(enginetest::fixturesDir());
    // With equal counts and each id looked up below, a damaged table added to the corpus without a
    // case here fails the test.
    ASSERT_EQ(tables.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto t = std::find_if(tables.begin(), tables.end(),
                                    [&](const DamagedTable& d) { return d.id == c.id; });
        ASSERT_NE(t, tables.end());
        enginetest::TempDir dir;
        enginetest::writeFile(dir / t->tableName, t->db);
        const DumpRun run = dump("'" + (dir / t->tableName).string() + "'");
        // An impossible value is marked in the text, not treated as an error: the dump goes on and
        // ends with 0.
        EXPECT_EQ(run.status, 0) << run.err;
        // Line feeds on both sides make this a match of a whole line, so the undamaged field next
        // to a marked one is checked too.
        EXPECT_NE(run.out.find("\n" + std::string(c.line) + "\n"), std::string::npos) << run.out;
    }
    // The intact table holds none.
    const DumpRun intact = dump(fixture("pdxdriver-fields/date7.db"));
    EXPECT_EQ(intact.out.find("<invalid"), std::string::npos);
}

TEST(Dump, Errors)
{
    enginetest::TempDir dir;
    const DumpRun missing = dump("'" + (dir / "NOPE.DB").string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("NOPE.DB"), std::string::npos) << missing.err;
    // Usage errors: status 2, a message and the usage on stderr.
    for (const char* args : {"", "a.db --bogus", "a.db b.db", "a.db --codepage",
                             "a.db --codepage x", "a.db --codepage 0", "a.db --password-file"}) {
        // a.db does not have to exist: the arguments are checked before a table is opened, or its
        // absence would give status 1. Code page 0 is refused here, although a table may store it.
        SCOPED_TRACE(args);
        const DumpRun run = dump(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: vantrel-dump TABLE.DB"), std::string::npos) << run.err;
    }
}

} // namespace
