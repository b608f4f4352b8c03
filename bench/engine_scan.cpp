// A full scan of a 10^6-record EVENT.DB-like table (records of 500 bytes), plain and protected:
// the whole-table reader decoding EventDate, Completed, Who and Recno of every record; the
// reading of the five fields the selection needs (Recno, Who, EventDate, EventTime, Completed),
// which holds and decrypts only those; pxlib's full read of the plain file. The floors: the
// file read into one buffer reused by every iteration, and the file mapped with its pages
// populated. Peak memory of each, measured in a fresh process, is the peak_rss_MiB counter.
//
//   build/bench/bench_engine_scan [--benchmark_repetitions=3]
//
// The table has 16 KiB blocks: with 500-byte records, 10^6 records need more than the 65535
// blocks a chain can address at 4 KiB.

#include "host/HostSchema.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "paradox_writer/Writer.h"

#include <benchmark/benchmark.h>

#ifdef VANTREL_BENCH_PXLIB
extern "C" {
#include <paradox.h>
}
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 1'000'000;
constexpr std::int32_t kFirstDay = 738'000; // 2021-07-28

// The buffer holds the longest text made here with room to spare: "Summary of event 999999" is 23
// characters and the terminator. snprintf would cut a longer one at 63 characters.
std::string text(const char* prefix, int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%d", prefix, n);
    return buf;
}

// The host's event table: the fields the program reads and the ones it carries along, with a
// longer memo leader than the sample host's, for records of 500 bytes.
std::vector<pdx::WriterField> eventFields()
{
    std::vector<pdx::WriterField> fields =
        pdx::writerFields(host::eventFields(host::EventFields::All));
    for (pdx::WriterField& f : fields)
        if (f.type == pdx::FieldType::Memo)
            f.size = 206;
    return fields;
}

constexpr const char* kPassword = "evt123";

// Owns one generated table on disk: the constructor writes it into its own directory and the
// destructor removes that directory with all its content. A path taken from db is therefore good
// only as long as this object lives.
struct EventTable {
    fs::path dir;
    fs::path db;
    // The size of the file db, taken after writing; report() derives the throughput and file_MiB
    // from it.
    std::uintmax_t bytes = 0;

    explicit EventTable(bool protect)
    {
        // The process id keeps runs at the same time apart, and the suffix keeps the two tables of
        // one run apart, as both use the same file name.
        dir = fs::temp_directory_path() / ("vantrel-bench-scan-" + std::to_string(getpid()) +
                                           (protect ? "-protected" : "-plain"));
        fs::create_directories(dir);
        db = dir / host::events::Table;
        pdx::WriterOptions options;
        // At 500 bytes a record, a 16 KiB block takes 16384 / 500 = 32 records, so 10^6 records
        // fill 31250 blocks. A 4 KiB block takes 8, which would need 125000.
        options.blockSizeKiB = 16;
        if (protect)
            options.password = kPassword;
        pdx::TableWriter writer(eventFields(), options);
        // The fixed seed gives every run the same records, and gives the plain and the protected
        // table the same content, so their timings differ by the protection and not by the data.
        std::mt19937 gen(42);
        const char* kinds[] = {"Call", "Meeting", "To-do", "Letter"};
        for (int i = 0; i < kRecords; ++i) {
            // Days spread over two years: 738000 to 738729.
            const auto day = static_cast<std::int32_t>(kFirstDay + static_cast<int>(gen() % 730));
            // Times fall on quarter hours: 96 steps of 900000 ms, from 0 to 85500000 ms (23:45).
            const auto ms = static_cast<std::int32_t>(gen() % 96 * 900'000);
            const bool withNote = gen() % 8 == 0;
            // The values go by position, so their order has to follow eventFields(). Inside the
            // braces C++ evaluates them from left to right, which keeps the sequence of gen()
            // calls, and so the data, fixed.
            writer.addRecord({text("C", static_cast<int>(gen() % 100'000)),
                              text("U", static_cast<int>(gen() % 20)),
                              std::string(kinds[gen() % 4]),
                              text("Summary of event ", i),
                              std::string("Main office, room ") + std::to_string(gen() % 50),
                              day,
                              ms,
                              static_cast<std::int32_t>(gen() % 120),
                              gen() % 3 == 0,
                              std::string("A"),
                              withNote ? pdx::Value(text("Note ", i)) : pdx::Value(pdx::Null{}),
                              pdx::Null{},
                              pdx::Null{},
                              false,
                              pdx::Null{},
                              pdx::Null{},
                              std::string("N"),
                              day,
                              day,
                              ms,
                              ms,
                              std::string("U01"),
                              std::string("U01")});
        }
        writer.write(db.string());
        bytes = fs::file_size(db);
    }
    ~EventTable()
    {
        // With an error code remove_all reports a failure instead of throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Each table is written at the first call that needs it and then kept until the program exits. The
// plain one is made even when the first call asks for the protected one; the protected one is made
// only on request.
const EventTable& table(bool protect = false)
{
    static const EventTable plain(false);
    if (!protect)
        return plain;
    static const EventTable secret(true);
    return secret;
}

// Both tables are opened with these options, so the plain one is offered the password too.
pdx::OpenOptions openOptions()
{
    pdx::OpenOptions options;
    options.passwords = {kPassword};
    return options;
}

// The work of each peer, shared by the timed loop and the memory measurement.
std::uint64_t ourScan(const std::string& path)
{
    // The open is part of the measured work: every iteration starts again from the path. The field
    // indexes are looked up once, ahead of the loop over the records.
    const pdx::Table t = pdx::Table::open(path, openOptions());
    const int date = t.fieldIndex(host::events::EventDate);
    const int completed = t.fieldIndex(host::events::Completed);
    const int who = t.fieldIndex(host::events::Who);
    const int recno = t.fieldIndex(host::events::Recno);
    // The sum uses every decoded value, so that the compiler cannot drop the decoding. For text
    // only the length counts.
    std::uint64_t sum = 0;
    for (std::size_t row = 0; row < t.recordCount(); ++row) {
        sum += static_cast<std::uint64_t>(t.date(row, date));
        sum += t.logical(row, completed);
        sum += t.alpha(row, who).size();
        sum += t.alpha(row, recno).size();
    }
    return sum;
}

std::uint64_t fiveFields(const std::string& path)
{
    const pdx::Reading r =
        pdx::Reading::open(path,
                           {host::events::Recno, host::events::Who, host::events::EventDate,
                            host::events::EventTime, host::events::Completed},
                           openOptions());
    // The indexes are asked of the reading itself, by name, and not assumed from the order of the
    // list passed to open().
    const int recno = r.fieldIndex(host::events::Recno);
    const int who = r.fieldIndex(host::events::Who);
    const int date = r.fieldIndex(host::events::EventDate);
    const int time = r.fieldIndex(host::events::EventTime);
    const int completed = r.fieldIndex(host::events::Completed);
    std::uint64_t sum = 0;
    for (std::size_t row = 0; row < r.recordCount(); ++row) {
        sum += static_cast<std::uint64_t>(r.cell(row, date).date());
        sum += static_cast<std::uint64_t>(r.cell(row, time).timeMs());
        sum += r.cell(row, completed).logical();
        sum += r.cell(row, who).alpha().size();
        sum += r.cell(row, recno).alpha().size();
    }
    return sum;
}

// The floors: the whole file into a buffer that every run reuses, or mapped and populated.
std::uint64_t reusedRead(const std::string& path)
{
    // Being static, the buffer is allocated and zeroed by the first call only; later calls for the
    // same file find it at its size, and resize() does nothing. The file must not be empty, since
    // the byte in the middle is read below.
    static std::vector<char> buf;
    const auto size = fs::file_size(path);
    buf.resize(size);
    std::ifstream in(path, std::ios::binary);
    in.read(buf.data(), static_cast<std::streamsize>(size));
    return static_cast<std::uint64_t>(in.gcount()) + static_cast<unsigned char>(buf[size / 2]);
}

std::uint64_t mappedRead(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    const auto size = static_cast<std::size_t>(fs::file_size(path));
    // MAP_POPULATE brings the pages in during the call, so the cost is paid here and not by page
    // faults at later accesses. The mapping outlives the descriptor, which can be closed at once.
    void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    // This also catches a failed open, as mmap refuses the descriptor -1.
    if (p == MAP_FAILED)
        std::abort();
    const std::uint64_t sum = static_cast<const unsigned char*>(p)[size / 2] + size;
    munmap(p, size);
    return sum;
}

std::uint64_t plainRead(const std::string& path)
{
    const auto size = fs::file_size(path);
    // A new buffer for each call, left uninitialised: unlike reusedRead() it pays for fresh memory
    // every time, but not for a pass that zeroes it first.
    auto buf = std::make_unique_for_overwrite<char[]>(size);
    std::ifstream in(path, std::ios::binary);
    in.read(buf.get(), static_cast<std::streamsize>(size));
    return static_cast<std::uint64_t>(in.gcount()) + static_cast<unsigned char>(buf[size / 2]);
}

#ifdef VANTREL_BENCH_PXLIB
std::uint64_t pxlibRead(const std::string& path)
{
    pxdoc_t* doc = PX_new();
    if (PX_open_file(doc, path.c_str()) < 0)
        std::abort();
    const int n = PX_get_num_records(doc);
    const int fieldCount = PX_get_num_fields(doc);
    const pxfield_t* fields = PX_get_fields(doc);
    // Field offsets of the four values, in the order of eventFields().
    int offsets[4] = {-1, -1, -1, -1};
    const char* names[4] = {host::events::EventDate, host::events::Completed, host::events::Who,
                            host::events::Recno};
    // The offset grows by the length of the field just looked at before f moves on; the other
    // order would add the next field's length. Fields of 4, 1 and 8 bytes thus start at 0, 4 and
    // 5.
    for (int f = 0, offset = 0; f < fieldCount; offset += fields[f].px_flen, ++f)
        for (int k = 0; k < 4; ++k)
            if (std::strcmp(fields[f].px_fname, names[k]) == 0)
                offsets[k] = offset;
    std::vector<char> record(static_cast<std::size_t>(PX_get_recordsize(doc)));
    std::uint64_t sum = 0;
    for (int r = 0; r < n; ++r) {
        PX_get_record(doc, r, record.data());
        long date = 0;
        char completed = 0;
        PX_get_data_long(doc, record.data() + offsets[0], 4, &date);
        PX_get_data_byte(doc, record.data() + offsets[1], 1, &completed);
        sum += static_cast<std::uint64_t>(date) + static_cast<std::uint64_t>(completed != 0);
        // The entries 2 and 3 of names are the text fields, Who with 3 bytes and Recno with 21;
        // these widths are written out here and must agree with the table's fields.
        for (int k = 2; k < 4; ++k) {
            char* value = nullptr;
            // A result above 0 means that a value was returned, in memory from the document's
            // allocator, so it goes back through doc->free. An empty field adds nothing to the
            // sum.
            if (PX_get_data_alpha(doc, record.data() + offsets[k], k == 2 ? 3 : 21, &value) > 0) {
                sum += std::strlen(value);
                doc->free(doc, value);
            }
        }
    }
    PX_close(doc);
    PX_delete(doc);
    return sum;
}
#endif

// Peak resident memory of one run of a peer, in a fresh copy of this program.
double peakRssMiB(const char* peer, bool protect)
{
    std::string command = "'";
    // The link is resolved here because inside the command /proc/self would mean the shell. The
    // result reads like '/path/bench' --measure-peak-rss=five '/tmp/dir/table', quoted so that
    // spaces in a path do no harm.
    command.append(fs::read_symlink("/proc/self/exe").string())
        .append("' --measure-peak-rss=")
        .append(peer)
        .append(" '")
        .append(table(protect).db.string())
        .append("'");
    FILE* pipe = popen(command.c_str(), "r");
    long kib = 0;
    // A failed measurement shows as a counter just below zero, -1 / 1024, and does not stop the
    // benchmark.
    if (!pipe || std::fscanf(pipe, "%ld", &kib) != 1)
        kib = -1;
    if (pipe)
        pclose(pipe);
    return static_cast<double>(kib) / 1024.0;
}

// Called after the timed loop, so the child process costs no measured time and state.iterations()
// is final. The throughput counts the whole file for every peer, also for the five fields, which
// keeps the rates on one scale.
void report(benchmark::State& state, const char* peer, bool protect = false)
{
    const EventTable& t = table(protect);
    state.counters["file_MiB"] = static_cast<double>(t.bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peakRssMiB(peer, protect);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(t.bytes));
}

// state.range(0): 1 for the protected table.
void BM_WholeTable(benchmark::State& state)
{
    const bool protect = state.range(0) != 0;
    // Asking for the path before the loop writes the table outside the timing.
    const std::string path = table(protect).db.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(ourScan(path));
    report(state, "ours", protect);
}

void BM_FiveFields(benchmark::State& state)
{
    const bool protect = state.range(0) != 0;
    const std::string path = table(protect).db.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(fiveFields(path));
    report(state, "five", protect);
}

void BM_ReusedBufferRead(benchmark::State& state)
{
    const std::string path = table().db.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(reusedRead(path));
    report(state, "reused");
}

void BM_MmapPopulate(benchmark::State& state)
{
    const std::string path = table().db.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(mappedRead(path));
    report(state, "mmap");
}

void BM_PlainRead(benchmark::State& state)
{
    const std::string path = table().db.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainRead(path));
    report(state, "plain");
}

#ifdef VANTREL_BENCH_PXLIB
void BM_PxlibFullRead(benchmark::State& state)
{
    const std::string path = table().db.string();
    for (auto _ : state)
        benchmark::DoNotOptimize(pxlibRead(path));
    report(state, "pxlib");
}
// A single pass is timed; the memory figure comes from a second one, in the child.
BENCHMARK(BM_PxlibFullRead)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// Arg(0) is the plain table and Arg(1) the protected one. To reach the two seconds the library may
// call the function several times with more iterations, and report() starts a child each time.
BENCHMARK(BM_WholeTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FiveFields)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReusedBufferRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MmapPopulate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // Child mode: run one peer once and print the peak resident set size in KiB.
    if (argc == 3 && std::strncmp(argv[1], "--measure-peak-rss=", 19) == 0) {
        // The prefix is 19 characters long, so "--measure-peak-rss=five" leaves "five". The names
        // have to match those that the benchmarks pass to report().
        const std::string peer = argv[1] + 19;
        std::uint64_t sink = 0;
        if (peer == "ours")
            sink = ourScan(argv[2]);
        else if (peer == "five")
            sink = fiveFields(argv[2]);
        else if (peer == "reused")
            sink = reusedRead(argv[2]);
        else if (peer == "mmap")
            sink = mappedRead(argv[2]);
        else if (peer == "plain")
            sink = plainRead(argv[2]);
#ifdef VANTREL_BENCH_PXLIB
        else if (peer == "pxlib")
            sink = pxlibRead(argv[2]);
#endif
        benchmark::DoNotOptimize(sink);
        rusage usage{};
        // Taken after the peer has returned: the peak still includes what the peer has freed by
        // then.
        getrusage(RUSAGE_SELF, &usage);
        // The parent reads the first thing on standard output as a number, so nothing may be
        // printed before it.
        std::printf("%ld\n", usage.ru_maxrss);
        return 0;
    }
    // Initialize takes its own options out of argv; whatever is left is an error, and the program
    // ends before any table is written.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
