/*
 * Plays a host that rewrites a table file in place while readers open it, and judges what those
 * readers got. HostWriter keeps the table as blocks in memory; a change updates them, records the
 * hash of the new state through commit and only then writes bytes, with pauses that leave the file
 * half changed. readUntil hashes the Seq and Gen values it reads and asks completed whether that
 * state ever existed. The hash set is shared between threads under a mutex, while the blocks
 * belong to the thread that calls change. saveFile and RepeatedSaves work on plain bytes and
 * imitate a slow save of a whole file.
 */
#include "support/HostWriter.h"

#include "paradox/Cipher.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "paradox_writer/Writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace hostwriter {
namespace {

namespace fs = std::filesystem;

// Header and block fields are stored low byte first; put32 builds on this by writing the low half
// first.
void put16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
// Record integers are stored high byte first with the sign bit flipped, so that comparing bytes
// gives numeric order: -1 becomes 7F FF FF FF, 0 becomes 80 00 00 00 and 1 becomes 80 00 00 01.
void putLong(std::uint8_t* p, std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
    p[0] = static_cast<std::uint8_t>(u >> 24);
    p[1] = static_cast<std::uint8_t>(u >> 16);
    p[2] = static_cast<std::uint8_t>(u >> 8);
    p[3] = static_cast<std::uint8_t>(u);
}

// Shared by the field definition, the record writer and the reader's check, which must agree on
// the width.
constexpr std::size_t kTextSize = 40;

} // namespace

// Mixes in eight bytes per record, low byte first, by XOR and then multiply. The result depends on
// order, so writer and readers must both add records in chain order, Seq before Gen.
void StateHash::add(std::int32_t seq, std::int32_t gen)
{
    for (std::int32_t v : {seq, gen}) {
        for (int i = 0; i < 4; ++i) {
            m_h ^= (static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF;
            m_h *= 1099511628211ull;
        }
    }
}

// m_key is computed from m_password, which works because the members are declared in that order.
// The number of records must be above zero, since change picks from at least one block.
HostWriter::HostWriter(fs::path db, int records, std::string password)
    : m_path(std::move(db)), m_password(std::move(password)),
      m_key(pdx::passwordChecksum(m_password))
{
    // The engine's writer gives the header; the blocks are this host's own from then on.
    pdx::WriterOptions options;
    options.password = m_password;
    // Must match m_blockSize, 4096 bytes, which sets the block offsets and sizes from here on.
    options.blockSizeKiB = 4;
    pdx::TableWriter writer({{"Seq", pdx::FieldType::Long},
                             {"Gen", pdx::FieldType::Long},
                             {"Text", pdx::FieldType::Alpha, static_cast<int>(kTextSize)}},
                            options);
    // A single record is enough: just the header of this file is kept, and the file is written
    // anew below.
    writer.addRecord({std::int32_t{0}, std::int32_t{0}, std::string("R0")});
    writer.write(m_path.string());
    std::ifstream in(m_path, std::ios::binary);
    std::vector<std::uint8_t> head(4);
    in.read(reinterpret_cast<char*>(head.data()), 4);
    // Bytes 2 and 3 hold the header's length, low byte first. It is needed before the whole header
    // can be read.
    m_header.resize(static_cast<std::size_t>(head[2] | (head[3] << 8)));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(m_header.data()),
            static_cast<std::streamsize>(m_header.size()));
    m_recordSize = static_cast<std::size_t>(m_header[0] | (m_header[1] << 8));
    // Six bytes of each block are its own header. Records take 4 + 4 + 40 = 48 bytes, so 4090 / 48
    // gives 85 per block.
    m_perBlock = (m_blockSize - 6) / m_recordSize;
    m_initialRecords = static_cast<std::size_t>(records);

    for (std::size_t seq = 0; seq < m_initialRecords; ++seq) {
        // A block is started only when a record needs it, so no block is ever empty. 200 records
        // give blocks of 85, 85 and 30.
        if (m_blocks.empty() || m_blocks.back().seq.size() == m_perBlock)
            m_blocks.emplace_back();
        m_blocks.back().seq.push_back(static_cast<std::int32_t>(seq));
    }
    m_completed.insert(hash());
    {
        // The inner scope closes the stream before the file time is set; a later flush would
        // replace that time with the current one.
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        const auto h = headerBytes();
        out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            const auto bytes = blockBytes(b);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
    }
    // Written before any reader looks: as settled as the engine's writer leaves its tables.
    fs::last_write_time(m_path, fs::file_time_type::clock::now() - std::chrono::seconds(5));
}

// Takes no lock itself, because commit calls it with the mutex already held and the mutex is not
// recursive.
std::uint64_t HostWriter::hash() const
{
    StateHash h;
    for (const Block& b : m_blocks)
        for (std::int32_t seq : b.seq)
            h.add(seq, b.gen);
    return h.value();
}

bool HostWriter::completed(std::uint64_t h) const
{
    // Readers ask from their own threads while commit may be inserting. Past states stay in the
    // set, so a reader that finishes late with an older whole state still counts as right.
    std::lock_guard lock(m_mutex);
    return m_completed.count(h) != 0;
}

std::vector<std::uint8_t> HostWriter::blockBytes(std::size_t index) const
{
    const Block& b = m_blocks[index];
    std::vector<std::uint8_t> bytes(m_blockSize, 0);
    const bool last = index + 1 == m_blocks.size();
    // Block numbers start at 1 and 0 means none. The next block is therefore index + 2 and the
    // previous one is index: the middle block of three stores 3 and 1.
    put16(bytes.data(), last ? 0 : static_cast<std::uint32_t>(index + 2));
    put16(bytes.data() + 2, static_cast<std::uint32_t>(index));
    // Holds the offset of the last record from the first, not the size in use: 85 records give 84
    // * 48 = 4032. An empty block would wrap below zero.
    put16(bytes.data() + 4, static_cast<std::uint32_t>((b.seq.size() - 1) * m_recordSize));
    for (std::size_t r = 0; r < b.seq.size(); ++r) {
        std::uint8_t* p = bytes.data() + 6 + r * m_recordSize;
        putLong(p, b.seq[r]);
        putLong(p + 4, b.gen);
        // readUntil builds the same wording to check fetched rows, so change both together. Even
        // two numbers of eleven characters fit: 7 + 11 + 11 + 11 = 40. Unused bytes stay zero.
        const std::string text =
            "Record " + std::to_string(b.seq[r]) + " of change " + std::to_string(b.gen);
        std::copy_n(text.begin(), std::min(text.size(), kTextSize), p + 8);
    }
    // Encryption comes last, once all bytes are in place, and takes the block's number counted
    // from 1.
    if (m_key != 0)
        pdx::encryptBlock(bytes.data(), bytes.size(), m_key, static_cast<std::uint32_t>(index + 1));
    return bytes;
}

std::vector<std::uint8_t> HostWriter::headerBytes() const
{
    // Works on a copy of the first header, so everything not patched below stays as the engine's
    // writer made it.
    std::vector<std::uint8_t> h = m_header;
    std::size_t records = 0;
    for (const Block& b : m_blocks)
        records += b.seq.size();
    const auto blocks = static_cast<std::uint32_t>(m_blocks.size());
    put32(h.data() + 0x06, static_cast<std::uint32_t>(records));
    put16(h.data() + 0x0A, blocks);
    put16(h.data() + 0x0C, blocks);
    put16(h.data() + 0x10, blocks);
    put16(h.data() + 0x3A, blocks);
    // Only the low byte is kept, so this counter returns to 0 after 255. The full m_gen below goes
    // on counting.
    h[0x2D] = static_cast<std::uint8_t>(m_changes);
    put32(h.data() + 0x60, static_cast<std::uint32_t>(m_gen));
    return h;
}

void HostWriter::writeAt(std::uint64_t offset, const std::vector<std::uint8_t>& bytes)
{
    // Opening for both reading and writing keeps the existing contents; output alone would
    // truncate the file. The file must exist, and a write at its end makes it grow.
    std::fstream f(m_path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings out errors that would otherwise stay hidden in the stream's buffer
    // until it closes.
    f.flush();
    if (!f)
        throw std::runtime_error(m_path.string() + ": the host could not write");
}

void HostWriter::writeBlock(std::size_t index)
{
    writeAt(m_header.size() + index * m_blockSize, blockBytes(index));
}

void HostWriter::writeHeader()
{
    writeAt(0, headerBytes());
}

// Call this after m_blocks has its new contents and before the first write. Otherwise a quick
// reader could return the complete new state and have it counted as torn.
void HostWriter::commit()
{
    std::lock_guard lock(m_mutex);
    m_completed.insert(hash());
}

// With the default pauseMax of 0 the pause is fixed. Otherwise it is drawn with both ends
// included, from the generator that also picks the blocks.
std::chrono::milliseconds HostWriter::pauseOf(const Timing& timing)
{
    if (timing.pauseMax <= timing.pause)
        return timing.pause;
    std::uniform_int_distribution<long long> pick(timing.pause.count(), timing.pauseMax.count());
    return std::chrono::milliseconds(pick(m_random));
}

void HostWriter::change(Change kind, const Timing& timing)
{
    const bool slow = timing.pauseMax > timing.pause;
    std::uniform_int_distribution<std::size_t> pick(0, m_blocks.size() - 1);
    switch (kind) {
    case Change::TwoBlocks: {
        const std::size_t a = pick(m_random);
        std::size_t b = pick(m_random);
        // The neighbour is taken when both picks agree, wrapping from the last block to the first,
        // so a table of two or more blocks always gets two different ones.
        if (b == a)
            b = (a + 1) % m_blocks.size();
        ++m_gen;
        m_blocks[a].gen = m_blocks[b].gen = m_gen;
        commit(); // known before any byte of it is written
        writeBlock(a);
        // During this pause block a has the new Gen and block b the old one, a mixture that was
        // never committed.
        std::this_thread::sleep_for(pauseOf(timing));
        writeBlock(b);
        if (slow)
            std::this_thread::sleep_for(pauseOf(timing));
        ++m_changes;
        writeHeader();
        break;
    }
    case Change::AppendBlock: {
        // Block numbers are stored in 16 bits, so the table starts over well before 65535. Rewrite
        // does its own idle wait, hence the return.
        if (m_blocks.size() >= 60000) {
            change(Change::Rewrite, timing);
            return;
        }
        ++m_gen;
        // A partly filled last block stays as it is and the new one is full: after 200 records,
        // Seq 200 to 284 are added.
        const std::int32_t first = m_blocks.back().seq.back() + 1;
        Block fresh;
        fresh.gen = m_gen;
        for (std::size_t r = 0; r < m_perBlock; ++r)
            fresh.seq.push_back(first + static_cast<std::int32_t>(r));
        m_blocks.push_back(std::move(fresh));
        commit();
        writeBlock(m_blocks.size() - 1); // the file grows by a block not yet in the chain
        if (slow)
            std::this_thread::sleep_for(pauseOf(timing));
        // Its records are unchanged; it is written again because its next-block number is no
        // longer 0.
        writeBlock(m_blocks.size() - 2); // linked from the last one: not yet in the header
        std::this_thread::sleep_for(pauseOf(timing));
        ++m_changes;
        writeHeader();
        break;
    }
    case Change::Rewrite: {
        ++m_gen;
        m_blocks.clear();
        for (std::size_t seq = 0; seq < m_initialRecords; ++seq) {
            if (m_blocks.empty() || m_blocks.back().seq.size() == m_perBlock)
                m_blocks.emplace_back();
            m_blocks.back().seq.push_back(static_cast<std::int32_t>(seq));
            m_blocks.back().gen = m_gen;
        }
        // Counted before headerBytes runs, since here the header goes out together with the blocks
        // and not after them.
        ++m_changes;
        commit();
        // All bytes are prepared before the file is cut, so the time it stays empty is set by the
        // pause, 10 ms with the default timing.
        std::vector<std::uint8_t> all = headerBytes();
        for (std::size_t b = 0; b < m_blocks.size(); ++b) {
            const auto bytes = blockBytes(b);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        fs::resize_file(m_path, 0); // empty for a moment, as when the engine rebuilds a table
        std::this_thread::sleep_for(slow ? pauseOf(timing) : timing.pause / 4);
        writeAt(0, all);
        break;
    }
    case Change::Burst:
        for (int i = 0; i < timing.burst; ++i) {
            const std::size_t a = pick(m_random);
            ++m_gen;
            m_blocks[a].gen = m_gen;
            // Each step of the burst is a complete state of its own, so a reader may return any of
            // them.
            commit();
            writeBlock(a);
            ++m_changes;
            writeHeader();
        }
        break;
    }
    std::this_thread::sleep_for(timing.idle);
}

void readUntil(const HostWriter& host, bool whole, int quietMs, const std::atomic<bool>& stop,
               ReadTally& tally, const std::string& password)
{
    pdx::OpenOptions options;
    options.quietInterval = std::chrono::milliseconds(quietMs);
    if (!password.empty())
        options.passwords = {password};
    const std::string path = host.path().string();
    // stop is looked at between rounds only; a reading under way is finished and tallied first.
    while (!stop) {
        const auto start = std::chrono::steady_clock::now();
        try {
            StateHash h;
            if (whole) {
                const pdx::Table t = pdx::Table::open(path, options);
                for (std::size_t r = 0; r < t.recordCount(); ++r)
                    h.add(t.integer(r, 0), t.integer(r, 1));
            } else {
                const pdx::Reading reading = pdx::Reading::open(path, {"Seq", "Gen"}, options);
                const std::size_t n = reading.recordCount();
                for (std::size_t r = 0; r < n; ++r)
                    h.add(reading.cell(r, 0).integer(), reading.cell(r, 1).integer());
                // Text wanted later, as when a row is drawn: the same records, or "changed".
                try {
                    // First, middle and last row, for example 0, 100 and 199 of 200. This needs at
                    // least one record.
                    const std::vector<std::size_t> rows{0, n / 2, n - 1};
                    const pdx::Records records = reading.fetch(rows);
                    bool same = true;
                    for (std::size_t i = 0; i < rows.size(); ++i) {
                        const std::string text =
                            "Record " + std::to_string(reading.cell(rows[i], 0).integer()) +
                            " of change " + std::to_string(reading.cell(rows[i], 1).integer());
                        // records is indexed by position in rows and has all the table's columns,
                        // while reading is indexed by table row and has just Seq and Gen.
                        same = same &&
                               records.cell(i, 0).integer() == reading.cell(rows[i], 0).integer() &&
                               records.cell(i, 1).integer() == reading.cell(rows[i], 1).integer() &&
                               records.cell(i, 2).alpha() == text.substr(0, kTextSize);
                    }
                    (same ? tally.fetched : tally.badFetch)++;
                } catch (const pdx::Changed&) {
                    // Caught here so that a refused fetch does not discard the reading, which is
                    // still judged by its hash below.
                    tally.refetch++;
                }
            }
            // For a Reading this time includes the fetch. It is recorded only if the state proves
            // complete.
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (host.completed(h.value())) {
                tally.readings++;
                // The counters are atomic, but the vectors need the lock.
                std::lock_guard lock(tally.mutex);
                tally.millis.push_back(ms);
            } else {
                tally.torn++;
            }
        } catch (const pdx::Error& e) {
            const std::string message = e.what();
            // Told apart by the wording of the message, so this text must follow the library's.
            if (message.find("keeps changing") != std::string::npos) {
                tally.changing++;
            } else {
                tally.damage++;
                std::lock_guard lock(tally.mutex);
                tally.messages.push_back(message);
            }
        }
    }
}

void saveFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
              const Save& how)
{
    // The fraction is rounded down: 10001 bytes at 0.5 give 5000. At 0 the file stays empty during
    // the pause.
    const auto first = static_cast<std::size_t>(static_cast<double>(bytes.size()) *
                                                std::clamp(how.firstPart, 0.0, 1.0));
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!f)
        throw std::runtime_error("cannot save " + file.string());
    const auto write = [&](std::size_t from, std::size_t to) {
        f.write(reinterpret_cast<const char*>(bytes.data() + from),
                static_cast<std::streamsize>(to - from));
        // Without the flush the first part could sit in the buffer, and readers would not see it
        // during the pause.
        f.flush();
    };
    write(0, first);
    std::this_thread::sleep_for(how.pause);
    write(first, bytes.size());
    // A failed stream stays failed, so one check covers both writes.
    if (!f)
        throw std::runtime_error("cannot save " + file.string());
}

// The thread owns its copies of file and contents. It is the last member, so the flag and counter
// it uses exist before it starts. contents must not be empty.
RepeatedSaves::RepeatedSaves(std::filesystem::path file,
                             std::vector<std::vector<std::uint8_t>> contents, Save how,
                             std::chrono::milliseconds idle)
    : m_thread([this, file = std::move(file), contents = std::move(contents), how, idle] {
          try {
              // The flag is checked once per round, so stopping waits for the current save and its
              // idle time.
              for (std::size_t i = 0; !m_stop.load(); ++i) {
                  saveFile(file, contents[i % contents.size()], how);
                  ++m_saves;
                  std::this_thread::sleep_for(idle);
              }
          } catch (const std::exception&) {
              // The file went away (the test is ending): the host stops saving.
          }
      })
{
}

RepeatedSaves::~RepeatedSaves()
{
    // Destroying a std::thread that is still joinable would end the program, so the thread is
    // joined here.
    stop();
}

void RepeatedSaves::stop()
{
    m_stop = true;
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace hostwriter
