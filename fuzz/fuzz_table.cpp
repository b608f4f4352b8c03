// libFuzzer target over Table::fromBytes and every accessor. Built with VANTREL_FUZZ_REPLAY it
// is a plain program that runs the same target on the files (or directories) it is given; an
// input whose name starts with "reject-" must also be refused by the reader.

#include "fuzzinput/FuzzInput.h"
#include "paradox/Table.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kName = "FUZZ.DB";

// Every message must name the table or its memo file.
void checkMessage(const pdx::Error& e)
{
    const std::string_view what = e.what();
    if (!what.starts_with("FUZZ.DB: ") && !what.starts_with("FUZZ.MB: ")) {
        std::fprintf(stderr, "error message does not name the file: %s\n", e.what());
        std::abort();
    }
}

void readValue(const pdx::Table& table, std::size_t row, int field)
{
    using pdx::FieldType;
    volatile std::size_t sink = 0;
    sink = sink + table.isNull(row, field);
    switch (table.fields()[static_cast<std::size_t>(field)].type) {
    case FieldType::Alpha:
        sink = sink + table.alpha(row, field).size();
        break;
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc:
        sink = sink + static_cast<std::size_t>(table.integer(row, field));
        break;
    case FieldType::Number:
    case FieldType::Currency:
        sink = sink + static_cast<std::size_t>(table.number(row, field) != 0.0);
        break;
    case FieldType::Date:
        sink = sink + static_cast<std::size_t>(table.date(row, field));
        break;
    case FieldType::Time:
        sink = sink + static_cast<std::size_t>(table.timeMs(row, field));
        break;
    case FieldType::Timestamp:
        sink = sink + static_cast<std::size_t>(table.timestampMs(row, field) != 0.0);
        break;
    case FieldType::Logical:
        sink = sink + table.logical(row, field);
        break;
    case FieldType::Bcd:
        sink = sink + table.bcd(row, field).size();
        break;
    case FieldType::Bytes:
        sink = sink + table.bytes(row, field).size();
        break;
    case FieldType::Memo:
    case FieldType::Blob:
    case FieldType::FmtMemo:
    case FieldType::Ole:
    case FieldType::Graphic:
        sink = sink + table.blob(row, field).size();
        break;
    }
}

// Reads the input as a table and every value in it; false when the reader refuses the table.
bool readInput(const std::uint8_t* data, std::size_t size)
{
    fuzzinput::Parts parts = fuzzinput::split(data, size);
    pdx::OpenOptions options;
    options.passwords = {"123"};
    try {
        const pdx::Table table =
            pdx::Table::fromBytes(kName, std::move(parts.db), std::move(parts.mb), options);
        const int fieldCount = static_cast<int>(table.fields().size());
        for (std::size_t row = 0; row < table.recordCount(); ++row) {
            if (table.record(row) == nullptr)
                std::abort();
            for (int field = 0; field < fieldCount; ++field) {
                try {
                    readValue(table, row, field);
                } catch (const pdx::Error& e) {
                    checkMessage(e);
                }
            }
        }
        (void)table.fieldIndex("a");
        (void)table.stamp();
    } catch (const pdx::Error& e) {
        checkMessage(e);
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readInput(data, size);
    return 0;
}

#ifdef VANTREL_FUZZ_REPLAY

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return s;
}

// A .DB with a .MB beside it is replayed as one joined input. False when an input that must be
// refused was read.
bool replay(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> input = readFile(path);
    if (lower(path.extension().string()) == ".db") {
        for (const char* ext : {".MB", ".mb"}) {
            std::filesystem::path memo = path;
            memo.replace_extension(ext);
            if (std::filesystem::is_regular_file(memo)) {
                input = fuzzinput::join(input, readFile(memo));
                break;
            }
        }
    }
    const bool opened = readInput(input.data(), input.size());
    if (opened && path.filename().string().starts_with("reject-")) {
        std::fprintf(stderr, "%s: the reader accepted a table it must refuse\n",
                     path.string().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::vector<fs::path> files;
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (fs::is_regular_file(arg)) {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "%s: no such file or directory\n", argv[i]);
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            ok = replay(file) && ok;
            ++count;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "usage: fuzz_table_replay FILE-OR-DIRECTORY...\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", count);
    return ok ? 0 : 1;
}

#endif
