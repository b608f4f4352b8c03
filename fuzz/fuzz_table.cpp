// libFuzzer target over the reader as the program uses it, and across its ways of reading: the
// table read whole from bytes (Table::fromBytes) and from a file (Table::open), and the reading
// of chosen fields (Reading, with held fields, decryption, memo values and the records fetched
// later) must agree on every cell's bytes and value, and on whether the table is refused. The
// file readers read FUZZ.DB and FUZZ.MB in a directory of this process under /dev/shm (or the
// temporary directory). Built with VANTREL_FUZZ_REPLAY it is a plain program that runs the same
// target on the files (or directories) it is given; an input whose name starts with "reject-"
// must also be refused by the reader.

#include "fuzzinput/FuzzInput.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kName = "FUZZ.DB";
const char* const kMemoName = "FUZZ.MB";

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// Every message must name the table or its memo file.
void checkMessage(const pdx::Error& e)
{
    const std::string_view what = e.what();
    if (!what.starts_with("FUZZ.DB: ") && !what.starts_with("FUZZ.MB: "))
        fail(std::string("error message does not name the file: ") + e.what());
}

std::string bitsOf(double value)
{
    return std::to_string(std::bit_cast<std::uint64_t>(value));
}

// One cell as text: its bytes, whether it is NULL and its value by its type (or the error its
// accessor throws), so that two readers agree on a cell when their texts are equal.
template <class Access> std::string describe(const pdx::Field& f, const Access& cell)
{
    using pdx::FieldType;
    std::string out(reinterpret_cast<const char*>(cell.data()), static_cast<std::size_t>(f.size));
    out += cell.isNull() ? "|null|" : "|";
    try {
        switch (f.type) {
        case FieldType::Alpha:
            out += cell.alpha();
            break;
        case FieldType::Short:
        case FieldType::Long:
        case FieldType::AutoInc:
            out += std::to_string(cell.integer());
            break;
        case FieldType::Number:
        case FieldType::Currency:
            out += bitsOf(cell.number());
            break;
        case FieldType::Date:
            out += std::to_string(cell.date());
            break;
        case FieldType::Time:
            out += std::to_string(cell.timeMs());
            break;
        case FieldType::Timestamp:
            out += bitsOf(cell.timestampMs());
            break;
        case FieldType::Logical:
            out += cell.logical() ? "T" : "F";
            break;
        case FieldType::Bcd:
            out += cell.bcd();
            break;
        case FieldType::Bytes:
            out += cell.bytes();
            break;
        case FieldType::Memo:
        case FieldType::Blob:
        case FieldType::FmtMemo:
        case FieldType::Ole:
        case FieldType::Graphic:
            out += cell.blob();
            break;
        }
    } catch (const pdx::Error& e) {
        checkMessage(e);
        out += "error: ";
        out += e.what();
    }
    return out;
}

// A cell of a whole table.
struct TableCell {
    const pdx::Table& table;
    std::size_t row;
    int field;
    const std::uint8_t* data() const
    {
        return table.record(row) + table.fields()[static_cast<std::size_t>(field)].offset;
    }
    bool isNull() const { return table.isNull(row, field); }
    std::string_view alpha() const { return table.alpha(row, field); }
    std::int32_t integer() const { return table.integer(row, field); }
    double number() const { return table.number(row, field); }
    std::int32_t date() const { return table.date(row, field); }
    std::int32_t timeMs() const { return table.timeMs(row, field); }
    double timestampMs() const { return table.timestampMs(row, field); }
    bool logical() const { return table.logical(row, field); }
    std::string bcd() const { return table.bcd(row, field); }
    std::string bytes() const { return table.bytes(row, field); }
    std::string blob() const { return table.blob(row, field); }
};

// A cell of a reading (its held fields) or of the records fetched from it.
template <class Source> struct HeldCell {
    const Source& source;
    std::size_t at;
    int field;
    pdx::Cell cell() const { return source.cell(at, field); }
    const std::uint8_t* data() const { return cell().data(); }
    bool isNull() const { return cell().isNull(); }
    std::string_view alpha() const { return cell().alpha(); }
    std::int32_t integer() const { return cell().integer(); }
    double number() const { return cell().number(); }
    std::int32_t date() const { return cell().date(); }
    std::int32_t timeMs() const { return cell().timeMs(); }
    double timestampMs() const { return cell().timestampMs(); }
    bool logical() const { return cell().logical(); }
    std::string bcd() const { return cell().bcd(); }
    std::string bytes() const { return cell().bytes(); }
    std::string blob() const { return source.blob(at, field); }
};

// What one way of reading made of the input: the refusal's message, or every cell by row.
struct Outcome {
    std::optional<std::string> refused;
    std::vector<std::vector<std::string>> cells;
    bool hasBlobFields = false;
};

Outcome refusal(const pdx::Error& e)
{
    checkMessage(e);
    return {e.what(), {}, false};
}

bool isBlob(pdx::FieldType t)
{
    using pdx::FieldType;
    return t == FieldType::Memo || t == FieldType::Blob || t == FieldType::FmtMemo ||
           t == FieldType::Ole || t == FieldType::Graphic;
}

Outcome readTable(const pdx::Table& table)
{
    Outcome out;
    const std::vector<pdx::Field>& fields = table.fields();
    for (const pdx::Field& f : fields)
        out.hasBlobFields = out.hasBlobFields || isBlob(f.type);
    out.cells.resize(table.recordCount());
    for (std::size_t row = 0; row < table.recordCount(); ++row)
        for (int field = 0; field < static_cast<int>(fields.size()); ++field)
            out.cells[row].push_back(
                describe(fields[static_cast<std::size_t>(field)], TableCell{table, row, field}));
    (void)table.fieldIndex("a");
    (void)table.stamp();
    return out;
}

// The fields that the reading holds: a choice that the input makes, as the program holds some
// fields and fetches the others.
bool holds(std::uint32_t choice, const pdx::Field& field)
{
    return ((choice >> (static_cast<unsigned>(field.offset) % 32)) & 1u) != 0;
}

// The held fields from the reading itself, every field of every record from a fetch in the
// reverse order of the rows; the two must agree where both have a field.
Outcome readReading(const pdx::Reading& reading, std::uint32_t choice)
{
    Outcome out;
    const std::vector<pdx::Field>& fields = reading.fields();
    const std::size_t count = reading.recordCount();
    std::vector<std::size_t> rows(count);
    for (std::size_t i = 0; i < count; ++i)
        rows[i] = count - 1 - i;
    const pdx::Records records = reading.fetch(rows);
    out.cells.resize(count);
    for (std::size_t row = 0; row < count; ++row)
        for (int field = 0; field < static_cast<int>(fields.size()); ++field) {
            const pdx::Field& f = fields[static_cast<std::size_t>(field)];
            out.hasBlobFields = out.hasBlobFields || isBlob(f.type);
            const std::string fetched =
                describe(f, HeldCell<pdx::Records>{records, count - 1 - row, field});
            if (holds(choice, f) &&
                describe(f, HeldCell<pdx::Reading>{reading, row, field}) != fetched)
                fail("record " + std::to_string(row + 1) + ", field " + f.name +
                     ": the held cell and the fetched one differ");
            out.cells[row].push_back(fetched);
        }
    for (std::size_t field = 0; field < fields.size(); ++field) {
        const pdx::FieldType type = fields[field].type;
        if (!holds(choice, fields[field]) ||
            (type != pdx::FieldType::Date && type != pdx::FieldType::Time))
            continue;
        const std::vector<std::int32_t> values = reading.dateTimeValues(static_cast<int>(field));
        for (std::size_t row = 0; row < count; ++row) {
            const pdx::Cell c = reading.cell(row, static_cast<int>(field));
            if (values[row] != (type == pdx::FieldType::Date ? c.date() : c.timeMs()))
                fail("record " + std::to_string(row + 1) + ", field " + fields[field].name +
                     ": the values of the whole field differ from the cell's");
        }
    }
    return out;
}

// A directory of this process for the file readers, removed at a normal exit.
class Scratch {
public:
    Scratch()
    {
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "vantrel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            fail("cannot create a directory for the table files in " + base.string());
        m_dir = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // The table's path, with the files written (no .MB when mb is empty).
    std::string write(const std::vector<std::uint8_t>& db, const std::vector<std::uint8_t>& mb)
    {
        writeFile(m_dir / kName, db);
        std::error_code ec;
        if (mb.empty())
            fs::remove(m_dir / kMemoName, ec);
        else
            writeFile(m_dir / kMemoName, mb);
        return (m_dir / kName).string();
    }

private:
    static void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            fail("cannot write " + path.string());
    }
    fs::path m_dir;
};

// A file reader must agree with the table read from bytes, but for one thing: a table with
// memo fields and no memo file is refused from a file, while from bytes only its values
// outside the leader fail.
void expectSame(const char* reader, const Outcome& bytes, const Outcome& other, bool noMemo)
{
    const std::string missing = std::string(kName) + ": the memo file " + kMemoName + " is missing";
    if (!bytes.refused && bytes.hasBlobFields && noMemo) {
        if (other.refused != missing)
            fail(std::string(reader) + " does not refuse a table without its memo file: " +
                 other.refused.value_or("it opened"));
        return;
    }
    if (bytes.refused != other.refused)
        fail(std::string(reader) + " and the table read from bytes differ in refusing it: " +
             bytes.refused.value_or("opened") + " / " + other.refused.value_or("opened"));
    if (bytes.cells.size() != other.cells.size())
        fail(std::string(reader) + " has " + std::to_string(other.cells.size()) +
             " records, the table read from bytes " + std::to_string(bytes.cells.size()));
    for (std::size_t row = 0; row < bytes.cells.size(); ++row)
        for (std::size_t field = 0; field < bytes.cells[row].size(); ++field)
            if (bytes.cells[row][field] != other.cells[row][field])
                fail(std::string(reader) + " and the table read from bytes differ in record " +
                     std::to_string(row + 1) + ", field " + std::to_string(field + 1));
}

// Reads the input every way and every value in it; false when the reader refuses the table.
bool readInput(const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    fuzzinput::Parts parts = fuzzinput::split(data, size);
    pdx::OpenOptions options;
    options.passwords = {"123"};
    options.quietInterval = std::chrono::milliseconds(0); // the files are written whole here
    const std::uint32_t choice = size == 0 ? 0u
                                           : (std::uint32_t{data[size - 1]} * 0x9E3779B1u) ^
                                                 static_cast<std::uint32_t>(size);

    const std::string path = scratch.write(parts.db, parts.mb);
    const bool noMemo = parts.mb.empty();

    Outcome bytes;
    try {
        bytes = readTable(
            pdx::Table::fromBytes(kName, std::move(parts.db), std::move(parts.mb), options));
    } catch (const pdx::Error& e) {
        bytes = refusal(e);
    }

    Outcome file;
    try {
        file = readTable(pdx::Table::open(path, options));
    } catch (const pdx::Error& e) {
        file = refusal(e);
    }
    expectSame("the table read from a file", bytes, file, noMemo);

    Outcome reading;
    try {
        reading =
            readReading(pdx::Reading::openHolding(
                            path, [&](const pdx::Field& f) { return holds(choice, f); }, options),
                        choice);
    } catch (const pdx::Error& e) {
        reading = refusal(e);
    }
    expectSame("the reading", bytes, reading, noMemo);
    return !bytes.refused;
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
