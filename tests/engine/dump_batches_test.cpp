// vantrel-dump reads a big table a batch of records at a time: every record comes out once, in
// file order, with its memo from the memo file, across the batches' edges.

#include "paradox_writer/Writer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

std::string summaryOf(std::size_t i)
{
    return "event " + std::to_string(i);
}

// Long enough for some to be kept in the memo file, not in the record's leader.
std::string memoOf(std::size_t i)
{
    return i % 5 == 0 ? std::string() : std::string(i % 97, char('a' + i % 26)) + "\tend";
}

TEST(DumpBatches, EveryRecordOnceInFileOrderAcrossBatches)
{
    const testsupport::TempDir dir;
    struct Case {
        const char* password;
        std::size_t records;
    };
    // Below one batch, at its edge, and several batches with a short last one.
    const Case cases[] = {{"", 1}, {"", 4096}, {"evt123", 4097}, {"evt123", 12'345}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.records) + " records" + (*c.password ? ", protected" : ""));
        pdx::WriterOptions options;
        options.password = c.password;
        options.blockSizeKiB = 4;
        pdx::TableWriter w({{"Recno", pdx::FieldType::Long, 4},
                            {"Summary", pdx::FieldType::Alpha, 40},
                            {"Notes", pdx::FieldType::Memo, 20}},
                           options);
        for (std::size_t i = 0; i < c.records; ++i)
            w.addRecord({static_cast<std::int32_t>(i), summaryOf(i), memoOf(i)});
        const std::string table = (dir / "EVENTS.DB").string();
        w.write(table);
        {
            std::FILE* passwords = std::fopen((dir / "PASSWORDS").c_str(), "w");
            ASSERT_NE(passwords, nullptr);
            std::fputs("evt123\n", passwords);
            std::fclose(passwords);
        }

        const std::string command = std::string("'") + VANTREL_DUMP + "' '" + table +
                                    "' --password-file '" + (dir / "PASSWORDS").string() + "'";
        std::FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
            out.append(buf, n);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);

        std::string expected = "Recno\tSummary\tNotes\n";
        for (std::size_t i = 0; i < c.records; ++i) {
            std::string memo = memoOf(i);
            if (const auto tab = memo.find('\t'); tab != std::string::npos)
                memo.replace(tab, 1, "\\t");
            expected += std::to_string(i) + '\t' + summaryOf(i) + '\t' +
                        (memo.empty() ? std::string("\\N") : memo) + '\n';
        }
        if (out != expected) {
            // The first line that differs, not a megabyte of text.
            std::istringstream got(out), want(expected);
            std::string g, e;
            for (std::size_t line = 1; std::getline(want, e); ++line) {
                std::getline(got, g);
                if (g != e) {
                    ADD_FAILURE() << "line " << line << ": " << g << "\nexpected: " << e;
                    break;
                }
            }
            EXPECT_EQ(out.size(), expected.size());
        }
    }
}

} // namespace
