// A protected table big enough to be decrypted on several threads reads exactly like the same
// table without protection.

#include "paradox/Table.h"
#include "paradox_writer/Writer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

void writeTable(const std::filesystem::path& path, const std::string& password, std::size_t records)
{
    pdx::WriterOptions options;
    options.password = password;
    options.blockSizeKiB = 4;
    pdx::TableWriter w({{"Recno", pdx::FieldType::Alpha, 21},
                        {"Summary", pdx::FieldType::Alpha, 200},
                        {"EventDate", pdx::FieldType::Date, 4},
                        {"Completed", pdx::FieldType::Logical, 1}},
                       options);
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < records; ++i) {
        const std::string summary(rng() % 200, static_cast<char>('a' + i % 26));
        w.addRecord({"R" + std::to_string(i),
                     summary.empty() ? pdx::Value(pdx::Null{}) : pdx::Value(summary),
                     static_cast<std::int32_t>(730000 + i % 3000), (i % 3) == 0});
    }
    w.write(path.string());
}

TEST(BigProtectedTable, ReadsLikeTheUnprotectedOne)
{
    const testsupport::TempDir dir;     // removed even when an assertion ends the test early
    const std::size_t records = 45'000; // about 10 MiB
    writeTable(dir / "PLAIN.DB", "", records);
    writeTable(dir / "SECRET.DB", "evt123", records);
    ASSERT_GT(std::filesystem::file_size(dir / "SECRET.DB"), 8u * 1024 * 1024);

    const pdx::Table plain = pdx::Table::open((dir / "PLAIN.DB").string());
    pdx::OpenOptions options;
    options.passwords = {"evt123"};
    const pdx::Table secret = pdx::Table::open((dir / "SECRET.DB").string(), options);
    ASSERT_EQ(secret.recordCount(), records);
    ASSERT_EQ(plain.recordCount(), records);
    for (std::size_t r = 0; r < records; ++r) {
        ASSERT_EQ(secret.alpha(r, 0), plain.alpha(r, 0)) << r;
        ASSERT_EQ(secret.alpha(r, 1), plain.alpha(r, 1)) << r;
        ASSERT_EQ(secret.date(r, 2), plain.date(r, 2)) << r;
        ASSERT_EQ(secret.logical(r, 3), plain.logical(r, 3)) << r;
    }
    EXPECT_THROW(pdx::Table::open((dir / "SECRET.DB").string()), pdx::Error);
}

} // namespace
