#include "tables/Tables.h"

#include "tables/FilterLine.h"

#include "host/SettingsKeys.h"
#include "paradox/Calendar.h"
#include "paradox/CodePage.h"
#include "paradox/DayNumber.h"
#include "paradox/Parallel.h"
#include "paradox/Reading.h"
#include "platform/DateFormats.h"
#include "platform/IniFile.h"
#include "platform/System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// Dates of time-only values, as the original platform's date-time zero.
const QDate kTimeOnlyDate(1899, 12, 30);

bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

using pdx::inParallel;

bool isIntegerType(pdx::FieldType t)
{
    using T = pdx::FieldType;
    return t == T::Short || t == T::Long || t == T::AutoInc;
}

} // namespace

// The cells of one state of a table file. The fields held for every record are read with the
// state (the ones a selection tests, orders or looks up by); a record's other fields are read
// from the file when they are first asked for, a batch of records at a time, and only while the
// file is still in that state (pdx::Changed otherwise).
class Cells {
public:
    Cells(pdx::Reading reading, pdx::OpenOptions options)
        : m_reading(std::move(reading)), m_options(std::move(options))
    {
    }

    const std::vector<pdx::Field>& fields() const { return m_reading.fields(); }
    std::size_t recordCount() const { return m_reading.recordCount(); }
    int codePage() const { return m_reading.codePage(); }
    int keyFieldCount() const { return m_reading.keyFieldCount(); }
    pdx::ChangeStamp stamp() const { return m_reading.stamp(); }
    const std::string& name() const { return m_reading.name(); }

    bool holds(int field) const { return holder(field) != nullptr; }

    // Every record's value of these fields from now on: a field not held yet is read in one
    // pass over the file, which must still be in this state.
    void hold(const std::vector<int>& wanted, const std::string& path) const
    {
        std::vector<int> missing;
        for (const int f : wanted)
            if (f >= 0 && !holds(f))
                missing.push_back(f);
        if (missing.empty())
            return;
        pdx::Reading more = pdx::Reading::openHolding(
            path,
            [&](const pdx::Field& f) {
                return std::any_of(missing.begin(), missing.end(), [&](int m) {
                    const pdx::Field& mine = fields()[static_cast<std::size_t>(m)];
                    return f.offset == mine.offset && f.name == mine.name;
                });
            },
            m_options);
        if (more.stamp() != stamp())
            throw pdx::Changed(name() + ": the table has changed since it was read");
        m_more.push_back(std::move(more));
    }

    // Reads the given fields (every field that is not held when none is given) of these rows
    // now, for the cells asked for next.
    void fetch(std::vector<std::size_t> rows, std::vector<int> wanted = {}) const
    {
        if (wanted.empty()) {
            for (std::size_t f = 0; f < fields().size(); ++f)
                if (!holds(static_cast<int>(f)))
                    wanted.push_back(static_cast<int>(f));
        } else {
            std::erase_if(wanted, [&](int f) { return holds(f); });
        }
        if (wanted.empty() || rows.empty())
            return;
        pdx::Records records = m_reading.fetch(rows, wanted);
        const std::uint64_t serial = m_nextBatch++;
        // The newest batches are kept: what is drawn now and what was drawn just before.
        while (m_batches.size() >= kBatches) {
            const Batch& oldest = m_batches.front();
            for (std::size_t i = 0; i < oldest.records.size(); ++i) {
                const auto it = m_fetched.find(static_cast<std::uint32_t>(oldest.records.row(i)));
                if (it != m_fetched.end() && it->second.batch == oldest.serial)
                    m_fetched.erase(it);
            }
            m_batches.pop_front();
        }
        for (std::size_t i = 0; i < records.size(); ++i)
            m_fetched[static_cast<std::uint32_t>(records.row(i))] = {serial,
                                                                     static_cast<std::uint32_t>(i)};
        m_batches.push_back({serial, std::move(records)});
    }

    // Whether cell() answers without reading the file.
    bool available(std::size_t row, int field) const
    {
        if (holds(field))
            return true;
        const auto it = m_fetched.find(static_cast<std::uint32_t>(row));
        return it != m_fetched.end() && batchOf(it->second).records.holds(field);
    }

    pdx::Records fetchRecords(const std::vector<std::size_t>& rows,
                              const std::vector<int>& wanted) const
    {
        return m_reading.fetch(rows, wanted);
    }

    pdx::Cell cell(std::size_t row, int field) const
    {
        if (const pdx::Reading* r = holder(field))
            return r->cell(row, field);
        const auto [records, i] = fetched(row, field);
        return records->cell(i, field);
    }

    // Every record's value of a Date or Time field that is held, 0 for a blank one.
    std::vector<std::int32_t> dateTimeValues(int field) const
    {
        if (const pdx::Reading* r = holder(field))
            return r->dateTimeValues(field);
        throw EngineError(name() + ": field " + std::to_string(field) + " is not held");
    }

    bool isNull(std::size_t row, int field) const { return cell(row, field).isNull(); }
    std::string_view alpha(std::size_t row, int field) const { return cell(row, field).alpha(); }
    std::int32_t integer(std::size_t row, int field) const { return cell(row, field).integer(); }
    double number(std::size_t row, int field) const { return cell(row, field).number(); }
    std::int32_t date(std::size_t row, int field) const { return cell(row, field).date(); }
    std::int32_t timeMs(std::size_t row, int field) const { return cell(row, field).timeMs(); }
    double timestampMs(std::size_t row, int field) const { return cell(row, field).timestampMs(); }
    bool logical(std::size_t row, int field) const { return cell(row, field).logical(); }
    std::string bcd(std::size_t row, int field) const { return cell(row, field).bcd(); }
    std::string bytes(std::size_t row, int field) const { return cell(row, field).bytes(); }
    std::string blob(std::size_t row, int field) const
    {
        if (const pdx::Reading* r = holder(field))
            return r->blob(row, field);
        const auto [records, i] = fetched(row, field);
        return records->blob(i, field);
    }

private:
    static constexpr std::size_t kBatches = 4;
    // Records read for a cell that no batch holds: this one and the ones after it in the file.
    static constexpr std::size_t kNeighbours = 64;

    struct Batch {
        std::uint64_t serial;
        pdx::Records records;
    };
    struct Where {
        std::uint64_t batch;
        std::uint32_t index;
    };

    const Batch& batchOf(const Where& w) const
    {
        return m_batches[static_cast<std::size_t>(w.batch - m_batches.front().serial)];
    }

    const pdx::Reading* holder(int field) const
    {
        if (m_reading.holds(field))
            return &m_reading;
        for (const pdx::Reading& r : m_more)
            if (r.holds(field))
                return &r;
        return nullptr;
    }

    std::pair<const pdx::Records*, std::size_t> fetched(std::size_t row, int field) const
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (const auto it = m_fetched.find(static_cast<std::uint32_t>(row));
                it != m_fetched.end()) {
                const Batch& b = batchOf(it->second);
                if (b.records.holds(field))
                    return {&b.records, it->second.index};
            }
            if (row >= recordCount())
                (void)m_reading.cell(row, field); // throws: no such record
            std::vector<std::size_t> rows;
            for (std::size_t r = row; r < std::min(recordCount(), row + kNeighbours); ++r)
                rows.push_back(r);
            fetch(std::move(rows));
        }
        throw EngineError(name() + ": record " + std::to_string(row + 1) + " could not be read");
    }

    pdx::Reading m_reading;
    pdx::OpenOptions m_options;
    mutable std::vector<pdx::Reading> m_more;
    mutable std::deque<Batch> m_batches;
    mutable std::unordered_map<std::uint32_t, Where> m_fetched;
    mutable std::uint64_t m_nextBatch = 0;
};

// One state of a table file, shared by every TTable open on it. Orders and key hashes are
// worked out once per state, when first asked for.
class TableData {
public:
    TableData(QString filePath, Cells cells, std::optional<QStringList> held)
        : path(std::move(filePath)), file(std::move(cells)), heldNames(std::move(held))
    {
        const QByteArray name = QByteArray::fromStdString(pdx::charsetName(file.codePage()));
        m_decoder = QStringDecoder(name.constData());
        if (!m_decoder.isValid())
            m_decoder = QStringDecoder(QStringDecoder::Latin1);
        m_encoder = QStringEncoder(name.constData());
        if (!m_encoder.isValid())
            m_encoder = QStringEncoder(QStringEncoder::Latin1);
        for (const pdx::Field& f : file.fields())
            fieldNames << decode(f.name);
    }

    QString path;
    Cells file;
    QStringList fieldNames;
    std::optional<QStringList> heldNames; // what was asked to be held; every field when absent

    // Every record's value of these fields, for a pass over the whole table.
    void hold(std::initializer_list<int> wanted) const { file.hold(wanted, path.toStdString()); }

    QString decode(std::string_view bytes) const
    {
        if (isAscii(bytes))
            return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QString text =
            m_decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
        m_decoder.resetState();
        return text;
    }

    QByteArray encode(const QString& text) const
    {
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            return text.toLatin1();
        QByteArray bytes = m_encoder.encode(text);
        m_encoder.resetState();
        return bytes;
    }

    int fieldIndex(const QString& name) const
    {
        for (int i = 0; i < fieldNames.size(); ++i)
            if (fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    // The key fields of a date-time index in this file: its date field, and its time field or -1.
    using IndexFields = std::pair<int, int>;
    IndexFields indexFields(const TIndexDef& def, const QString& label) const
    {
        const std::string where = label.toStdString() + ": index " + def.name.toStdString();
        if (def.fields.isEmpty() || def.fields.size() > 2)
            throw EngineError(where + " needs a date field and at most a time field");
        const auto typed = [&](const QString& name, pdx::FieldType type, const char* what) {
            const int i = requireField(name, label);
            if (file.fields()[static_cast<std::size_t>(i)].type != type)
                throw EngineError(where + ": " + name.toStdString() + " is not a " + what +
                                  " field");
            return i;
        };
        const int date = typed(def.fields[0], pdx::FieldType::Date, "date");
        const int time =
            def.fields.size() > 1 ? typed(def.fields[1], pdx::FieldType::Time, "time") : -1;
        return {date, time};
    }

    // Rows of a date-time index (its date, then its time, later first; a blank date or time
    // counts as zero) between two days, both included, as positions into order(). The rows are
    // grouped by day once per state of the file, in linear time; a day's rows are put in time
    // order only when a range first reaches that day, so a selection of a few days out of many
    // orders only those.
    struct DaySpan {
        std::size_t from = 0, to = 0;
    };
    DaySpan dateTimeSpan(IndexFields index, std::optional<std::int32_t> later,
                         std::optional<std::int32_t> earlier) const
    {
        DayGroups& groups = dayGroups(index);
        auto& days = groups.days;
        // Days run from later to earlier.
        const auto first =
            later ? std::partition_point(days.begin(), days.end(),
                                         [&](const DayGroup& g) { return g.day > *later; })
                  : days.begin();
        const auto last =
            earlier ? std::partition_point(first, days.end(),
                                           [&](const DayGroup& g) { return g.day >= *earlier; })
                    : days.end();
        if (first == last)
            return {};
        // Each day is ordered apart from the others, so many days share the work.
        const bool ordered =
            std::all_of(first, last, [](const DayGroup& g) { return g.timeOrdered; });
        inParallel(ordered ? 0 : static_cast<std::size_t>(last - first), 8,
                   [&](std::size_t from, std::size_t to) {
                       for (std::size_t g = from; g < to; ++g)
                           orderByTime(groups, first[static_cast<std::ptrdiff_t>(g)]);
                   });
        return {first->begin, (last - 1)->end};
    }

    const std::vector<std::uint32_t>& order(IndexFields index) const
    {
        return dayGroups(index).order;
    }

    // Text of a key value as FindKey compares it: alpha bytes as stored, numbers in decimal.
    std::string keyText(std::size_t row, int field) const
    {
        const pdx::Field& f = file.fields()[static_cast<std::size_t>(field)];
        if (file.isNull(row, field))
            return {};
        if (f.type == pdx::FieldType::Alpha)
            return std::string(file.alpha(row, field));
        if (isIntegerType(f.type))
            return std::to_string(file.integer(row, field));
        return decode(valueText(row, field)).toStdString();
    }

    // The first row holding a key of the primary index's first field, the key given as text.
    std::optional<std::uint32_t> findKey(const QString& key, const QString& label) const
    {
        const bool alpha = !file.fields().empty() && file.fields()[0].type == pdx::FieldType::Alpha;
        const QByteArray bytes = alpha ? encode(key) : key.trimmed().toLatin1();
        return findKeyBytes(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), label);
    }

    // The index that findKeyBytes searches, built when first needed.
    void buildKeyIndex(const QString& label) const { (void)keyHash(label); }

    // The same with the key as the bytes that keyText gives.
    std::optional<std::uint32_t> findKeyBytes(std::string_view key, const QString& label) const
    {
        return keyHash(label).find(key);
    }

    // The first row whose key equals field `field` of row `row` of `other`, as findKey of that
    // field's text finds it; ASCII alpha keys are compared as stored, without making texts.
    std::optional<std::uint32_t> findKeyOf(const TableData& other, std::size_t row, int field,
                                           const QString& label) const
    {
        using T = pdx::FieldType;
        const bool alphaKey = !file.fields().empty() && file.fields()[0].type == T::Alpha;
        if (alphaKey && other.file.fields()[static_cast<std::size_t>(field)].type == T::Alpha) {
            const std::string_view bytes =
                other.file.isNull(row, field) ? std::string_view() : other.file.alpha(row, field);
            if (isAscii(bytes))
                return findKeyBytes(bytes, label);
        }
        return findKey(other.asString(row, field), label);
    }

    // The row of the key that keyText gives for field `field` of row `row` of `other`.
    std::optional<std::uint32_t> findKeyTextOf(const TableData& other, std::size_t row, int field,
                                               const QString& label) const
    {
        const pdx::Field& f = other.file.fields()[static_cast<std::size_t>(field)];
        if (f.type == pdx::FieldType::Alpha)
            return findKeyBytes(other.file.isNull(row, field) ? std::string_view()
                                                              : other.file.alpha(row, field),
                                label);
        return findKeyBytes(other.keyText(row, field), label);
    }

    QString dateText(std::int32_t day) const
    {
        return m_dateTexts.text(DateFormats::shortDateFormat(), day, [](std::int32_t d) {
            return DateFormats::formatShortDate(dateFromDayNumber(d));
        });
    }

    QString timeText(std::int32_t ms) const
    {
        return m_timeTexts.text(DateFormats::longTimeFormat(), ms, [](std::int32_t t) {
            return DateFormats::formatLongTime(QTime::fromMSecsSinceStartOfDay(t));
        });
    }

    QString asString(std::size_t row, int field) const
    {
        return cellText(file.cell(row, field), [&] { return file.blob(row, field); });
    }

    // The text of one cell; blob() gives a memo field's value, read when it is needed.
    template <class Blob> QString cellText(const pdx::Cell& c, Blob&& blob) const
    {
        using T = pdx::FieldType;
        if (c.isNull())
            return {};
        switch (c.field().type) {
        case T::Alpha:
            return decode(c.alpha());
        // A stored value that is no real date or time (a damaged or hand-made table) is
        // shown as such, not as some other day or an empty text.
        case T::Date: {
            const std::int32_t day = c.date();
            return pdx::validDay(day) ? dateText(day) : QStringLiteral("<invalid date>");
        }
        case T::Time: {
            const std::int32_t ms = c.timeMs();
            return pdx::validTimeMs(ms) ? timeText(ms) : QStringLiteral("<invalid time>");
        }
        case T::Timestamp: {
            const QDateTime dt = timestampToDateTime(c.timestampMs());
            if (!dt.isValid())
                return QStringLiteral("<invalid timestamp>");
            return DateFormats::formatShortDate(dt.date()) + QLatin1Char(' ') +
                   DateFormats::formatLongTime(dt.time());
        }
        case T::Logical:
            return c.logical() ? QStringLiteral("True") : QStringLiteral("False");
        case T::Memo:
        case T::FmtMemo:
            return decode(blob());
        default:
            return decode(cellValueText(c, blob));
        }
    }

    std::string valueText(std::size_t row, int field) const
    {
        return cellValueText(file.cell(row, field), [&] { return file.blob(row, field); });
    }

    template <class Blob> static std::string cellValueText(const pdx::Cell& c, Blob&& blob)
    {
        using T = pdx::FieldType;
        switch (c.field().type) {
        case T::Short:
        case T::Long:
        case T::AutoInc:
            return std::to_string(c.integer());
        case T::Number:
        case T::Currency:
            return QString::number(c.number(), 'g', 15).toStdString();
        case T::Bcd:
            return c.bcd();
        case T::Bytes:
            return c.bytes();
        default:
            return blob();
        }
    }

    // Invalid for NaN, the infinities and values outside the calendar.
    static QDateTime timestampToDateTime(double ms)
    {
        const std::optional<pdx::DayAndTime> parts = pdx::splitTimestamp(ms);
        if (!parts)
            return {};
        return QDateTime(dateFromDayNumber(parts->day), QTime::fromMSecsSinceStartOfDay(parts->ms));
    }

    int requireField(const QString& name, const QString& label) const
    {
        const int i = fieldIndex(name);
        if (i < 0)
            throw EngineError(label.toStdString() + ": field " + name.toStdString() + " not found");
        return i;
    }

    // The distinct texts of a field: a number for each row's text, worked out when first asked
    // for, and the text of each number.
    std::int32_t textId(std::size_t row, int field) const
    {
        if (m_textIds.empty())
            m_textIds.resize(file.fields().size());
        auto& ids = m_textIds[static_cast<std::size_t>(field)];
        if (!ids) {
            ids = std::make_unique<TextIds>();
            ids->ids.assign(file.recordCount(), -1);
        }
        std::int32_t& id = ids->ids[row];
        if (id >= 0)
            return id;
        // A text field's value is decoded once per stored spelling, not once per record.
        const pdx::Cell cell = file.cell(row, field);
        std::optional<std::string> bytes;
        if (cell.field().type == pdx::FieldType::Alpha) {
            const std::string_view stored = cell.isNull() ? std::string_view() : cell.alpha();
            if (const auto known = ids->byBytes.find(stored); known != ids->byBytes.end())
                return id = known->second;
            bytes.emplace(stored);
        }
        {
            const QString text = asString(row, field);
            const auto known = ids->byText.constFind(text);
            if (known != ids->byText.constEnd()) {
                id = *known;
            } else {
                id = static_cast<std::int32_t>(ids->texts.size());
                ids->texts.push_back(text);
                ids->byText.insert(text, id);
            }
        }
        if (bytes)
            ids->byBytes.emplace(std::move(*bytes), id);
        return id;
    }

    const QString& textOfId(int field, std::int32_t id) const
    {
        return m_textIds[static_cast<std::size_t>(field)]->texts[static_cast<std::size_t>(id)];
    }

    // Which rows satisfy a filter condition, kept once per condition and file state: 0 = not
    // worked out yet, 1 = fails, 2 = holds. A row is tested when a selection first reaches it.
    std::shared_ptr<std::vector<std::uint8_t>> conditionMatches(const std::string& key) const
    {
        if (auto it = m_conditionMatches.find(key); it != m_conditionMatches.end())
            return it->second;
        auto matches = std::make_shared<std::vector<std::uint8_t>>(file.recordCount());
        if (m_conditionMatches.size() >= 32)
            m_conditionMatches.clear();
        m_conditionMatches.emplace(key, matches);
        return matches;
    }

private:
    struct TextIds {
        std::vector<std::int32_t> ids; // by row; -1 = not worked out yet
        std::vector<QString> texts;
        QHash<QString, std::int32_t> byText;
        // Text fields: by stored bytes, searched without making a string of them.
        struct BytesHash {
            using is_transparent = void;
            std::size_t operator()(std::string_view bytes) const
            {
                return std::hash<std::string_view>()(bytes);
            }
        };
        std::unordered_map<std::string, std::int32_t, BytesHash, std::equal_to<>> byBytes;
    };
    mutable std::vector<std::unique_ptr<TextIds>> m_textIds; // by field
    // The first row of each key: open addressing on the key's hash, each slot the hash and the
    // row, so that a search touches one slot and the one key it compares.
    class KeyHash {
    public:
        explicit KeyHash(std::size_t count)
        {
            m_slots.assign(std::bit_ceil(std::max<std::size_t>(16, count * 2)), Slot{});
            m_keys.reserve(count);
        }
        static std::size_t hashOf(std::string_view key)
        {
            return std::hash<std::string_view>{}(key);
        }
        // Keys stay where they are (the table's held bytes, or the store).
        void insert(std::string_view key) { insert(key, hashOf(key)); }
        void insert(std::string_view key, std::size_t hash)
        {
            const auto row = static_cast<std::uint32_t>(m_keys.size());
            m_keys.push_back(key);
            for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
                Slot& slot = m_slots[i];
                if (slot.row == kEmpty) {
                    slot = {static_cast<std::uint32_t>(hash), row};
                    return;
                }
                if (slot.hash == static_cast<std::uint32_t>(hash) && m_keys[slot.row] == key)
                    return; // the first row of a key is the one found
            }
        }
        std::optional<std::uint32_t> find(std::string_view key) const
        {
            const std::size_t hash = hashOf(key);
            for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
                const Slot& slot = m_slots[i];
                if (slot.row == kEmpty)
                    return std::nullopt;
                if (slot.hash == static_cast<std::uint32_t>(hash) && m_keys[slot.row] == key)
                    return slot.row;
            }
        }

    private:
        static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
        struct Slot {
            std::uint32_t hash = 0;
            std::uint32_t row = kEmpty;
        };
        std::size_t mask() const { return m_slots.size() - 1; }
        std::vector<Slot> m_slots;
        std::vector<std::string_view> m_keys; // by row
    };
    mutable std::unordered_map<std::string, std::shared_ptr<std::vector<std::uint8_t>>>
        m_conditionMatches;
    mutable QStringDecoder m_decoder;
    mutable QStringEncoder m_encoder;
    struct DayGroup {
        std::int32_t day;
        std::uint32_t begin, end; // positions in order
        bool timeOrdered;
    };
    struct DayGroups {
        std::vector<std::uint32_t> order; // rows by day, later first; file order within a day
        std::vector<DayGroup> days;       // later first
        int timeField;
        std::vector<std::int32_t> timeOf; // per row: its time (blank: 0) when there is a field
    };
    mutable std::map<IndexFields, DayGroups> m_dayGroups;

    DayGroups& dayGroups(IndexFields index) const
    {
        if (auto it = m_dayGroups.find(index); it != m_dayGroups.end())
            return it->second;
        const auto [dateField, timeField] = index;
        hold({dateField, timeField});
        const std::size_t n = file.recordCount();
        const std::vector<std::int32_t> dayOf = file.dateTimeValues(dateField); // blank: 0
        const auto [low, high] = std::minmax_element(dayOf.begin(), dayOf.end());
        const std::int32_t lo = n == 0 ? 0 : *low, hi = n == 0 ? 0 : *high;
        DayGroups groups;
        groups.timeField = timeField;
        if (timeField >= 0)
            groups.timeOf = file.dateTimeValues(timeField);
        groups.order.resize(n);
        const std::uint64_t span = n == 0 ? 0 : std::uint64_t(std::int64_t(hi) - lo) + 1;
        if (n > 0 && span <= 2 * n + 4096) {
            // Counting sort: slot k holds day hi - k. A big table is counted and placed in
            // parts, on several threads; a day's rows of one part follow those of the parts
            // before it, so that they stay in file order.
            const std::size_t daySlots = static_cast<std::size_t>(span);
            const std::size_t parts = n >= 65536 && daySlots * 8 <= n ? 8 : 1;
            const std::size_t share = (n + parts - 1) / parts;
            // Part p's count of slot k, then where its next row of that slot goes.
            std::vector<std::uint32_t> at(parts * daySlots, 0);
            const auto eachPart = [&](auto&& body) {
                inParallel(parts, 2, [&](std::size_t from, std::size_t to) {
                    for (std::size_t p = from; p < to; ++p)
                        body(p, p * share, std::min(n, (p + 1) * share));
                });
            };
            eachPart([&](std::size_t p, std::size_t from, std::size_t to) {
                std::uint32_t* count = at.data() + p * daySlots;
                for (std::size_t r = from; r < to; ++r)
                    ++count[std::size_t(hi - dayOf[r])];
            });
            std::uint32_t next = 0;
            for (std::size_t k = 0; k < daySlots; ++k) {
                const std::uint32_t begin = next;
                for (std::size_t p = 0; p < parts; ++p) {
                    const std::uint32_t count = at[p * daySlots + k];
                    at[p * daySlots + k] = next;
                    next += count;
                }
                if (next != begin)
                    groups.days.push_back(
                        {static_cast<std::int32_t>(hi - std::int64_t(k)), begin, next, false});
            }
            eachPart([&](std::size_t p, std::size_t from, std::size_t to) {
                std::uint32_t* place = at.data() + p * daySlots;
                for (std::size_t r = from; r < to; ++r)
                    groups.order[place[std::size_t(hi - dayOf[r])]++] =
                        static_cast<std::uint32_t>(r);
            });
        } else {
            // Days far apart: sort by day instead (rows in file order within a day).
            std::vector<std::pair<std::int64_t, std::uint32_t>> keys(n);
            for (std::size_t r = 0; r < n; ++r)
                keys[r] = {-std::int64_t(dayOf[r]), static_cast<std::uint32_t>(r)};
            std::sort(keys.begin(), keys.end());
            for (std::size_t i = 0; i < n; ++i) {
                groups.order[i] = keys[i].second;
                const auto day = static_cast<std::int32_t>(-keys[i].first);
                if (groups.days.empty() || groups.days.back().day != day)
                    groups.days.push_back(
                        {day, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i), false});
                groups.days.back().end = static_cast<std::uint32_t>(i + 1);
            }
        }
        return m_dayGroups.emplace(index, std::move(groups)).first->second;
    }

    // Later times first; rows of the same time stay in file order.
    void orderByTime(DayGroups& groups, DayGroup& group) const
    {
        if (group.timeOrdered)
            return;
        group.timeOrdered = true;
        const int timeField = groups.timeField;
        if (timeField < 0)
            return;
        std::uint32_t* rows = groups.order.data();
        // One number per row that sorts later times first, then the row: the time made
        // unsigned in its order and inverted, above the row.
        std::vector<std::uint64_t> keys;
        keys.reserve(group.end - group.begin);
        for (std::uint32_t i = group.begin; i < group.end; ++i) {
            const std::uint32_t r = rows[i];
            const auto time = static_cast<std::uint32_t>(groups.timeOf[r]) ^ 0x80000000u;
            keys.push_back(std::uint64_t{~time} << 32 | r);
        }
        std::sort(keys.begin(), keys.end());
        for (std::size_t i = 0; i < keys.size(); ++i)
            rows[group.begin + i] = static_cast<std::uint32_t>(keys[i]);
    }
    mutable std::optional<KeyHash> m_keyHash;
    mutable std::deque<std::string> m_keyStore;
    // Texts of date and time values already formatted with the current format: a selection
    // formats the same few days and times over and over.
    struct TextCache {
        QString format;
        std::unordered_map<std::int32_t, QString> texts;

        template <class Format>
        QString text(const QString& currentFormat, std::int32_t value, Format&& formatValue)
        {
            if (currentFormat != format) {
                texts.clear();
                format = currentFormat;
            }
            if (auto it = texts.find(value); it != texts.end())
                return it->second;
            QString result = formatValue(value);
            if (texts.size() < 100'000)
                texts.emplace(value, result);
            return result;
        }
    };
    mutable TextCache m_dateTexts, m_timeTexts;

    // First row of each value of the primary key's first field, built when first needed.
    const KeyHash& keyHash(const QString& label) const
    {
        if (m_keyHash)
            return *m_keyHash;
        if (file.keyFieldCount() <= 0)
            throw EngineError(label.toStdString() + ": the table has no primary index");
        hold({0}); // the keys' bytes stay where they are read
        const std::size_t n = file.recordCount();
        KeyHash& hash = m_keyHash.emplace(n);
        if (file.fields()[0].type == pdx::FieldType::Alpha) {
            // Held (above), so several threads read the keys without fetching anything: they
            // find and hash them, and the slots are filled in row order, so that the first
            // row of a key is the one kept.
            std::vector<std::string_view> keys(n);
            std::vector<std::size_t> hashes(n);
            inParallel(n, 16384, [&](std::size_t from, std::size_t to) {
                for (std::size_t r = from; r < to; ++r) {
                    keys[r] = file.alpha(r, 0);
                    hashes[r] = KeyHash::hashOf(keys[r]);
                }
            });
            for (std::size_t r = 0; r < n; ++r)
                hash.insert(keys[r], hashes[r]);
            return hash;
        }
        // Other keys are compared as their texts, kept in the store.
        for (std::size_t r = 0; r < n; ++r) {
            m_keyStore.push_back(keyText(r, 0));
            hash.insert(m_keyStore.back());
        }
        return hash;
    }
};

// ---------------------------------------------------------------------------------------------

void TSession::AddPassword(const QString& password)
{
    if (!password.isEmpty())
        m_passwords.push_back(password.toLatin1().toStdString());
}

void TSession::setNetFileDir(const QString& dir)
{
    if (m_opened && dir != m_netFileDir)
        throw EngineError("The network control directory cannot change while tables are open");
    m_netFileDir = dir;
}

void TSession::setPrivateDir(const QString& dir)
{
    if (m_opened && dir != m_privateDir)
        throw EngineError("The private directory cannot change while tables are open");
    m_privateDir = dir;
}

QString TSession::aliasDirectory(const QString& alias) const
{
    const QString base = m_configDir.isEmpty() ? SystemServices::programDir() : m_configDir;
    const QByteArray envName = "VANTREL_ALIAS_" + alias.toUpper().toLatin1();
    QString dir = qEnvironmentVariable(envName.constData());
    const QString iniPath = QDir(base).filePath(QLatin1String(SettingsKeys::dbengine::File));
    if (dir.isEmpty()) {
        if (alias.isEmpty())
            throw EngineError("No database alias given");
        dir = IniFile(iniPath)
                  .ReadString(SettingsKeys::dbengine::Aliases, alias, QString())
                  .trimmed();
    }
    if (dir.isEmpty() && !QFileInfo::exists(iniPath))
        throw EngineError(
            "Unknown database alias " + alias.toStdString() + ": " +
            SystemServices::missingFileText(base, QLatin1String(SettingsKeys::dbengine::File))
                .toStdString());
    if (dir.isEmpty())
        throw EngineError("Unknown database alias " + alias.toStdString() + ": not defined in " +
                          QDir::toNativeSeparators(iniPath).toStdString());
    dir = QDir(base).absoluteFilePath(QDir::fromNativeSeparators(dir));
    if (!QFileInfo(dir).isDir())
        throw EngineError("Database alias " + alias.toStdString() + ": directory " +
                          QDir::toNativeSeparators(dir).toStdString() + " does not exist");
    return QDir::cleanPath(dir);
}

QDate dateFromDayNumber(std::int32_t day)
{
    return QDate::fromJulianDay(day + pdx::kJulianDayOfDayZero);
}

std::int32_t dayNumberFromDate(const QDate& date)
{
    return static_cast<std::int32_t>(date.toJulianDay() - pdx::kJulianDayOfDayZero);
}

std::shared_ptr<const TableData> TSession::load(const QString& path,
                                                const std::optional<QStringList>& held)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto cached = m_cache.value(key).lock())
        return reloadIfChanged(cached);
    auto data = std::make_shared<const TableData>(key, readTable(key, held), held);
    m_cache.insert(key, data);
    m_opened = true;
    return data;
}

std::shared_ptr<const TableData>
TSession::reloadIfChanged(const std::shared_ptr<const TableData>& data)
{
    if (pdx::Table::probe(data->path.toStdString()) == data->file.stamp())
        return data;
    auto fresh = std::make_shared<const TableData>(
        data->path, readTable(data->path, data->heldNames), data->heldNames);
    m_cache.insert(data->path, fresh);
    return fresh;
}

Cells TSession::readTable(const QString& path, const std::optional<QStringList>& held) const
{
    pdx::OpenOptions options;
    options.passwords = m_passwords;
    options.defaultCodePage = m_defaultCodePage;
    const auto hold = [&](const pdx::Field& f) {
        return !held || held->contains(QString::fromLatin1(f.name), Qt::CaseInsensitive);
    };
    const auto read = [&] {
        return Cells(pdx::Reading::openHolding(path.toStdString(), hold, options), options);
    };
    if (!m_passwords.empty())
        return read();
    try {
        return read();
    } catch (const pdx::NoMatchingPassword& e) {
        // With no password at all, say where the passwords were looked for.
        const std::string what = e.what();
        const QString base = m_configDir.isEmpty() ? SystemServices::programDir() : m_configDir;
        const SystemServices::PasswordFile file = SystemServices::passwordFile(base);
        const QString where =
            !file.named && !QFileInfo::exists(file.path)
                ? SystemServices::missingFileText(base,
                                                  QLatin1String(SystemServices::kPasswordFileName))
                : QDir::toNativeSeparators(file.path) + QStringLiteral(" gives none");
        throw pdx::NoMatchingPassword(
            what + " (no table password is configured: " + where.toStdString() + ")");
    }
}

void TSession::reset()
{
    *this = TSession();
}

TSession& Session()
{
    static TSession session;
    return session;
}

// ---------------------------------------------------------------------------------------------

int TableState::fieldIndex(const QString& name) const
{
    return m_data->fieldIndex(name);
}

std::size_t TableState::recordCount() const
{
    return m_data->file.recordCount();
}

bool TableState::isNull(std::uint32_t row, int field) const
{
    return m_data->file.isNull(row, field);
}

QString TableState::text(std::uint32_t row, int field) const
{
    return m_data->asString(row, field);
}

std::int32_t TableState::date(std::uint32_t row, int field) const
{
    return m_data->file.isNull(row, field) ? 0 : m_data->file.date(row, field);
}

std::int32_t TableState::timeMs(std::uint32_t row, int field) const
{
    return m_data->file.isNull(row, field) ? 0 : m_data->file.timeMs(row, field);
}

std::int32_t TableState::textId(std::uint32_t row, int field) const
{
    return m_data->textId(row, field);
}

QString TableState::textOfId(int field, std::int32_t id) const
{
    return m_data->textOfId(field, id);
}

bool TableState::holds(int field) const
{
    return m_data->file.holds(field);
}

pdx::Records TableState::fetch(const std::vector<std::size_t>& rows,
                               const std::vector<int>& fields) const
{
    return m_data->file.fetchRecords(rows, fields);
}

QString TableState::text(const pdx::Records& records, std::size_t i, int field) const
{
    return m_data->cellText(records.cell(i, field), [&] { return records.blob(i, field); });
}

std::optional<std::string_view> TableState::alphaBytes(const pdx::Records& records, std::size_t i,
                                                       int field) const
{
    const pdx::Cell cell = records.cell(i, field);
    if (cell.field().type != pdx::FieldType::Alpha)
        return std::nullopt;
    return cell.isNull() ? std::string_view() : cell.alpha();
}

std::optional<std::string_view> TableState::alphaBytes(std::uint32_t row, int field) const
{
    const pdx::Cell cell = m_data->file.cell(row, field);
    if (cell.field().type != pdx::FieldType::Alpha)
        return std::nullopt;
    return cell.isNull() ? std::string_view() : cell.alpha();
}

TField::TField(const TTable* table, QString name, int field)
    : m_table(table), m_name(std::move(name)), m_field(field)
{
}

struct TField::Ref {
    const TableData* data = nullptr;
    std::size_t row = 0;
    int field = -1;
    explicit operator bool() const { return data != nullptr && field >= 0; }
};

TField::Ref TField::resolveRef() const
{
    const std::int64_t row = m_table->currentRow();
    const TableData* data = m_table->m_data.get();
    if (row < 0 || !data)
        return {};
    if (!m_lookup) {
        if (m_field >= 0 && !data->file.available(static_cast<std::size_t>(row), m_field))
            m_table->fetchAhead(-1, *data);
        return {data, static_cast<std::size_t>(row), m_field};
    }
    const TableData* lookupData = m_lookup->m_data.get();
    if (!lookupData || m_keyField < 0 || m_lookupField < 0)
        return {};
    const std::int64_t found = m_table->lookupRow(m_lookupSlot, static_cast<std::size_t>(row));
    if (found < 0)
        return {};
    if (!lookupData->file.available(static_cast<std::size_t>(found), m_lookupField))
        m_table->fetchAhead(m_lookupSlot, *lookupData);
    return {lookupData, static_cast<std::size_t>(found), m_lookupField};
}

bool TField::IsNull() const
{
    const Ref ref = resolveRef();
    return !ref || ref.data->file.isNull(ref.row, ref.field);
}

QString TField::AsString() const
{
    const Ref ref = resolveRef();
    return ref ? ref.data->asString(ref.row, ref.field) : QString();
}

QDateTime TField::AsDateTime() const
{
    using T = pdx::FieldType;
    const Ref ref = resolveRef();
    if (!ref || ref.data->file.isNull(ref.row, ref.field))
        return QDateTime(kTimeOnlyDate, QTime(0, 0));
    const Cells& file = ref.data->file;
    switch (file.fields()[static_cast<std::size_t>(ref.field)].type) {
    case T::Date:
        return QDateTime(dateFromDayNumber(file.date(ref.row, ref.field)), QTime(0, 0));
    case T::Time:
        return QDateTime(kTimeOnlyDate,
                         QTime::fromMSecsSinceStartOfDay(file.timeMs(ref.row, ref.field)));
    case T::Timestamp:
        return TableData::timestampToDateTime(file.timestampMs(ref.row, ref.field));
    default:
        throw EngineError(QFileInfo(ref.data->path).fileName().toStdString() + ": field " +
                          m_name.toStdString() + " is not a date or time");
    }
}

int TField::AsInteger() const
{
    using T = pdx::FieldType;
    const Ref ref = resolveRef();
    if (!ref || ref.data->file.isNull(ref.row, ref.field))
        return 0;
    const Cells& file = ref.data->file;
    const T type = file.fields()[static_cast<std::size_t>(ref.field)].type;
    if (isIntegerType(type))
        return file.integer(ref.row, ref.field);
    if (type == T::Number || type == T::Currency)
        return static_cast<int>(std::lround(file.number(ref.row, ref.field)));
    bool ok = false;
    const int value = AsString().trimmed().toInt(&ok);
    if (!ok)
        throw EngineError("'" + AsString().toStdString() +
                          "' is not a valid integer value for field " + m_name.toStdString());
    return value;
}

bool TField::AsBoolean() const
{
    const Ref ref = resolveRef();
    if (!ref || ref.data->file.isNull(ref.row, ref.field))
        return false;
    if (ref.data->file.fields()[static_cast<std::size_t>(ref.field)].type ==
        pdx::FieldType::Logical)
        return ref.data->file.logical(ref.row, ref.field);
    throw EngineError("Field " + m_name.toStdString() + " is not a logical field");
}

// ---------------------------------------------------------------------------------------------

TTable::TTable(TSession& session) : m_session(session) {}

TTable::~TTable() = default;

QString TTable::label() const
{
    return m_tableName.isEmpty() ? QStringLiteral("(no table name)") : m_tableName;
}

void TTable::checkActive(const char* operation) const
{
    if (!m_data)
        throw EngineError(label().toStdString() + ": cannot " + operation + " a closed table");
}

void TTable::setDatabaseName(const QString& alias)
{
    if (m_data)
        throw EngineError(label().toStdString() + ": cannot change the database of an open table");
    m_databaseName = alias;
}

void TTable::setTableName(const QString& name)
{
    if (m_data)
        throw EngineError(label().toStdString() + ": cannot change the name of an open table");
    m_tableName = name;
}

void TTable::Open()
{
    if (m_data)
        return;
    const QString dir = m_session.aliasDirectory(m_databaseName);
    QString path = QDir(dir).filePath(m_tableName);
    if (!QFileInfo::exists(path)) {
        // Host tables come from systems whose file names ignore letter case.
        const QStringList names = QDir(dir).entryList(QDir::Files);
        for (const QString& n : names)
            if (n.compare(m_tableName, Qt::CaseInsensitive) == 0)
                path = QDir(dir).filePath(n);
    }
    if (!QFileInfo::exists(path)) {
        // A directory that cannot be read hides its tables: say so rather than "not found".
        if (DIR* listing = ::opendir(QFile::encodeName(dir).constData()))
            ::closedir(listing);
        else
            throw EngineError(label().toStdString() + ": cannot read " +
                              QDir::toNativeSeparators(dir).toStdString() + ": " +
                              SystemServices::systemReason(errno).toStdString());
        throw EngineError(label().toStdString() + ": table not found in " +
                          QDir::toNativeSeparators(dir).toStdString());
    }
    // Reading a FIFO would wait for a writer forever, a device would never end.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw EngineError(label().toStdString() + ": cannot read " +
                          QDir::toNativeSeparators(path).toStdString() +
                          ": it is not a regular file");
    m_data = m_session.load(path, m_heldFields);
    m_fields.clear();
    for (int i = 0; i < m_data->fieldNames.size(); ++i)
        m_fields.push_back(std::unique_ptr<TField>(new TField(this, m_data->fieldNames[i], i)));
    onOpened();
    m_indexName.clear();
    m_hasRange = false;
    m_visibleStale = true;
    m_pos = 0;
}

void TTable::Close()
{
    m_data.reset();
    m_fields.clear();
    m_visible.clear();
    m_visibleStale = true;
    m_hasRange = false;
    m_pos = 0;
}

void TTable::refreshIfChanged()
{
    checkActive("read");
    m_lastProbe = std::chrono::steady_clock::now();
    auto fresh = m_session.reloadIfChanged(m_data);
    if (fresh == m_data)
        return;
    if (fresh->fieldNames != m_data->fieldNames)
        throw EngineError(label().toStdString() + ": the table's structure changed while open");
    m_data = std::move(fresh);
    m_visibleStale = true;
}

void TTable::addIndexDef(const TIndexDef& def)
{
    const auto same = [&](const TIndexDef& d) {
        return d.name.compare(def.name, Qt::CaseInsensitive) == 0;
    };
    if (auto it = std::find_if(m_indexDefs.begin(), m_indexDefs.end(), same);
        it != m_indexDefs.end()) {
        if (it->fields != def.fields) {
            *it = def;
            m_visibleStale = true;
        }
        return;
    }
    m_indexDefs.push_back(def);
}

const TIndexDef* TTable::currentIndexDef() const
{
    if (m_indexName.isEmpty())
        return nullptr;
    for (const TIndexDef& def : m_indexDefs)
        if (def.name.compare(m_indexName, Qt::CaseInsensitive) == 0)
            return &def;
    throw EngineError(label().toStdString() + ": index " + m_indexName.toStdString() +
                      " not found");
}

void TTable::setIndexName(const QString& name)
{
    checkActive("set the index of");
    if (!name.isEmpty()) {
        const auto known = std::find_if(m_indexDefs.begin(), m_indexDefs.end(), [&](auto& d) {
            return d.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (known == m_indexDefs.end())
            throw EngineError(label().toStdString() + ": index " + name.toStdString() +
                              " not found");
        m_data->indexFields(*known, label()); // fails now when the fields are missing
    }
    if (name.compare(m_indexName, Qt::CaseInsensitive) != 0) {
        m_indexName = name;
        m_hasRange = false;
        m_visibleStale = true;
    }
    refreshIfChanged();
}

void TTable::SetRange(const QVariant& start, const QVariant& end)
{
    checkActive("set a range on");
    refreshIfChanged();
    m_rangeStart = start;
    m_rangeEnd = end;
    m_hasRange = true;
    m_visibleStale = true;
}

void TTable::CancelRange()
{
    m_hasRange = false;
    m_visibleStale = true;
}

namespace {

std::optional<std::int32_t> dayOf(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QDateTime)
        return dayNumberFromDate(v.toDateTime().date());
    if (v.metaType().id() == QMetaType::QDate)
        return dayNumberFromDate(v.toDate());
    if (v.metaType().id() == QMetaType::QString) {
        if (auto d = DateFormats::parseShortDate(v.toString()))
            return dayNumberFromDate(*d);
    }
    return std::nullopt;
}

} // namespace

void TTable::ensureVisible() const
{
    if (!m_visibleStale)
        return;
    m_visibleStale = false;
    m_pos = 0;
    m_visible.clear();
    if (!m_data)
        return;
    prepareFilter();
    const Cells& file = m_data->file;
    const std::size_t n = file.recordCount();

    if (const TIndexDef* index = currentIndexDef()) {
        // The range picks the days first; only their rows are ordered and filtered.
        std::optional<std::int32_t> later, earlier;
        if (m_hasRange) {
            later = dayOf(m_rangeStart);
            earlier = dayOf(m_rangeEnd);
            if (!later || !earlier)
                throw EngineError(label().toStdString() + ": the range values are not dates");
        }
        const auto fields = m_data->indexFields(*index, label());
        const auto span = m_data->dateTimeSpan(fields, later, earlier);
        const std::vector<std::uint32_t>& order = m_data->order(fields);
        // The rows that the filter has not met yet are tested in the order of the file, which
        // reads the fields it tests in order rather than scattered; the answers are kept, so
        // the pass in index order below only reads them.
        std::size_t untested = 0;
        for (std::size_t i = span.from; i < span.to; ++i)
            untested += filterKnown(order[i]) ? 0 : 1;
        if (untested > kFileOrderRows)
            testFilter(inFileOrder(std::span(order.data() + span.from, span.to - span.from), n,
                                   [&](std::uint32_t r) { return !filterKnown(r); }));
        m_visible.reserve(span.to - span.from);
        for (std::size_t i = span.from; i < span.to; ++i)
            if (passesFilter(order[i]))
                m_visible.push_back(order[i]);
        return;
    }

    // Primary order: keyed tables are stored in key order, others in the order of entry.
    std::optional<std::string> lo, hi;
    if (m_hasRange) {
        if (file.fields().empty())
            return;
        lo = m_data->encode(m_rangeStart.toString()).toStdString();
        hi = m_data->encode(m_rangeEnd.toString()).toStdString();
    }
    m_visible.reserve(n);
    for (std::size_t r = 0; r < n; ++r) {
        if (m_hasRange) {
            const std::string k = m_data->keyText(r, 0);
            if (k < *lo || k > *hi)
                continue;
        }
        if (passesFilter(r))
            m_visible.push_back(static_cast<std::uint32_t>(r));
    }
}

bool TTable::passesFilter(std::size_t) const
{
    return true;
}

template <class Pick>
std::vector<std::uint32_t> TTable::inFileOrder(std::span<const std::uint32_t> rows,
                                               std::size_t recordCount, Pick&& pick)
{
    // Marked in a bit per record, then collected word by word: linear, cheaper than a sort,
    // and the marks of a million records fit in a core's cache.
    std::vector<std::uint64_t> marked((recordCount + 63) / 64);
    for (const std::uint32_t r : rows)
        if (pick(r))
            marked[r / 64] |= std::uint64_t{1} << (r % 64);
    std::vector<std::uint32_t> out;
    out.reserve(rows.size());
    for (std::size_t w = 0; w < marked.size(); ++w)
        for (std::uint64_t bits = marked[w]; bits != 0; bits &= bits - 1)
            out.push_back(static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits)));
    return out;
}

bool TTable::filterKnown(std::size_t) const
{
    return true;
}

void TTable::testFilter(const std::vector<std::uint32_t>& rows) const
{
    for (const std::uint32_t r : rows)
        (void)passesFilter(r);
}

int TTable::RecordCount()
{
    checkActive("count the records of");
    ensureVisible();
    return static_cast<int>(m_visible.size());
}

void TTable::First()
{
    checkActive("move in");
    refreshIfChanged();
    ensureVisible();
    m_pos = 0;
}

void TTable::Next()
{
    checkActive("move in");
    ensureVisible();
    if (m_pos < m_visible.size())
        ++m_pos;
}

bool TTable::Eof() const
{
    if (!m_data)
        return true;
    ensureVisible();
    return m_pos >= m_visible.size();
}

std::int64_t TTable::currentRow() const
{
    if (!m_data)
        return -1;
    ensureVisible();
    return m_pos < m_visible.size() ? static_cast<std::int64_t>(m_visible[m_pos]) : -1;
}

std::int64_t TTable::lookupRow(int slot, std::size_t row) const
{
    LookupRows& l = m_lookupRows[static_cast<std::size_t>(slot)];
    const std::shared_ptr<const TableData>& lookupData = l.lookup->m_data;
    if (!lookupData)
        return -1;
    // Every lookup field of one key shares the rows found, for as long as both files stay.
    if (l.data.lock() != m_data || l.lookupData.lock() != lookupData) {
        m_data->hold({l.keyField});
        l.data = m_data;
        l.lookupData = lookupData;
        l.rows.assign(m_data->file.recordCount(), -2);
    }
    std::int32_t& found = l.rows[row];
    if (found == -2) {
        const auto r = lookupData->findKeyTextOf(*m_data, row, l.keyField, l.lookup->label());
        found = r ? static_cast<std::int32_t>(*r) : -1;
    }
    return found;
}

void TTable::fetchAhead(int lookupSlot, const TableData& data) const
{
    // The records of the current one and of those that a walk reaches next (or the ones that
    // they look up), in one read.
    constexpr std::size_t kAhead = 256;
    ensureVisible();
    std::vector<std::size_t> rows;
    for (std::size_t k = m_pos; k < std::min(m_visible.size(), m_pos + kAhead); ++k) {
        if (lookupSlot < 0) {
            rows.push_back(m_visible[k]);
        } else if (const std::int64_t r = lookupRow(lookupSlot, m_visible[k]); r >= 0) {
            rows.push_back(static_cast<std::size_t>(r));
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    data.file.fetch(std::move(rows));
}

void TTable::readVisibleRecords()
{
    checkActive("read");
    ensureVisible();
    std::vector<std::size_t> rows(m_visible.begin(), m_visible.end());
    std::sort(rows.begin(), rows.end());
    m_data->file.fetch(rows);
    for (std::size_t slot = 0; slot < m_lookupRows.size(); ++slot) {
        const TTable* lookup = m_lookupRows[slot].lookup;
        if (!lookup->m_data)
            continue;
        std::vector<std::size_t> found;
        for (const std::uint32_t r : m_visible)
            if (const std::int64_t f = lookupRow(static_cast<int>(slot), r); f >= 0)
                found.push_back(static_cast<std::size_t>(f));
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        lookup->m_data->file.fetch(std::move(found));
    }
}

std::optional<std::uint32_t> TTable::findKeyRecord(const TableState& other, std::uint32_t row,
                                                   int field)
{
    checkActive("search");
    if (!m_indexName.isEmpty())
        throw EngineError(label().toStdString() + ": FindKey needs the primary index");
    std::int32_t& answer = keyRecordsFor(other, field).rows[row];
    if (answer == -2) {
        const auto r = m_data->findKeyOf(*other.m_data, row, field, label());
        answer = r ? static_cast<std::int32_t>(*r) : -1;
    }
    if (answer < 0)
        return std::nullopt;
    const auto found = static_cast<std::uint32_t>(answer);
    ensureVisible();
    if (m_visible.size() == m_data->file.recordCount())
        return found;
    // In primary order the visible rows ascend.
    if (!std::binary_search(m_visible.begin(), m_visible.end(), found))
        return std::nullopt;
    return found;
}

TTable::KeyRecords& TTable::keyRecordsFor(const TableState& other, int field)
{
    // A new period walks mostly the same records again: their answers are kept for as long as
    // both files stay as they are.
    KeyRecords& known = m_keyRecords;
    if (known.field != field || known.otherData != other.m_data.get() ||
        known.data != m_data.get() || known.keepOther.expired() || known.keepData.expired()) {
        other.m_data->hold({field});
        known = {other.m_data.get(),
                 m_data.get(),
                 other.m_data,
                 m_data,
                 field,
                 std::vector<std::int32_t>(other.m_data->file.recordCount(), -2)};
    }
    return known;
}

std::vector<std::int32_t> TTable::findKeyRecords(const TableState& other,
                                                 const std::vector<std::uint32_t>& rows, int field)
{
    checkActive("search");
    std::vector<std::int32_t>& known = keyRecordsFor(other, field).rows;
    std::size_t unknown = 0;
    for (const std::uint32_t r : rows)
        unknown += known[r] == -2 ? 1 : 0;
    if (unknown > kFileOrderRows) {
        // In the order of the other file first, which reads the keys in order; the answers are
        // kept, so the pass below only reads them.
        const std::vector<std::uint32_t> sorted =
            inFileOrder(rows, known.size(), [&](std::uint32_t r) { return known[r] == -2; });
        const TableData& mine = *m_data;
        const TableData& theirs = *other.m_data;
        using T = pdx::FieldType;
        if (m_indexName.isEmpty() && mine.file.keyFieldCount() > 0 &&
            mine.file.fields()[0].type == T::Alpha &&
            theirs.file.fields()[static_cast<std::size_t>(field)].type == T::Alpha &&
            theirs.file.holds(field)) {
            // Keys of plain ASCII text are found on several threads, as stored; the others
            // are left to the pass below.
            const QString name = label();
            mine.buildKeyIndex(name); // here, before the threads read it
            inParallel(sorted.size(), 16384, [&](std::size_t from, std::size_t to) {
                for (std::size_t i = from; i < to; ++i) {
                    std::int32_t& answer = known[sorted[i]];
                    if (answer != -2)
                        continue;
                    const pdx::Cell key = theirs.file.cell(sorted[i], field);
                    const std::string_view bytes = key.isNull() ? std::string_view() : key.alpha();
                    if (!isAscii(bytes))
                        continue;
                    const auto r = mine.findKeyBytes(bytes, name);
                    answer = r ? static_cast<std::int32_t>(*r) : -1;
                }
            });
        }
        for (const std::uint32_t r : sorted)
            if (known[r] == -2) // not plain ASCII, or not searched above
                (void)findKeyRecord(other, r, field);
    }
    std::vector<std::int32_t> found;
    found.reserve(rows.size());
    ensureVisible();
    const bool everyRecord = m_visible.size() == m_data->file.recordCount();
    for (const std::uint32_t r : rows) {
        std::int32_t answer = known[r];
        if (answer == -2 || (answer >= 0 && !everyRecord)) {
            const auto record = findKeyRecord(other, r, field);
            answer = record ? static_cast<std::int32_t>(*record) : -1;
        }
        found.push_back(answer);
    }
    return found;
}

TableState TTable::state() const
{
    checkActive("read");
    return TableState(m_data);
}

QString TTable::filePath() const
{
    return m_data ? m_data->path : QString();
}

bool TTable::FindKey(const QString& key)
{
    checkActive("search");
    if (!m_indexName.isEmpty())
        throw EngineError(label().toStdString() + ": FindKey needs the primary index");
    // A stat per key would dominate a walk that looks up every event's contact, so the file is
    // checked at most every 100 ms here; First and SetRange always check.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastProbe > std::chrono::milliseconds(100))
        refreshIfChanged();
    const auto row = m_data->findKey(key, label());
    ensureVisible();
    if (!row)
        return false;
    // Without range or filter the primary order is the file's, so the row is its position.
    if (m_visible.size() == m_data->file.recordCount()) {
        m_pos = *row;
        return true;
    }
    const auto it = std::find(m_visible.begin(), m_visible.end(), *row);
    if (it == m_visible.end())
        return false;
    m_pos = static_cast<std::size_t>(it - m_visible.begin());
    return true;
}

TField* TTable::FindField(const QString& name)
{
    for (auto& f : m_fields)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField& TTable::FieldByName(const QString& name)
{
    checkActive("read");
    if (TField* f = FindField(name))
        return *f;
    throw EngineError(label().toStdString() + ": field " + name.toStdString() + " not found");
}

// ---------------------------------------------------------------------------------------------

struct TwwTable::Condition {
    int field = -1;
    FilterLine::Op op = FilterLine::Eq;
    pdx::FieldType type = pdx::FieldType::Alpha;
    QString text;         // the literal, for text and logical fields
    QByteArray asciiFold; // the literal folded to lower case, when it is ASCII
    bool asciiLiteral = false;
    double number = 0; // numbers, dates (day number) and times (ms)
    std::string key;   // what the condition is, for the table's cache of results

    bool evaluate(const TableData& data, std::size_t row) const
    {
        return evaluateOn<false>(data, row) == 1;
    }
    // The same, or -1 where the answer needs a text decoded (which only one thread may do);
    // 1 holds, 0 fails.
    int evaluateWithoutTexts(const TableData& data, std::size_t row) const
    {
        return evaluateOn<true>(data, row);
    }
    template <bool NoTexts> int evaluateOn(const TableData& data, std::size_t row) const;

    bool holds(int cmp) const
    {
        switch (op) {
        case FilterLine::Eq:
            return cmp == 0;
        case FilterLine::Ne:
            return cmp != 0;
        case FilterLine::Lt:
            return cmp < 0;
        case FilterLine::Gt:
            return cmp > 0;
        case FilterLine::Le:
            return cmp <= 0;
        case FilterLine::Ge:
            return cmp >= 0;
        }
        return false;
    }
};

namespace {

int foldCompare(std::string_view a, const QByteArray& b)
{
    const std::size_t n = std::min(a.size(), static_cast<std::size_t>(b.size()));
    for (std::size_t i = 0; i < n; ++i) {
        char ca = a[i];
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<char>(ca - 'A' + 'a');
        const char cb = b[static_cast<qsizetype>(i)];
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
    }
    if (a.size() == static_cast<std::size_t>(b.size()))
        return 0;
    return a.size() < static_cast<std::size_t>(b.size()) ? -1 : 1;
}

} // namespace

void TwwTable::FilterActivate()
{
    checkActive("filter");
    using T = pdx::FieldType;
    std::vector<std::shared_ptr<Condition>> conditions;
    for (const QString& rawLine : m_filter) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        auto fail = [&](const char* why) {
            return EngineError(label().toStdString() + ": cannot apply the filter line " +
                               line.toStdString() + " (" + why + ")");
        };
        const FilterLine::Parsed parsed = FilterLine::parse(line);
        if (parsed.error)
            throw fail(parsed.error);
        auto c = std::make_shared<Condition>();
        c->op = parsed.line.op;
        QString value = parsed.line.value;
        c->field = m_data->fieldIndex(parsed.line.field);
        if (c->field < 0)
            throw fail("no such field");
        c->type = m_data->file.fields()[static_cast<std::size_t>(c->field)].type;
        bool ok = true;
        switch (c->type) {
        case T::Alpha:
        case T::Logical: {
            // A text literal is compared as it stands (a user code is one literal, blanks and
            // quotes included); a logical one may be quoted and spelt out.
            if (c->type == T::Logical) {
                value = parsed.line.scalarValue();
                const QString v = value.toUpper();
                value = (v == QLatin1String("TRUE"))    ? QStringLiteral("T")
                        : (v == QLatin1String("FALSE")) ? QStringLiteral("F")
                                                        : value;
            }
            c->text = value;
            c->asciiLiteral = std::all_of(value.begin(), value.end(),
                                          [](QChar ch) { return ch.unicode() < 0x80; });
            if (c->asciiLiteral)
                c->asciiFold = value.toLower().toLatin1();
            break;
        }
        case T::Date: {
            value = parsed.line.scalarValue();
            const auto d = DateFormats::parseShortDate(value);
            const QDate iso = QDate::fromString(value, Qt::ISODate);
            ok = d.has_value() || iso.isValid();
            if (ok)
                c->number = dayNumberFromDate(d ? *d : iso);
            break;
        }
        case T::Time: {
            value = parsed.line.scalarValue();
            QTime t = QTime::fromString(value, DateFormats::longTimeFormat());
            if (!t.isValid())
                t = QTime::fromString(value, Qt::ISODate);
            ok = t.isValid();
            if (ok)
                c->number = t.msecsSinceStartOfDay();
            break;
        }
        case T::Short:
        case T::Long:
        case T::AutoInc:
        case T::Number:
        case T::Currency:
        case T::Bcd:
            c->number = parsed.line.scalarValue().toDouble(&ok);
            break;
        default:
            throw fail("the field cannot be filtered");
        }
        if (!ok)
            throw fail("the value does not fit the field's type");
        c->key = std::to_string(c->field) + ' ' + std::to_string(c->op) + ' ' +
                 std::to_string(c->number) + ' ' + c->text.toStdString();
        conditions.push_back(std::move(c));
    }
    m_conditions = std::move(conditions);
    m_matchesFor.reset();
    m_visibleStale = true;
}

template <bool NoTexts>
int TwwTable::Condition::evaluateOn(const TableData& data, std::size_t row) const
{
    using T = pdx::FieldType;
    const Cells& file = data.file;
    int cmp = 0;
    const bool null = file.isNull(row, field);
    switch (type) {
    case T::Alpha:
    case T::Logical: {
        // A blank field compares as the empty text.
        std::string_view bytes;
        char logical[1];
        if (!null) {
            if (type == T::Logical) {
                logical[0] = file.logical(row, field) ? 'T' : 'F';
                bytes = std::string_view(logical, 1);
            } else {
                bytes = file.alpha(row, field);
            }
        }
        if (asciiLiteral && isAscii(bytes)) {
            cmp = foldCompare(bytes, asciiFold);
        } else {
            if constexpr (NoTexts)
                return -1;
            cmp = data.decode(bytes).compare(text, Qt::CaseInsensitive);
        }
        break;
    }
    case T::Date:
    case T::Time:
    case T::Short:
    case T::Long:
    case T::AutoInc:
    case T::Number:
    case T::Currency:
    case T::Bcd: {
        if (null) {
            cmp = -1; // blank sorts before every value
            break;
        }
        double v = 0;
        if (type == T::Date)
            v = file.date(row, field);
        else if (type == T::Time)
            v = file.timeMs(row, field);
        else if (isIntegerType(type))
            v = file.integer(row, field);
        else if (type == T::Bcd)
            v = std::strtod(file.bcd(row, field).c_str(), nullptr);
        else
            v = file.number(row, field);
        cmp = v < number ? -1 : (v > number ? 1 : 0);
        break;
    }
    default:
        return 0;
    }
    return holds(cmp) ? 1 : 0;
}

void TwwTable::prepareFilter() const
{
    // What each condition gave is kept with that state of the file, so a new period or a
    // repeated selection tests only the rows it has not met before.
    if (m_matchesFor.lock() == m_data)
        return;
    m_matches.clear();
    for (const auto& c : m_conditions) {
        m_data->hold({c->field});
        m_matches.push_back({c, m_data->conditionMatches(c->key)});
    }
    m_matchesFor = m_data;
}

void TwwTable::testFilter(const std::vector<std::uint32_t>& rows) const
{
    // Several threads work out what they can; a row left open is tested by passesFilter.
    for (const auto& m : m_matches)
        if (!m_data->file.holds(m.condition->field))
            return;
    inParallel(rows.size(), 16384, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            for (const auto& [condition, matches] : m_matches) {
                std::uint8_t& state = (*matches)[rows[i]];
                if (state == 0) {
                    const int holds = condition->evaluateWithoutTexts(*m_data, rows[i]);
                    if (holds < 0)
                        break;
                    state = holds ? 2 : 1;
                }
                if (state == 1)
                    break;
            }
        }
    });
}

bool TwwTable::filterKnown(std::size_t row) const
{
    for (const auto& [condition, matches] : m_matches) {
        const std::uint8_t state = (*matches)[row];
        if (state != 2)
            return state == 1;
    }
    return true;
}

bool TwwTable::passesFilter(std::size_t row) const
{
    for (const auto& [condition, matches] : m_matches) {
        std::uint8_t& state = (*matches)[row];
        if (state == 0)
            state = condition->evaluate(*m_data, row) ? 2 : 1;
        if (state == 1)
            return false;
    }
    return true;
}

void TwwTable::addLookupField(const QString& name, TTable& lookup, const QString& keyField,
                              const QString& lookupField)
{
    checkActive("add a lookup field to");
    if (!lookup.Active())
        throw EngineError(lookup.label().toStdString() + ": the lookup table is not open");
    const int key = m_data->fieldIndex(keyField);
    const int value = lookup.m_data->fieldIndex(lookupField);
    if (key < 0)
        throw EngineError(label().toStdString() + ": field " + keyField.toStdString() +
                          " not found");
    if (value < 0)
        throw EngineError(lookup.label().toStdString() + ": field " + lookupField.toStdString() +
                          " not found");
    m_lookups.push_back({name, &lookup, keyField, lookupField});
    attachLookup(m_lookups.back());
}

void TwwTable::onOpened()
{
    for (const LookupSpec& spec : m_lookups)
        if (spec.lookup->Active())
            attachLookup(spec);
}

void TwwTable::attachLookup(const LookupSpec& spec)
{
    const int key = m_data->fieldIndex(spec.keyField);
    const int value = spec.lookup->m_data->fieldIndex(spec.lookupField);
    if (key < 0 || value < 0)
        return;
    auto field = std::unique_ptr<TField>(new TField(this, spec.name, -1));
    field->m_lookup = spec.lookup;
    field->m_keyField = key;
    field->m_lookupField = value;
    const auto slot = std::find_if(m_lookupRows.begin(), m_lookupRows.end(), [&](const auto& l) {
        return l.lookup == spec.lookup && l.keyField == key;
    });
    field->m_lookupSlot = static_cast<int>(slot - m_lookupRows.begin());
    if (slot == m_lookupRows.end())
        m_lookupRows.push_back({spec.lookup, key, {}, {}, {}});
    // A lookup field hides a field of the same name in the table itself.
    std::erase_if(m_fields, [&](const auto& f) {
        return f->FieldName().compare(spec.name, Qt::CaseInsensitive) == 0;
    });
    m_fields.push_back(std::move(field));
}
