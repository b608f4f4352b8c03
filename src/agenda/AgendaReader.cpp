#include "agenda/AgendaReader.h"

#include "host/HostSchema.h"
#include "paradox/Calendar.h"
#include "paradox/CodePage.h"
#include "paradox/PageArray.h"
#include "paradox/Parallel.h"
#include "paradox/Reading.h"
#include "paradox/Table.h"
#include "schedule/EventSelection.h"
#include "tables/Field.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <span>
#include <utility>

using pdx::PageArray;

namespace {

// The event table's fields read, by their place in `Store::event`.
enum EventSlot {
    Recno,
    Who,
    Date,
    Time,
    Duration,
    Type,
    Where,
    Summary,
    DateAdded,
    TimeAdded,
    WhoAdded,
    Memo,
    EventSlots
};
constexpr std::array<const char*, EventSlots> kEventNames = {host::events::Recno,
                                                             host::events::Who,
                                                             host::events::EventDate,
                                                             host::events::EventTime,
                                                             host::events::Duration,
                                                             host::events::Type,
                                                             host::events::Where,
                                                             host::events::Summary,
                                                             "DateAdded",
                                                             "TimeAdded",
                                                             "WhoAdded",
                                                             "Memo"};

enum ContactSlot {
    Db,
    Company,
    FirstName,
    LastName,
    Addr1,
    City,
    State,
    Zip,
    Phone1,
    Phone2,
    Fax1,
    ContactSlots
};
constexpr std::array<const char*, ContactSlots> kContactNames = {
    host::contacts::DB,       host::contacts::Company, host::contacts::FirstName,
    host::contacts::LastName, host::contacts::Addr1,   host::contacts::City,
    host::contacts::State,    host::contacts::Zip,     host::contacts::Phone1,
    host::contacts::Phone2,   host::contacts::Fax1};

bool ascii(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A text of a single-byte code page straight to UTF-8, each byte from a table made once, so
// that threads can decode at once (the table's own decoder keeps a state). A text of ASCII
// stays as it is, as the table's decoding leaves it.
class ByteDecoder {
public:
    explicit ByteDecoder(int codePage)
    {
        const QByteArray name = QByteArray::fromStdString(pdx::charsetName(codePage));
        QStringDecoder decoder(name.constData());
        if (!decoder.isValid())
            decoder = QStringDecoder(QStringDecoder::Latin1);
        QByteArray every, joined;
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            every += byte;
            const QByteArray utf8 = QString(decoder.decode(QByteArrayView(&byte, 1))).toUtf8();
            decoder.resetState();
            if (utf8.size() > qsizetype(sizeof m_utf8[b]))
                return;
            std::copy(utf8.begin(), utf8.end(), m_utf8[b]);
            m_size[b] = static_cast<std::uint8_t>(utf8.size());
            joined += utf8;
        }
        // A code page of several bytes a character decodes a run otherwise than byte by byte.
        m_ok = QString(decoder.decode(every)).toUtf8() == joined;
    }
    bool ok() const { return m_ok; }
    void append(std::string& out, std::string_view bytes) const
    {
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            out.append(m_utf8[b], m_size[b]);
        }
    }

private:
    char m_utf8[256][4] = {};
    std::uint8_t m_size[256] = {};
    bool m_ok = false;
};

// The blocks that the texts of records are written in. Runs on several threads write at once,
// each into a room of its own that it takes from the room that the runs before it left in the
// blocks, or in a block mapped anew: a record is written once where it stays, never copied as a
// run's texts grow, and the blocks are huge pages where the system gives them (PageArray), few
// to fault in and to let go; the tables' texts share them, so that little is left unused.
class TextBlocks {
public:
    // A block's room that a run writes in: `used` of its `size` bytes.
    struct Room {
        std::uint32_t block = 0;
        char* data = nullptr;
        std::size_t used = 0, size = 0;
    };
    // A room in which `need` bytes fit, `left` (a run's room that is too small) handed back.
    Room take(const Room& left, std::size_t need)
    {
        const std::lock_guard lock(m_mutex);
        if (left.data && left.size - left.used >= kSmallest)
            m_rooms.push_back(left);
        if (need == 0)
            return {};
        for (auto r = m_rooms.begin(); r != m_rooms.end(); ++r)
            if (r->size - r->used >= need) {
                const Room found = *r;
                m_rooms.erase(r);
                return found;
            }
        PageArray<char>& block = m_blocks.emplace_back(std::max(kBlock, need));
        return {static_cast<std::uint32_t>(m_blocks.size() - 1), block.data(), 0, block.size()};
    }
    const char* at(std::uint32_t block, std::uint32_t offset) const
    {
        return m_blocks[block].data() + offset;
    }

private:
    // A block's size, but for a record that needs more.
    static constexpr std::size_t kBlock = std::size_t{2} << 20;
    // Less room than this left in a block is not worth handing back.
    static constexpr std::size_t kSmallest = 4096;
    std::mutex m_mutex; // over m_blocks and m_rooms while runs write
    std::vector<PageArray<char>> m_blocks;
    std::vector<Room> m_rooms; // the room handed back by the runs that left it
};

// The texts of some records of a table, each record's one after another in a block of
// `blocks`, every text as UTF-8 behind its length (kNull for NULL).
class Texts {
    using Room = TextBlocks::Room;

public:
    static constexpr std::uint32_t kNull = 0xFFFFFFFF;
    struct Place {
        std::uint32_t block = 0, offset = 0;
    };

    // Where one run writes its records.
    class Writer {
    public:
        explicit Writer(Texts& texts) : m_texts(texts) {}
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;
        // Record `record`'s texts: each of `texts`.
        void put(std::size_t record, std::span<const AgendaEvent::Text> texts)
        {
            std::size_t need = texts.size() * sizeof(std::uint32_t);
            for (const AgendaEvent::Text& t : texts)
                if (t)
                    need += std::min<std::size_t>(t->size(), kNull - 1);
            if (m_room.size - m_room.used < need)
                m_room = m_texts.m_blocks.take(m_room, need);
            char* head = m_room.data + m_room.used;
            char* text = head + texts.size() * sizeof(std::uint32_t);
            for (std::size_t j = 0; j < texts.size(); ++j) {
                const std::uint32_t size =
                    texts[j] ? static_cast<std::uint32_t>(
                                   std::min<std::size_t>(texts[j]->size(), kNull - 1))
                             : kNull;
                std::memcpy(head + j * sizeof size, &size, sizeof size);
                if (texts[j]) {
                    std::memcpy(text, texts[j]->data(), size);
                    text += size;
                }
            }
            m_texts.m_at[record] = {m_room.block, static_cast<std::uint32_t>(m_room.used)};
            m_room.used += need;
        }
        // The room left in its block handed back for the runs after it.
        void finish() { m_room = m_texts.m_blocks.take(m_room, 0); }

    private:
        Texts& m_texts;
        Room m_room;
    };

    Texts(TextBlocks& blocks, int fields) : m_blocks(blocks), m_fields(fields) {}
    int fields() const { return m_fields; }
    void resize(std::size_t records) { m_at = PageArray<Place>(records); }
    AgendaEvent::Text get(std::size_t record, int k) const
    {
        if (k < 0)
            return std::nullopt;
        const char* p = at(record);
        std::size_t offset = std::size_t(m_fields) * sizeof(std::uint32_t);
        std::uint32_t size = 0;
        for (int j = 0;; ++j) {
            std::memcpy(&size, p + std::size_t(j) * sizeof size, sizeof size);
            if (j == k)
                break;
            if (size != kNull)
                offset += size;
        }
        if (size == kNull)
            return std::nullopt;
        return std::string_view(p + offset, size);
    }
    // A record's texts asked for ahead of their use: records are read in the selection's
    // order, which scatters them over the blocks. Inlined by force: a call left to it would be
    // taken for one without effect (it returns nothing and writes nothing) and dropped.
    [[gnu::always_inline]] void prefetch(std::size_t record) const
    {
        const char* p = at(record);
        for (int line = 0; line < 4; ++line)
            __builtin_prefetch(p + 64 * line);
    }
    // Every text of a record, in one pass over its lengths: the j-th to `put(j, text)`, none for
    // NULL.
    template <std::size_t Count, class Put> void each(std::size_t record, Put&& put) const
    {
        const char* p = at(record);
        const char* text = p + std::size_t(m_fields) * sizeof(std::uint32_t);
        for (std::size_t j = 0; j < Count; ++j) {
            std::uint32_t size = 0;
            std::memcpy(&size, p + j * sizeof size, sizeof size);
            if (size == kNull) {
                put(j, std::nullopt);
            } else {
                put(j, std::string_view(text, size));
                text += size;
            }
        }
    }

private:
    [[gnu::always_inline]] const char* at(std::size_t record) const
    {
        const Place at = m_at[record];
        return m_blocks.at(at.block, at.offset);
    }
    TextBlocks& m_blocks;
    int m_fields;
    PageArray<Place> m_at;
};

// The event table's fields that are texts, by their place in a record's texts as read.
constexpr std::array<EventSlot, 7> kEventTexts = {Recno, Who, Type, Where, Summary, WhoAdded, Memo};
enum EventText { RecnoText, WhoText, TypeText, WhereText, SummaryText, WhoAddedText, MemoText };
// What the store keeps of an event's texts, by their place: its key without the repeat mark,
// made once as the event is read, in place of the Recno and WhoAdded that only the key uses.
enum StoredText { KeyStored, WhoStored, TypeStored, WhereStored, SummaryStored, MemoStored };
constexpr std::size_t kStoredTexts = 6;
// The fields of an event that its stored texts and its contact's go into, by their place (the
// key, which gets its repeat mark, apart).
constexpr std::array<AgendaEvent::Text AgendaEvent::*, kStoredTexts> kEventMembers = {
    nullptr,
    &AgendaEvent::who,
    &AgendaEvent::type,
    &AgendaEvent::where,
    &AgendaEvent::summary,
    &AgendaEvent::memo};
constexpr std::array<AgendaEvent::Text AgendaEvent::*, ContactSlots> kContactMembers = {
    &AgendaEvent::database, &AgendaEvent::company, &AgendaEvent::firstName, &AgendaEvent::lastName,
    &AgendaEvent::address,  &AgendaEvent::city,    &AgendaEvent::state,     &AgendaEvent::zip,
    &AgendaEvent::phone1,   &AgendaEvent::phone2,  &AgendaEvent::fax};
// A date, a time or a duration: none, or its value.
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();

// What an event is written with besides its texts (the host's stamp of when it was added goes
// into its key, made as it is read).
struct Moments {
    std::int32_t date = kNone, time = kNone;
    std::int32_t duration = 0;
    bool hasDuration = false;
};

std::optional<QDate> dateOf(std::int32_t day)
{
    return day == kNone ? std::nullopt : std::optional(dateFromDayNumber(day));
}

std::optional<QTime> timeOf(std::int32_t ms)
{
    return ms == kNone ? std::nullopt : std::optional(QTime::fromMSecsSinceStartOfDay(ms));
}

// An event's key without its repeat mark, from its texts, moments and when it was added.
void keyOf(std::string& key, const Moments& mo, std::int32_t dateAdded, std::int32_t timeAdded,
           std::span<const AgendaEvent::Text> texts)
{
    AgendaStamp stamp;
    stamp.dateAdded = dateOf(dateAdded);
    stamp.timeAdded = timeOf(timeAdded);
    stamp.whoAdded = texts[WhoAddedText].value_or(std::string_view());
    AgendaKeys::base(key, texts[RecnoText].value_or(std::string_view()), stamp, dateOf(mo.date),
                     timeOf(mo.time), texts[WhoText].value_or(std::string_view()));
}

// Events made into a format's text in runs of this many.
constexpr std::size_t kRunEvents = 1024;

} // namespace

// What the formats write of the selection's events, held compactly: the stored fields' bytes
// are let go once their texts are made.
struct AgendaReader::Store {
    std::array<int, EventSlots> event{};
    std::array<int, ContactSlots> contact{};
    TextBlocks blocks;
    Texts events{blocks, int(kStoredTexts)}, contacts{blocks, ContactSlots};
    // Per event, in the selection's order, each set once by the thread that reads the event.
    PageArray<Moments> moments;
    PageArray<std::uint32_t> contactAt; // its contact's place in `contacts`
    PageArray<std::uint32_t> repeats;   // how many keys like its own came before
};

namespace {

// The texts of `count` records of a table, the k-th `row(k)`, read in chunks of the file's
// order, each chunk fetched and made into texts by one run, so that the reading of one chunk
// overlaps the making of another and no pass waits for the slowest thread between the two.
// `prepare(records)` gives what a chunk's texts are made with (its `threads` says whether
// several threads may make them); `make(context, records, i, place, later, writer)` puts the
// texts of the i-th of `records` with `writer`, as the store's record `place` (`places[k]` for
// the k-th), and may ask ahead for what it keeps of record `later`, a few after it in the chunk.
// `after(records)` sees each chunk once made.
template <class Row, class Prepare, class Make, class After> class ChunkedTexts {
public:
    ChunkedTexts(const TableState& state, std::size_t count, Row row,
                 std::span<const std::uint32_t> places, const std::vector<int>& fields,
                 Texts& texts, Prepare prepare, Make make, After after)
        : m_state(state), m_size(count), m_row(std::move(row)), m_places(places), m_fields(fields),
          m_texts(texts), m_prepare(std::move(prepare)), m_make(std::move(make)),
          m_after(std::move(after))
    {
        // A few chunks a thread, so that one slowed thread leaves its share to the others,
        // but none so small that the blocks at its ends are read twice too often.
        const std::size_t wanted = 4 * std::size_t{pdx::WorkerPool::shared().threads()};
        m_chunk = std::clamp<std::size_t>((count + wanted - 1) / wanted, kMinChunk, kMaxChunk);
        m_count = (count + m_chunk - 1) / m_chunk;
        // The fields' types are the table's, the same for every chunk: asked of no records.
        m_threads = m_prepare(m_state.fetch({}, m_fields)).threads;
    }
    std::size_t chunks() const { return m_count; }
    // Whether the chunks may be made on several threads at once.
    bool threads() const { return m_threads; }
    void run(std::size_t c)
    {
        const std::size_t from = c * m_chunk;
        const std::size_t to = std::min(m_size, from + m_chunk);
        std::vector<std::size_t> chunk(to - from);
        for (std::size_t k = 0; k < chunk.size(); ++k)
            chunk[k] = m_row(from + k);
        const pdx::Records records = m_state.fetch(chunk, m_fields);
        const auto context = m_prepare(records);
        Texts::Writer writer(m_texts);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            m_make(context, records, i, m_places[from + i],
                   m_places[std::min(to - 1, from + i + kAhead)], writer);
        writer.finish();
        m_after(records);
    }

private:
    static constexpr std::size_t kMinChunk = 1024, kMaxChunk = 8192;
    static constexpr std::size_t kAhead = 8;
    const TableState& m_state;
    std::size_t m_size;
    Row m_row;
    std::span<const std::uint32_t> m_places;
    const std::vector<int>& m_fields;
    Texts& m_texts;
    Prepare m_prepare;
    Make m_make;
    After m_after;
    std::size_t m_chunk = 1, m_count = 0;
    bool m_threads = false;
};

template <class Row, class Prepare, class Make, class After>
ChunkedTexts(const TableState&, std::size_t, Row, std::span<const std::uint32_t>,
             const std::vector<int>&, Texts&, Prepare, Make, After)
    -> ChunkedTexts<Row, Prepare, Make, After>;

// The chunks of several tables, those that threads can make on the worker pool in one pass
// (each table's chunks in order, so the first table's first), the others on this thread.
template <class... Tables> void readAll(Tables&... tables)
{
    std::vector<std::function<void()>> parallel;
    const auto collect = [&](auto& table) {
        if (table.threads())
            for (std::size_t c = 0; c < table.chunks(); ++c)
                parallel.push_back([&table, c] { table.run(c); });
    };
    (collect(tables), ...);
    pdx::WorkerPool::shared().run(parallel.size(), [&](std::size_t k) { parallel[k](); });
    const auto alone = [](auto& table) {
        if (!table.threads())
            for (std::size_t c = 0; c < table.chunks(); ++c)
                table.run(c);
    };
    (alone(tables), ...);
}

} // namespace

namespace {

// A field's text as UTF-8: the stored bytes when they are ASCII, else decoded into `scratch`
// (by `bytes` where it can, which threads may share; else by the table, on one thread).
AgendaEvent::Text textOf(const TableState& state, const ByteDecoder& bytes,
                         const pdx::Records& records, std::size_t i, int field,
                         std::string& scratch)
{
    if (field < 0)
        return std::nullopt;
    const pdx::Cell cell = records.cell(i, field);
    if (cell.isNull())
        return std::nullopt;
    if (cell.field().type == pdx::FieldType::Alpha) {
        const std::string_view stored = cell.alpha();
        if (ascii(stored))
            return stored;
        if (bytes.ok()) {
            scratch.clear();
            bytes.append(scratch, stored);
            return std::string_view(scratch);
        }
    }
    const QByteArray utf8 = state.text(records, i, field).toUtf8();
    scratch.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    return std::string_view(scratch);
}

// The same for an Alpha field from its column, without a check per value (a pass that has
// checked the fields' types): the stored bytes up to the first NUL, none for NULL.
AgendaEvent::Text alphaText(const pdx::Records::Column& column, std::size_t i,
                            const ByteDecoder& bytes, std::string& scratch)
{
    if (!column.field)
        return std::nullopt;
    const std::uint8_t* p = column.at(i);
    if (p[0] == 0)
        return std::nullopt;
    const auto size = static_cast<std::size_t>(column.field->size);
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, size));
    const std::string_view stored(reinterpret_cast<const char*>(p),
                                  end ? static_cast<std::size_t>(end - p) : size);
    if (ascii(stored))
        return stored;
    scratch.clear();
    bytes.append(scratch, stored);
    return std::string_view(scratch);
}

bool isMemo(pdx::FieldType type)
{
    using T = pdx::FieldType;
    return type == T::Memo || type == T::FmtMemo || type == T::Blob || type == T::Ole ||
           type == T::Graphic;
}

// Whether the texts of these records can be made on several threads: every text field stored
// as Alpha (a memo as a memo, a duration as a number or Alpha) in a code page that `bytes`
// decodes.
bool threadsCanDecode(const pdx::Records& records, const ByteDecoder& bytes,
                      const std::vector<int>& texts, int memo, int duration)
{
    using T = pdx::FieldType;
    const auto type = [&](int f) { return records.column(f).field->type; };
    if (!bytes.ok())
        return false;
    for (const int f : texts)
        if (f >= 0 && f != memo && type(f) != T::Alpha)
            return false;
    if (memo >= 0 && !isMemo(type(memo)))
        return false;
    if (duration >= 0) {
        const T t = type(duration);
        if (t != T::Short && t != T::Long && t != T::AutoInc && t != T::Alpha)
            return false;
    }
    return true;
}

} // namespace

AgendaReader::AgendaReader(std::shared_ptr<const SelectedEvents> selection, bool memos)
    : m_selection(std::move(selection)), m_store(std::make_unique<Store>())
{
    if (!m_selection || m_selection->empty())
        return;
    const SelectedEvents& s = *m_selection;
    const TableState& events = s.eventState();
    const TableState& contacts = s.contactState();
    Store& st = *m_store;
    // Each field looked up once by name, not per event.
    std::vector<int> eventFields, contactFields;
    for (int slot = 0; slot < EventSlots; ++slot) {
        const int f = slot == Memo && !memos
                          ? -1
                          : events.fieldIndex(QLatin1String(kEventNames[std::size_t(slot)]));
        st.event[std::size_t(slot)] = f;
        if (f >= 0)
            eventFields.push_back(f);
    }
    for (int slot = 0; slot < ContactSlots; ++slot) {
        const int f = contacts.fieldIndex(QLatin1String(kContactNames[std::size_t(slot)]));
        st.contact[std::size_t(slot)] = f;
        if (f >= 0)
            contactFields.push_back(f);
    }
    const std::size_t n = s.size();
    const int memo = st.event[Memo];
    const int duration = st.event[Duration];

    // The events in the file's order, each kept at its place in the selection.
    PageArray<std::uint32_t> byFile(n);
    {
        PageArray<std::uint32_t> starts(events.recordCount() + 1);
        for (std::size_t i = 0; i < n; ++i)
            ++starts[s.eventRecord(i) + 1];
        for (std::size_t r = 1; r < starts.size(); ++r)
            starts[r] += starts[r - 1];
        for (std::size_t i = 0; i < n; ++i)
            byFile[starts[s.eventRecord(i)]++] = static_cast<std::uint32_t>(i);
    }
    st.moments = PageArray<Moments>(n);
    st.events.resize(n);
    // Each key made and hashed as its event is read, while its texts are at hand.
    PageArray<std::uint64_t> hashes(n);
    const ByteDecoder eventBytes(events.codePage());
    std::vector<int> eventTexts;
    for (const EventSlot slot : kEventTexts)
        eventTexts.push_back(st.event[slot]);
    // Each contact once, in the order of the file.
    std::vector<std::size_t> contactRows;
    st.contactAt = PageArray<std::uint32_t>(n);
    {
        // Each contact's place plus one, 0 for a contact of no selected event.
        PageArray<std::uint32_t> place(contacts.recordCount());
        for (std::size_t i = 0; i < n; ++i)
            place[s.contactRecord(i)] = 1;
        for (std::size_t r = 0; r < place.size(); ++r)
            if (place[r]) {
                contactRows.push_back(r);
                place[r] = static_cast<std::uint32_t>(contactRows.size());
            }
        for (std::size_t i = 0; i < n; ++i)
            st.contactAt[i] = place[s.contactRecord(i)] - 1;
    }
    std::vector<std::uint32_t> contactPlaces(contactRows.size());
    for (std::size_t k = 0; k < contactPlaces.size(); ++k)
        contactPlaces[k] = static_cast<std::uint32_t>(k);
    st.contacts.resize(contactRows.size());
    const ByteDecoder contactBytes(contacts.codePage());
    const std::vector<int> contactTexts(st.contact.begin(), st.contact.end());
    // What a chunk's texts are made with: whether threads can make them, and the columns of
    // its text fields when they can.
    struct EventChunk {
        bool threads = false;
        std::array<pdx::Records::Column, kEventTexts.size()> columns{};
        // Date, Time, DateAdded, TimeAdded where they have those types, and a Long duration.
        std::array<pdx::Records::Column, 4> moments{};
        pdx::Records::Column duration{};
    };
    ChunkedTexts eventChunks(
        events, n, [&](std::size_t k) { return std::size_t{s.eventRecord(byFile[k])}; }, byFile,
        eventFields, st.events,
        [&](const pdx::Records& r) {
            EventChunk chunk;
            chunk.threads = threadsCanDecode(r, eventBytes, eventTexts, memo, duration);
            for (std::size_t k = 0; k < kEventTexts.size(); ++k)
                if (chunk.threads && eventTexts[k] >= 0 && eventTexts[k] != memo)
                    chunk.columns[k] = r.column(eventTexts[k]);
            using T = pdx::FieldType;
            const std::array<std::pair<int, T>, 4> moments = {
                std::pair(st.event[Date], T::Date), std::pair(st.event[Time], T::Time),
                std::pair(st.event[DateAdded], T::Date), std::pair(st.event[TimeAdded], T::Time)};
            for (std::size_t k = 0; k < moments.size(); ++k)
                if (moments[k].first >= 0 &&
                    r.column(moments[k].first).field->type == moments[k].second)
                    chunk.moments[k] = r.column(moments[k].first);
            if (duration >= 0) {
                const T type = r.column(duration).field->type;
                if (type == T::Long || type == T::AutoInc)
                    chunk.duration = r.column(duration);
            }
            return chunk;
        },
        [&](const EventChunk& chunk, const pdx::Records& r, std::size_t i, std::uint32_t place,
            std::uint32_t later, Texts::Writer& writer) {
            // What is kept by the selection's place lies scattered: asked for a few events ahead.
            __builtin_prefetch(&st.moments[later], 1);
            __builtin_prefetch(&hashes[later], 1);
            const bool eventThreads = chunk.threads;
            thread_local std::vector<std::string> scratch;
            scratch.resize(kEventTexts.size() + 1);
            std::array<AgendaEvent::Text, kEventTexts.size()> texts{};
            for (std::size_t k = 0; k < kEventTexts.size(); ++k) {
                const int f = eventTexts[k];
                if (f == memo)
                    continue;
                texts[k] = eventThreads ? alphaText(chunk.columns[k], i, eventBytes, scratch[k])
                                        : textOf(events, eventBytes, r, i, f, scratch[k]);
            }
            if (memo >= 0 && !r.cell(i, memo).isNull()) {
                std::string& m = scratch[kEventTexts.size() - 1];
                if (eventThreads) {
                    std::string stored = r.blobUnchecked(i, memo);
                    if (ascii(stored)) {
                        m = std::move(stored);
                    } else {
                        m.clear();
                        eventBytes.append(m, stored);
                    }
                } else {
                    const QByteArray utf8 = events.memoText(r, i, memo).toUtf8();
                    m.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
                }
                texts[kEventTexts.size() - 1] = std::string_view(m);
            }
            Moments mo;
            // A moment of another type than its own is none, as a NULL or invalid one.
            const auto moment = [&](std::size_t k, bool (*valid)(std::int64_t)) {
                const pdx::Records::Column& c = chunk.moments[k];
                const auto v = c.field ? c.int32(i) : std::nullopt;
                return v && valid(*v) ? *v : kNone;
            };
            mo.date = moment(0, pdx::validDay);
            mo.time = moment(1, pdx::validTimeMs);
            if (chunk.duration.field) {
                if (const auto v = chunk.duration.int32(i)) {
                    mo.duration = *v;
                    mo.hasDuration = true;
                }
            } else if (duration >= 0) {
                const pdx::Cell cell = r.cell(i, duration);
                if (!cell.isNull()) {
                    switch (cell.field().type) {
                    case pdx::FieldType::Short:
                    case pdx::FieldType::Long:
                    case pdx::FieldType::AutoInc:
                        mo.duration = cell.integer();
                        mo.hasDuration = true;
                        break;
                    default:
                        if (const auto t = textOf(events, eventBytes, r, i, duration,
                                                  scratch[kEventTexts.size()])) {
                            mo.duration = QByteArray(t->data(), qsizetype(t->size())).toInt();
                            mo.hasDuration = true;
                        }
                    }
                }
            }
            st.moments[place] = mo;
            thread_local std::string key;
            keyOf(key, mo, moment(2, pdx::validDay), moment(3, pdx::validTimeMs), texts);
            hashes[place] = AgendaKeys::hash(key);
            const std::array<AgendaEvent::Text, kStoredTexts> stored = {
                std::string_view(key), texts[WhoText],     texts[TypeText],
                texts[WhereText],      texts[SummaryText], texts[MemoText]};
            writer.put(place, stored);
        },
        [&](const pdx::Records& r) {
            // The memo file is checked once a batch, after its last value, not once per value.
            if (memo >= 0 && !r.current())
                throw pdx::Changed(std::string(host::events::Table) +
                                   ": the table has changed since it was read");
        });
    struct ContactChunk {
        bool threads = false;
        std::array<pdx::Records::Column, ContactSlots> columns{};
    };
    ChunkedTexts contactChunks(
        contacts, contactRows.size(), [&](std::size_t k) { return contactRows[k]; }, contactPlaces,
        contactFields, st.contacts,
        [&](const pdx::Records& r) {
            ContactChunk chunk;
            chunk.threads = threadsCanDecode(r, contactBytes, contactTexts, -1, -1);
            for (std::size_t k = 0; k < ContactSlots; ++k)
                if (chunk.threads && contactTexts[k] >= 0)
                    chunk.columns[k] = r.column(contactTexts[k]);
            return chunk;
        },
        [&](const ContactChunk& chunk, const pdx::Records& r, std::size_t i, std::uint32_t place,
            std::uint32_t, Texts::Writer& writer) {
            thread_local std::vector<std::string> scratch;
            scratch.resize(ContactSlots);
            std::array<AgendaEvent::Text, ContactSlots> texts{};
            for (std::size_t k = 0; k < ContactSlots; ++k)
                texts[k] = chunk.threads
                               ? alphaText(chunk.columns[k], i, contactBytes, scratch[k])
                               : textOf(contacts, contactBytes, r, i, st.contact[k], scratch[k]);
            writer.put(place, texts);
        },
        [](const pdx::Records&) {});
    // The contacts are read while the events are made, on the same threads.
    readAll(eventChunks, contactChunks);

    // How many events before each had its key, counted in the selection's order: the events
    // are shared out by their key's hash (equal keys in one share), and the shares counted apart
    // on the worker pool. The sharing out is done in parts of the selection on the pool too,
    // each part's events put after those of the parts before it in every share.
    constexpr int kShareBits = 8;
    constexpr std::size_t kShares = std::size_t{1} << kShareBits;
    const auto share = [](std::uint64_t hash) { return std::size_t(hash >> (64 - kShareBits)); };
    const std::size_t parts = std::min<std::size_t>(
        4 * std::size_t{pdx::WorkerPool::shared().threads()}, (n + kShares - 1) / kShares);
    const auto partBegin = [&](std::size_t p) { return n * p / parts; };
    // Per part, then per share: first how many of the part's events the share gets, then where
    // the next of them goes.
    std::vector<std::uint32_t> at(parts * kShares, 0);
    pdx::WorkerPool::shared().run(parts, [&](std::size_t p) {
        std::uint32_t* count = at.data() + p * kShares;
        for (std::size_t i = partBegin(p); i < partBegin(p + 1); ++i)
            ++count[share(hashes[i])];
    });
    std::vector<std::uint32_t> starts(kShares + 1, 0);
    for (std::size_t k = 0; k < kShares; ++k) {
        std::uint32_t next = starts[k];
        for (std::size_t p = 0; p < parts; ++p)
            next += std::exchange(at[p * kShares + k], next);
        starts[k + 1] = next;
    }
    PageArray<std::uint32_t> byShare(n);
    pdx::WorkerPool::shared().run(parts, [&](std::size_t p) {
        std::uint32_t* next = at.data() + p * kShares;
        for (std::size_t i = partBegin(p); i < partBegin(p + 1); ++i)
            byShare[next[share(hashes[i])]++] = static_cast<std::uint32_t>(i);
    });
    st.repeats = PageArray<std::uint32_t>(n);
    pdx::WorkerPool::shared().run(kShares, [&](std::size_t k) {
        AgendaKeys keys;
        keys.reserve(starts[k + 1] - starts[k]);
        for (std::uint32_t j = starts[k]; j < starts[k + 1]; ++j)
            st.repeats[byShare[j]] = static_cast<std::uint32_t>(keys.count(hashes[byShare[j]]));
    });
}

AgendaReader::~AgendaReader() = default;

std::size_t AgendaReader::size() const
{
    return m_store->moments.size();
}

void AgendaReader::write(std::size_t from, std::size_t to, AgendaFormat& format,
                         std::string& out) const
{
    const Store& st = *m_store;
    std::string key;
    AgendaEvent e;
    to = std::min(to, size());
    for (std::size_t i = from; i < to; ++i) {
        if (constexpr std::size_t kAhead = 16; i + kAhead < to) {
            st.events.prefetch(i + kAhead);
            st.contacts.prefetch(st.contactAt[i + kAhead]);
        }
        const Moments& mo = st.moments[i];
        // Each text put straight into its field of the event, which is made once for the run.
        st.events.each<kStoredTexts>(i, [&](std::size_t k, const auto& t) {
            if (k == KeyStored)
                e.key = AgendaEvent::Text(t).value_or(std::string_view());
            else
                e.*kEventMembers[k] = t;
        });
        st.contacts.each<ContactSlots>(
            st.contactAt[i], [&](std::size_t k, const auto& t) { e.*kContactMembers[k] = t; });
        e.date = dateOf(mo.date);
        e.start = timeOf(mo.time);
        e.duration = mo.hasDuration ? std::optional(mo.duration) : std::nullopt;
        if (st.repeats[i]) {
            key.assign(e.key);
            AgendaKeys::appendRepeat(key, int(st.repeats[i]));
            e.key = key;
        }
        format.event(e, out);
    }
}

void AgendaReader::make(std::size_t from, std::size_t to, AgendaFormat& format,
                        std::vector<std::string>& pieces) const
{
    to = std::min(to, size());
    from = std::min(from, to);
    if (!format.copyAt(0)) {
        pieces.resize(1);
        pieces[0].clear();
        write(from, to, format, pieces[0]);
        return;
    }
    const std::size_t runs = (to - from + kRunEvents - 1) / kRunEvents;
    pieces.resize(runs);
    if (runs == 0)
        return;
    pdx::WorkerPool::shared().run(runs, [&](std::size_t r) {
        const std::size_t first = from + r * kRunEvents;
        const std::unique_ptr<AgendaFormat> copy = format.copyAt(first);
        // Made in a string of this thread's own, its room taken over and given back: the
        // pieces' strings lie side by side, and a size changed at every append would bounce
        // their cache line between the threads.
        std::string piece = std::move(pieces[r]);
        piece.clear();
        write(first, std::min(to, first + kRunEvents), *copy, piece);
        pieces[r] = std::move(piece);
    });
}

void AgendaReader::stream(AgendaFormat& format,
                          const std::function<void(std::string_view)>& sink) const
{
    const std::size_t count = size();
    if (!format.copyAt(0)) {
        std::string out;
        for (std::size_t from = 0; from < count; from += kRunEvents) {
            out.clear();
            write(from, std::min(count, from + kRunEvents), format, out);
            sink(out);
        }
        return;
    }
    const std::size_t runs = (count + kRunEvents - 1) / kRunEvents;
    // The runs made and not yet handed over, each in the piece of its place in a ring that the
    // run this many before it has left: a run waits for its place, so the text held stays small.
    const std::size_t window = 4 * std::size_t{pdx::WorkerPool::shared().threads()};
    std::vector<std::string> ring(std::min(window, runs));
    std::vector<char> made(runs, 0);
    std::mutex mutex;
    std::condition_variable handed;
    std::size_t next = 0; // the first run not handed over
    bool sinking = false, failed = false;
    const auto fail = [&] {
        const std::lock_guard lock(mutex);
        failed = true;
        handed.notify_all();
    };
    pdx::WorkerPool::shared().run(runs, [&](std::size_t r) {
        {
            std::unique_lock lock(mutex);
            handed.wait(lock, [&] { return failed || r < next + ring.size(); });
            if (failed)
                return;
        }
        // Made in a string of this thread's own, as in make().
        std::string piece = std::move(ring[r % ring.size()]);
        piece.clear();
        const std::size_t first = r * kRunEvents;
        try {
            write(first, std::min(count, first + kRunEvents), *format.copyAt(first), piece);
        } catch (...) {
            fail(); // the runs that wait for this one's place would wait for ever
            throw;
        }
        std::unique_lock lock(mutex);
        ring[r % ring.size()] = std::move(piece);
        made[r] = 1;
        // One thread at a time hands over the runs made, in order, the others go on making.
        if (sinking)
            return;
        sinking = true;
        while (!failed && next < runs && made[next]) {
            const std::string& ready = ring[next % ring.size()];
            lock.unlock();
            try {
                sink(ready);
            } catch (...) {
                fail();
                throw;
            }
            lock.lock();
            ++next;
            handed.notify_all();
        }
        sinking = false;
    });
}
