/*
 * Makes test tables by changing a few bytes of intact Paradox fixtures. damagedTables copies a
 * loaded fixture, lets a small lambda break the copy and collects the result under an id;
 * impossibleValueTables does the same with stored dates and times that are out of range but leave
 * the structure whole. Both depend on byte offsets that fit the named fixtures, so replacing a
 * fixture means checking its offsets. writeFuzzCorpus calls both and writes their tables, then the
 * smaller intact fixtures, as files of joined .DB and .MB bytes.
 */
#include "support/DamagedCorpus.h"

#include "fuzzinput/FuzzInput.h"
#include "support/Files.h"

#include <bit>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;
using testsupport::readFile;

void put8(Bytes& b, std::size_t at, unsigned v)
{
    // at() throws std::out_of_range when a fixture is shorter than an offset expects. Only the low
    // 8 bits of v are kept.
    b.at(at) = static_cast<std::uint8_t>(v);
}
void put16(Bytes& b, std::size_t at, unsigned v)
{
    // Low byte first: 0xF000 is written as 00 F0. Header and block numbers use this order, unlike
    // the stored field values below.
    put8(b, at, v & 0xFF);
    put8(b, at + 1, (v >> 8) & 0xFF);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
std::uint32_t get16(const Bytes& b, std::size_t at)
{
    return b.at(at) | (b.at(at + 1) << 8);
}
std::uint32_t get32(const Bytes& b, std::size_t at)
{
    return get16(b, at) | (get16(b, at + 2) << 16);
}

// Values as the format stores them: big-endian with the sign bit flipped (a negative double is
// stored with every bit inverted).
void putStoredInt32(Bytes& b, std::size_t at, std::int32_t v)
{
    // Flipping the sign bit makes the bytes sort like the numbers: -1 becomes 7F FF FF FF and 1
    // becomes 80 00 00 01.
    const std::uint32_t u = static_cast<std::uint32_t>(v) ^ 0x80000000u;
    for (int i = 0; i < 4; ++i)
        put8(b, at + static_cast<std::size_t>(i), (u >> (24 - 8 * i)) & 0xFF);
}
void putStoredDouble(Bytes& b, std::size_t at, double v)
{
    std::uint64_t u = std::bit_cast<std::uint64_t>(v);
    // 1.0 (3FF0...) becomes BFF0... and -1.0 (BFF0...) becomes 400F FFFF..., so negatives sort
    // below positives. The infinities and NaN go through the same rule, by their sign bit.
    u = (u & 0x8000000000000000ull) ? ~u : (u | 0x8000000000000000ull);
    for (int i = 0; i < 8; ++i)
        put8(b, at + static_cast<std::size_t>(i),
             static_cast<unsigned>((u >> (56 - 8 * i)) & 0xFF));
}

// Start of data block n (from 1) of an unencrypted table.
std::size_t blockAt(const Bytes& db, unsigned n)
{
    // Header size and block size (in KiB) come from the bytes themselves, so a lambda that changes
    // either must work out its offsets first. With a 221-byte header and 1 KiB blocks, block 2
    // starts at 221 + 1024 = 1245.
    return get16(db, 2) + (n - 1) * std::size_t{db.at(5)} * 1024;
}

// Start of record r (from 0) in block 1.
std::size_t recordAt(const Bytes& db, unsigned r)
{
    // The 6 bytes are the block's own header: two links and, at +4, the size word that the
    // add_data_size cases change. Records follow it without gaps.
    return blockAt(db, 1) + 6 + r * get16(db, 0);
}

// Compared with the joined input, .DB plus separator plus .MB; exactly 131072 bytes still passes.
constexpr std::size_t kMaxSeedBytes = 128 * 1024;

struct Base {
    std::string name;
    Bytes db;
    Bytes mb;
};

} // namespace

std::vector<DamagedTable> damagedTables(const fs::path& fixtures)
{
    std::vector<DamagedTable> out;
    if (!fs::is_directory(fixtures))
        return out;

    // A std::map keeps its elements in place when others are added, so the references that base
    // returns stay valid while later fixtures load. In a vector, orders could be left dangling.
    std::map<std::string, Base> bases;
    auto base = [&](const std::string& key, const std::string& db,
                    const std::string& mb = {}) -> const Base& {
        // The key alone decides: a known key returns the fixture loaded first, whatever paths the
        // call names.
        auto it = bases.find(key);
        if (it == bases.end()) {
            Base b{fs::path(db).filename().string(), readFile(fixtures / db),
                   mb.empty() ? Bytes{} : readFile(fixtures / mb)};
            it = bases.emplace(key, std::move(b)).first;
        }
        return it->second;
    };
    auto add = [&](const std::string& id, const Base& from,
                   const std::function<void(Bytes & db, Bytes & mb)>& damage) {
        // The damage runs on a copy, so each case starts from intact bytes.
        DamagedTable t{id, from.name, from.db, from.mb};
        damage(t.db, t.mb);
        out.push_back(std::move(t));
    };

    // ORDERS.DB: version 7, 11 fields, 224 records in a chain of 8 blocks of 2 KiB.
    const Base& orders = base("orders", "pdxdriver-db/ORDERS.DB");
    add("header_truncated", orders, [](Bytes& db, Bytes&) { db.resize(0x40); });
    add("header_cut_in_field_names", orders, [](Bytes& db, Bytes&) { db.resize(0x100); });
    // 0x60 ends the header before the field descriptors, which start at 0x78.
    add("header_size_too_small", orders, [](Bytes& db, Bytes&) { put16(db, 0x02, 0x60); });
    add("header_size_past_file", orders, [](Bytes& db, Bytes&) { put16(db, 0x02, 0xF000); });
    add("record_size_zero", orders, [](Bytes& db, Bytes&) { put16(db, 0x00, 0); });
    add("record_size_bigger_than_block", orders, [](Bytes& db, Bytes&) { put16(db, 0x00, 3000); });
    add("record_size_not_field_sum", orders, [](Bytes& db, Bytes&) { put16(db, 0x00, 72); });
    add("block_size_zero", orders, [](Bytes& db, Bytes&) { put8(db, 0x05, 0); });
    add("block_size_huge", orders, [](Bytes& db, Bytes&) { put8(db, 0x05, 200); });
    add("version_unknown", orders, [](Bytes& db, Bytes&) { put8(db, 0x39, 0x30); });
    add("version_too_old", orders, [](Bytes& db, Bytes&) { put8(db, 0x39, 2); });
    // The other table name length: the field names are looked for 182 bytes off.
    add("version_7_read_as_4x", orders, [](Bytes& db, Bytes&) { put8(db, 0x39, 9); });
    add("file_type_index", orders, [](Bytes& db, Bytes&) { put8(db, 0x04, 1); });
    add("file_type_unknown", orders, [](Bytes& db, Bytes&) { put8(db, 0x04, 9); });
    add("field_count_zero", orders, [](Bytes& db, Bytes&) { put16(db, 0x21, 0); });
    // 0xFFF0 is -16 as a signed 16-bit number and 65520 as an unsigned one.
    add("field_count_negative", orders, [](Bytes& db, Bytes&) { put16(db, 0x21, 0xFFF0); });
    add("field_count_huge", orders, [](Bytes& db, Bytes&) { put16(db, 0x21, 5000); });
    add("field_count_one_more", orders, [](Bytes& db, Bytes&) { put16(db, 0x21, 12); });
    add("key_field_count_too_big", orders, [](Bytes& db, Bytes&) { put16(db, 0x23, 50); });
    // Descriptors are pairs of a type byte and a size byte: 0x78 and 0x79 describe the first
    // field, and 0x78 + 9 is the size of the fifth.
    add("field_type_unknown", orders, [](Bytes& db, Bytes&) { put8(db, 0x78, 0x30); });
    add("field_size_wrong_for_type", orders, [](Bytes& db, Bytes&) { put8(db, 0x79, 4); });
    add("field_sizes_exceed_record", orders, [](Bytes& db, Bytes&) { put8(db, 0x78 + 9, 8); });
    add("field_names_unterminated", orders, [](Bytes& db, Bytes&) {
        // Names start after 11 descriptors, 12 pointers and the 261-byte table name.
        for (std::size_t i = 0x78 + 11 * 2 + 4 + 11 * 4 + 261; i < 2048; ++i)
            if (db[i] == 0)
                db[i] = 'x';
    });
    // One past the table's 8 blocks.
    add("first_block_beyond_count", orders, [](Bytes& db, Bytes&) { put16(db, 0x0E, 9); });
    add("first_block_far_out", orders, [](Bytes& db, Bytes&) { put16(db, 0x0E, 60000); });
    add("first_block_zero_with_records", orders, [](Bytes& db, Bytes&) { put16(db, 0x0E, 0); });
    add("chain_leaves_file", orders, [](Bytes& db, Bytes&) {
        // The word at 0x0C goes up to 100 along with the link, so 50 is below it and yet lies past
        // the 8 blocks. chain_next_beyond_count changes a link alone.
        put16(db, 0x0C, 100);
        put16(db, blockAt(db, 8), 50);
    });
    // A block's first word is its next link. With the blocks chained in file order, a walk now
    // goes 1, 2, 3, 2, 3 and never ends.
    add("chain_loops", orders, [](Bytes& db, Bytes&) { put16(db, blockAt(db, 3), 2); });
    add("chain_loops_on_itself", orders, [](Bytes& db, Bytes&) { put16(db, blockAt(db, 1), 1); });
    add("chain_next_beyond_count", orders,
        [](Bytes& db, Bytes&) { put16(db, blockAt(db, 2), 200); });
    // This cut falls among block 4's records, the next one inside its 6-byte header.
    add("blocks_truncated", orders, [](Bytes& db, Bytes&) { db.resize(blockAt(db, 4) + 100); });
    add("blocks_truncated_at_block_start", orders,
        [](Bytes& db, Bytes&) { db.resize(blockAt(db, 4) + 3); });
    add("record_count_too_high", orders, [](Bytes& db, Bytes&) { put32(db, 0x06, 225); });
    // 0xFFFFFFFB is -5 as a signed 32-bit number.
    add("record_count_negative", orders, [](Bytes& db, Bytes&) { put32(db, 0x06, 0xFFFFFFFB); });
    add("record_count_huge", orders, [](Bytes& db, Bytes&) { put32(db, 0x06, 0x7FFFFFFF); });
    // The word at +4 is the offset of the block's last record from its first, so it must be a
    // multiple of the record size, 71. A block of 28 records has 27 * 71 = 1917; 1916 is one
    // short.
    add("add_data_size_not_multiple", orders,
        [](Bytes& db, Bytes&) { put16(db, blockAt(db, 1) + 4, 1916); });
    add("add_data_size_negative", orders,
        [](Bytes& db, Bytes&) { put16(db, blockAt(db, 2) + 4, 0xFFFF); });
    // 2840 is a proper multiple of 71, so the rule it breaks is the 2 KiB block size.
    add("add_data_size_more_than_fit", orders,
        [](Bytes& db, Bytes&) { put16(db, blockAt(db, 1) + 4, 71 * 40); });
    // 0x8000 is -32768, the lowest signed 16-bit number, whose negation does not fit in 16 bits.
    add("add_data_size_minimum", orders,
        [](Bytes& db, Bytes&) { put16(db, blockAt(db, 5) + 4, 0x8000); });

    // AREACODE.DB: version 4.x (9), 4 fields, 135 records.
    const Base& areaCodes = base("areacodes", "pdxdriver-db/AREACODE.DB");
    add("version_4x_read_as_7", areaCodes, [](Bytes& db, Bytes&) { put8(db, 0x39, 12); });

    // STATES.DB: version 3.0, 221-byte header, 1 KiB blocks, the last one full on disk.
    const Base& states = base("states", "pdxdriver-v3/STATES.DB");
    // Block 2 starts at 1245, so the file ends at byte 1545.
    add("v3_last_block_cut_in_records", states,
        [](Bytes& db, Bytes&) { db.resize(blockAt(db, 2) + 300); });
    add("v3_field_count_huge", states, [](Bytes& db, Bytes&) { put16(db, 0x21, 40); });
    add("v3_header_truncated", states, [](Bytes& db, Bytes&) { db.resize(150); });

    // encrypted.db: a truncated encrypted block cannot decrypt into valid records.
    const Base& encrypted = base("encrypted", "pdxdriver-encrypt/encrypted.db");
    add("encrypted_block_truncated", encrypted, [](Bytes& db, Bytes&) { db.resize(2100); });
    add("encrypted_key_changed", encrypted, [](Bytes& db, Bytes&) { put32(db, 0x5C, 0x0A25E09B); });
    const Base& encMemo =
        base("encmemo", "pdxdriver-encrypt/encryptedmemo.db", "pdxdriver-encrypt/encryptedmemo.mb");
    add("encrypted_memo_file_truncated", encMemo, [](Bytes&, Bytes& mb) { mb.resize(8192); });

    // bcd.db: #2, #0, #32 in 3 records.
    const Base& bcd = base("bcd", "pdxdriver-fields/bcd.db");
    // For a BCD field the size byte holds the number of decimals, and 40 is above the limit of 32.
    add("bcd_decimals_too_many", bcd, [](Bytes& db, Bytes&) { put8(db, 0x79, 40); });
    // 0x2A carries the nibbles 2 and 10, and 10 is no decimal digit.
    add("bcd_nibble_above_nine", bcd,
        [](Bytes& db, Bytes&) { put8(db, recordAt(db, 0) + 16, 0x2A); });
    // The result is 0x7F, whose low six bits claim 63 decimals.
    add("bcd_value_decimals_too_many", bcd,
        [](Bytes& db, Bytes&) { put8(db, recordAt(db, 1), 0x40 | 0x3F); });

    // memo.db: Id +4, MEMO M250 (leader 240); record 1's 555 bytes in slot 0x3F of block 0x1000.
    const Base& memo = base("memo", "pdxdriver-fields/memo.db", "pdxdriver-fields/memo.mb");
    const std::size_t memoTail = 4 + 240; // pointer, length, modification number
    // Slot entries are 5 bytes each after the block's 12-byte header: 4096 + 12 + 315 = 4423.
    const std::size_t slot = 0x1000 + 12 + 5 * 0x3F;
    // The pointer's low byte is the slot and the rest is the block's offset. This value and the
    // 0x3F of the next case both keep slot 0x3F; only the block is wrong, far past the file here
    // and block 0 there.
    add("memo_pointer_outside_file", memo,
        [=](Bytes& db, Bytes&) { put32(db, recordAt(db, 0) + memoTail, 0x7FFFFF3F); });
    add("memo_pointer_into_header_block", memo,
        [=](Bytes& db, Bytes&) { put32(db, recordAt(db, 0) + memoTail, 0x3F); });
    // One more than the 555 bytes the slot holds.
    add("memo_length_mismatch", memo,
        [=](Bytes& db, Bytes&) { put32(db, recordAt(db, 0) + memoTail + 4, 556); });
    add("memo_length_huge", memo,
        [=](Bytes& db, Bytes&) { put32(db, recordAt(db, 0) + memoTail + 4, 0xFFFFFFF0); });
    // The low byte comes first, so this changes the slot alone: 0x50 is 80, past the last slot,
    // 63.
    add("memo_slot_out_of_range", memo,
        [=](Bytes& db, Bytes&) { put8(db, recordAt(db, 0) + memoTail, 0x50); });
    add("memo_slot_deleted", memo, [=](Bytes&, Bytes& mb) { put8(mb, slot + 4, 0); });
    // Slot entries give the data's place in 16-byte units. 1 means byte 16, inside the slot table
    // that starts at 12; 0xFF in the next case means byte 4080, too near the end of a 4 KiB block
    // for 555 bytes.
    add("memo_slot_data_in_slot_table", memo, [=](Bytes&, Bytes& mb) { put8(mb, slot, 1); });
    add("memo_slot_data_past_block", memo, [=](Bytes&, Bytes& mb) { put8(mb, slot, 0xFF); });
    add("memo_block_type_free", memo, [](Bytes&, Bytes& mb) { put8(mb, 0x1000, 4); });
    add("memo_block_count_zero", memo, [](Bytes&, Bytes& mb) { put16(mb, 0x1001, 0); });
    add("memo_file_missing", memo, [](Bytes&, Bytes& mb) { mb.clear(); });
    // 200 bytes into the block is before the entry of slot 0x3F, at 327, so the slot table itself
    // is cut.
    add("memo_file_truncated", memo, [](Bytes&, Bytes& mb) { mb.resize(0x1000 + 200); });
    add("memo_file_tiny", memo, [](Bytes&, Bytes& mb) { mb.resize(100); });
    add("memo_file_not_a_memo_file", memo, [](Bytes&, Bytes& mb) { put8(mb, 0, 7); });

    // graphic240.db: Id +4, Graph G250; one 20,078-byte picture in a single-value block.
    const Base& graphic =
        base("graphic", "pdxdriver-fields/graphic240.db", "pdxdriver-fields/graphic240.mb");
    const std::size_t graphicTail = 4 + 240;
    // A single-value block has no slots, so a pointer that names slot 0x10 contradicts the block's
    // type.
    add("memo_single_block_with_slot", graphic,
        [=](Bytes& db, Bytes&) { put8(db, recordAt(db, 0) + graphicTail, 0x10); });
    add("memo_single_block_length_mismatch", graphic, [=](Bytes& db, Bytes&) {
        const std::size_t at = recordAt(db, 0) + graphicTail + 4;
        put32(db, at, get32(db, at) + 1);
    });
    // Clearing the pointer's low byte leaves the block's offset. A count of 1 stands for 4 KiB,
    // too little for 20,078 bytes.
    add("memo_single_block_too_small", graphic, [=](Bytes& db, Bytes& mb) {
        const std::size_t block = get32(db, recordAt(db, 0) + graphicTail) & 0xFFFFFF00u;
        put16(mb, block + 1, 1);
    });
    return out;
}

std::vector<DamagedTable> impossibleValueTables(const fs::path& fixtures)
{
    std::vector<DamagedTable> out;
    if (!fs::is_directory(fixtures))
        return out;
    // Returns the fixture by value, without a memo file, so stamps and dates own their bytes.
    auto base = [&](const std::string& db) {
        return Base{fs::path(db).filename().string(), readFile(fixtures / db), {}};
    };
    auto add = [&](const std::string& id, const Base& from,
                   const std::function<void(Bytes&)>& set) {
        DamagedTable t{id, from.name, from.db, from.mb};
        set(t.db);
        out.push_back(std::move(t));
    };
    const double inf = std::numeric_limits<double>::infinity();

    // timestamp.db: one Timestamp field; record 1 holds 2020-02-01 01:00:01.
    const Base stamps = base("pdxdriver-fields/timestamp.db");
    // v is captured by copy because the returned setter runs after stamp has ended.
    auto stamp = [](double v) {
        return [v](Bytes& db) { putStoredDouble(db, recordAt(db, 1), v); };
    };
    add("timestamp_nan", stamps, stamp(std::numeric_limits<double>::quiet_NaN()));
    add("timestamp_infinite", stamps, stamp(inf));
    add("timestamp_minus_infinite", stamps, stamp(-inf));
    add("timestamp_1e300", stamps, stamp(1e300));
    add("timestamp_negative", stamps, stamp(-86400000.0 * 3));
    // Timestamps count milliseconds, and day 1 starts at 86,400,000, so this is the last
    // millisecond before it.
    add("timestamp_before_day_one", stamps, stamp(86399999.0));
    // 9999-12-31 is day 3652059, so 3652060 is the first day past the range; date_past_9999 uses
    // the same number.
    add("timestamp_past_9999", stamps, stamp(3652060.0 * 86400000.0));

    // date7.db: DATE (+0) and TIME (+4); record 0 holds 2018-01-01 10:00:00.
    const Base dates = base("pdxdriver-fields/date7.db");
    // TIME comes after the 4-byte DATE, hence the + 4.
    auto time = [](std::int32_t v) {
        return [v](Bytes& db) { putStoredInt32(db, recordAt(db, 0) + 4, v); };
    };
    auto date = [](std::int32_t v) {
        return [v](Bytes& db) { putStoredInt32(db, recordAt(db, 0), v); };
    };
    add("time_negative", dates, time(-1));
    // The last valid time is 86,399,999; 90,000,000 in the next case is 25 hours.
    add("time_of_24_hours", dates, time(86400000));
    add("time_past_a_day", dates, time(90000000));
    add("time_highest", dates, time(std::numeric_limits<std::int32_t>::max()));
    add("date_zero", dates, date(0));
    add("date_negative", dates, date(-5));
    add("date_past_9999", dates, date(3652060));
    add("date_highest", dates, date(std::numeric_limits<std::int32_t>::max()));
    return out;
}

std::size_t writeFuzzCorpus(const fs::path& fixtures, const fs::path& dir)
{
    fs::create_directories(dir);
    std::size_t count = 0;
    auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error((dir / name).string() + ": cannot be written");
        // Reached only when the check above has not thrown.
        ++count;
    };
    // Ids become file names, so they must differ across both lists: a repeated id would overwrite
    // the earlier file and still be counted.
    for (const DamagedTable& t : damagedTables(fixtures))
        write(t.id + ".bin", fuzzinput::join(t.db, t.mb));
    for (const DamagedTable& t : impossibleValueTables(fixtures))
        write(t.id + ".bin", fuzzinput::join(t.db, t.mb));
    // With no fixtures directory the two loops above get empty lists, but this walk throws
    // std::filesystem::filesystem_error.
    for (const auto& entry : fs::recursive_directory_iterator(fixtures)) {
        const fs::path& p = entry.path();
        std::string ext = p.extension().string();
        // Lowers ASCII letters only, whatever the locale, so .DB and .db both count as tables.
        for (char& c : ext)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (!entry.is_regular_file() || ext != ".db")
            continue;
        Bytes mb;
        // The first memo file found wins. If there is none, mb stays empty and join adds no
        // separator.
        for (const char* memoExt : {".MB", ".mb"}) {
            fs::path memo = p;
            memo.replace_extension(memoExt);
            if (fs::is_regular_file(memo)) {
                mb = readFile(memo);
                break;
            }
        }
        // Big seeds only slow the fuzzer down; the small tables cover the same structures.
        const Bytes seed = fuzzinput::join(readFile(p), mb);
        // The parent folder's name keeps tables of the same name apart: pdxdriver-db/ORDERS.DB
        // becomes seed_pdxdriver-db_ORDERS.DB.bin.
        if (seed.size() <= kMaxSeedBytes)
            write("seed_" + p.parent_path().filename().string() + "_" + p.filename().string() +
                      ".bin",
                  seed);
    }
    return count;
}
