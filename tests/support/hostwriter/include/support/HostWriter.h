#pragma once

// A stand-in for the host's engine writing a table while we read it: it changes the file in
// place the ways the host does, and remembers every state it completed, so that a reader can
// tell a whole state from a torn one.
//
// The table: Seq (Long, 0, 1, 2...), Gen (Long: the change that last wrote the record's block),
// Text (Alpha 40). Blocks are in the file in chain order.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace hostwriter {

struct Timing {
    // Between the two block writes of a two-block change (the header is written after both).
    std::chrono::milliseconds pause{40};
    // Longer than pause: a host on a slow share. Each pause is drawn anew from pause to
    // pauseMax, and one comes between every two writes of a change (before the header too).
    std::chrono::milliseconds pauseMax{0};
    // Host idle time after each change (or burst), in which a settled reading can be made.
    std::chrono::milliseconds idle{150};
    // Changes written back to back, without any pause, in a burst.
    int burst = 8;
};

// Hash of one state's records in chain order: (Seq, Gen) of each.
class StateHash {
public:
    void add(std::int32_t seq, std::int32_t gen);
    std::uint64_t value() const { return m_h; }

private:
    std::uint64_t m_h = 1469598103934665603ull;
};

class HostWriter {
public:
    // Writes the table (records records, 4 KiB blocks, plain or protected by password).
    HostWriter(std::filesystem::path db, int records, std::string password = {});

    const std::filesystem::path& path() const { return m_path; }

    enum class Change {
        TwoBlocks,   // block A, a pause, block B, then the header
        AppendBlock, // a new block at the end, linked from the last one, then the header
        Rewrite,     // the file truncated to nothing, then written again whole
        Burst,       // Timing::burst one-block changes with no pause between the writes
    };
    // Makes one change of that kind (then the idle time); returns when it is complete.
    void change(Change kind, const Timing& timing);

    // Whether a reading's records (their StateHash) are one of the states this host completed.
    bool completed(std::uint64_t hash) const;
    std::size_t changes() const { return m_changes; }

private:
    struct Block {
        std::vector<std::int32_t> seq;
        std::int32_t gen = 0;
    };
    std::chrono::milliseconds pauseOf(const Timing& timing);
    std::vector<std::uint8_t> blockBytes(std::size_t index) const;
    std::vector<std::uint8_t> headerBytes() const;
    void writeAt(std::uint64_t offset, const std::vector<std::uint8_t>& bytes);
    void writeBlock(std::size_t index);
    void writeHeader();
    void rewriteBlock(std::size_t index);
    void commit();
    std::uint64_t hash() const;

    std::filesystem::path m_path;
    std::string m_password;
    std::uint32_t m_key = 0;
    std::vector<std::uint8_t> m_header; // as written first; counts are updated in place
    std::size_t m_recordSize = 0;
    std::size_t m_blockSize = 4096;
    std::size_t m_perBlock = 0;
    std::size_t m_initialRecords = 0;
    std::vector<Block> m_blocks;
    std::int32_t m_gen = 0;
    std::size_t m_changes = 0;
    std::mt19937 m_random{7};
    mutable std::mutex m_mutex;
    std::unordered_set<std::uint64_t> m_completed;
};

// How the host's engine saves a whole table file when it rebuilds it: the file cut to nothing,
// the first part of its new bytes written, a pause, then the rest.
struct Save {
    std::chrono::milliseconds pause{1000};
    double firstPart = 0.5; // of the bytes, written before the pause
};
// Saves `bytes` as the new contents of `file` that way; returns when the save is complete.
void saveFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes,
              const Save& how);

// A host that saves a table over and over, in a thread of its own, until it is stopped (or
// destroyed): each save as saveFile does, alternating between the given contents, with `idle`
// between two saves.
class RepeatedSaves {
public:
    RepeatedSaves(std::filesystem::path file, std::vector<std::vector<std::uint8_t>> contents,
                  Save how, std::chrono::milliseconds idle);
    ~RepeatedSaves();
    RepeatedSaves(const RepeatedSaves&) = delete;
    RepeatedSaves& operator=(const RepeatedSaves&) = delete;

    // Ends after the save under way, leaving the file as the last save wrote it.
    void stop();
    int saves() const { return m_saves.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_saves{0};
    std::thread m_thread;
};

// Readers that open the table over and over while the host writes, and what they saw.
struct ReadTally {
    std::atomic<int> readings{0}; // settled readings returned
    std::atomic<int> torn{0};     // returned, but not a state the host completed
    std::atomic<int> damage{0};   // reported an error other than "keeps changing"
    std::atomic<int> changing{0}; // reported that the table keeps changing
    std::atomic<int> fetched{0};  // later record fetches that matched their reading
    std::atomic<int> refetch{0};  // later fetches that said the table had changed since
    std::atomic<int> badFetch{0}; // later fetches that returned other records' bytes
    std::mutex mutex;
    std::vector<std::string> messages; // of the damage reports
    std::vector<double> millis;        // each returned reading's time, open to return
};

// Opens the table with Table (whole) or Reading (Seq and Gen, then a fetch of a few records)
// until stop is set, tallying what it saw.
void readUntil(const HostWriter& host, bool whole, int quietMs, const std::atomic<bool>& stop,
               ReadTally& tally, const std::string& password = {});

} // namespace hostwriter
