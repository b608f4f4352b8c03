/*
 * Adds to a table's cells what searching, ordering and showing them needs: text conversion, day
 * orders, a key index, text ids and condition results. The constructor settles the converters and
 * field names; the rest is built at first use and kept in members that const methods fill. A
 * changed file gets a new object instead of an update, so these stores need no invalidation.
 * Filling them takes no lock, so it belongs before a parallel pass, as TTable does with the key
 * index.
 */
#include "TableData.h"

#include "paradox/Calendar.h"
#include "paradox/CodePage.h"
#include "paradox/Parallel.h"
#include "platform/DateFormats.h"

#include <QTime>

namespace detail {

TableData::TableData(QString filePath, Cells cells, std::optional<QStringList> held)
    : path(std::move(filePath)), file(std::move(cells)), heldNames(std::move(held))
{
    QByteArray name = QByteArray::fromStdString(pdx::charsetName(file.codePage()));
    m_decoder = QStringDecoder(name.constData());
    m_encoder = QStringEncoder(name.constData());
    // Stays false when the fallback below succeeds, which is what makes the session warn about the
    // code page.
    codePageKnown = m_decoder.isValid() && m_encoder.isValid();
    if (!codePageKnown) {
        name = QByteArray::fromStdString(pdx::charsetName(kFallbackCodePage));
        m_decoder = QStringDecoder(name.constData());
        m_encoder = QStringEncoder(name.constData());
    }
    if (!m_decoder.isValid() || !m_encoder.isValid()) { // a Qt without that converter
        m_decoder = QStringDecoder(QStringDecoder::Latin1);
        m_encoder = QStringEncoder(QStringEncoder::Latin1);
    }
    // Names are decoded with the converters chosen above, so this must come last.
    for (const pdx::Field& f : file.fields())
        fieldNames << decode(f.name);
}

// Gives the field numbers of an index on a date and perhaps a time, with -1 for a missing time.
// Throws for a missing or wrongly typed field, so TTable::setIndexName can call it just as a
// check.
TableData::IndexFields TableData::indexFields(const TIndexDef& def, const QString& label) const
{
    const std::string where = label.toStdString() + ": index " + def.name.toStdString();
    if (def.fields.isEmpty() || def.fields.size() > 2)
        throw EngineError(where + " needs a date field and at most a time field");
    const auto typed = [&](const QString& name, pdx::FieldType type, const char* what) {
        const int i = requireField(name, label);
        if (file.fields()[static_cast<std::size_t>(i)].type != type)
            throw EngineError(where + ": " + name.toStdString() + " is not a " + what + " field");
        return i;
    };
    const int date = typed(def.fields[0], pdx::FieldType::Date, "date");
    const int time =
        def.fields.size() > 1 ? typed(def.fields[1], pdx::FieldType::Time, "time") : -1;
    return {date, time};
}

DayOrder& TableData::dayOrder(IndexFields index) const
{
    if (auto it = m_dayOrders.find(index); it != m_dayOrders.end())
        return it->second;
    const auto [dateField, timeField] = index;
    hold({dateField, timeField});
    // The times are read only for the days a span reaches: a selection of a few days of a big
    // table reads a few of them.
    DayOrder::TimesOf timesOf;
    if (timeField >= 0)
        timesOf = [cells = &file, timeField](const std::uint32_t* rows, std::size_t count,
                                             std::int32_t* out) {
            cells->dateTimeValues(timeField, rows, count, out);
        };
    return m_dayOrders
        .emplace(index, DayOrder(file.dateTimeValues(dateField), std::move(timesOf), 0))
        .first->second;
}

std::optional<std::uint32_t> TableData::findKey(const QString& key, const QString& label) const
{
    const bool alpha = !file.fields().empty() && file.fields()[0].type == pdx::FieldType::Alpha;
    // The key must take the form that makeKeyIndex stores: encoded bytes for a text key, the plain
    // text for others, so " 42 " is searched as "42".
    const QByteArray bytes = alpha ? encode(key) : key.trimmed().toLatin1();
    return findKeyBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        label);
}

QString TableData::dateText(std::int32_t day) const
{
    return m_dateTexts.text(DateFormats::shortDateFormat(), day, [](std::int32_t d) {
        return DateFormats::formatShortDate(dateFromDayNumber(d));
    });
}

QString TableData::timeText(std::int32_t ms) const
{
    // The value counts from midnight: 3723000 ms is one hour, two minutes and three seconds.
    return m_timeTexts.text(DateFormats::longTimeFormat(), ms, [](std::int32_t t) {
        return DateFormats::formatLongTime(QTime::fromMSecsSinceStartOfDay(t));
    });
}

QString TableData::timestampText(double ms)
{
    const QDateTime dt = timestampToDateTime(ms);
    if (!dt.isValid())
        return QStringLiteral("<invalid timestamp>");
    return DateFormats::formatShortDate(dt.date()) + QLatin1Char(' ') +
           DateFormats::formatLongTime(dt.time());
}

QDateTime TableData::timestampToDateTime(double ms)
{
    const std::optional<pdx::DayAndTime> parts = pdx::splitTimestamp(ms);
    // A timestamp that cannot be split gives an invalid date and time, which timestampText turns
    // into a marker text.
    if (!parts)
        return {};
    return QDateTime(dateFromDayNumber(parts->day), QTime::fromMSecsSinceStartOfDay(parts->ms));
}

// Unlike fieldIndex, never returns a negative number, so callers may index the fields with the
// result directly.
int TableData::requireField(const QString& name, const QString& label) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw EngineError(label.toStdString() + ": field " + name.toStdString() + " not found");
    return i;
}

// Numbers the different texts of a field in the order they are first asked for, so that equal ids
// mean equal texts. Rows holding "A", "B", "A", asked in turn, get 0, 1, 0.
std::int32_t TableData::textId(std::size_t row, int field) const
{
    if (m_textIds.empty())
        m_textIds.resize(file.fields().size());
    auto& ids = m_textIds[static_cast<std::size_t>(field)];
    if (!ids) {
        ids = std::make_unique<TextIds>();
        // -1 marks a record whose id has not been asked for yet.
        ids->ids.assign(file.recordCount(), -1);
    }
    // A reference into the array, so the assignments below also keep the answer for the next call.
    std::int32_t& id = ids->ids[row];
    if (id >= 0)
        return id;
    // A text field's value is decoded once per stored spelling, not once per record.
    const pdx::Cell cell = file.cell(row, field);
    std::optional<std::string> bytes;
    if (cell.field().type == pdx::FieldType::Alpha) {
        // A null cell is treated as the empty spelling and shares its id.
        const std::string_view stored = cell.isNull() ? std::string_view() : cell.alpha();
        if (const auto known = ids->byBytes.find(stored); known != ids->byBytes.end())
            return id = known->second;
        bytes.emplace(stored);
    }
    {
        const QString text = asString(row, field);
        // Different stored bytes can decode to the same text, so the text is looked up too before
        // a new id is given.
        const auto known = ids->byText.constFind(text);
        if (known != ids->byText.constEnd()) {
            id = *known;
        } else {
            // The next id is the number of texts so far, which makes it the text's position in
            // `texts`.
            id = static_cast<std::int32_t>(ids->texts.size());
            ids->texts.push_back(text);
            ids->byText.insert(text, id);
        }
    }
    // Remembered even if the text was already known, so the next record with this spelling skips
    // the decoding.
    if (bytes)
        ids->byBytes.emplace(std::move(*bytes), id);
    return id;
}

// Gives one byte per record, zero at first, for the condition named by `key`. The vector is
// shared: what a caller writes is there for the next one asking with the same key.
std::shared_ptr<std::vector<std::uint8_t>> TableData::conditionMatches(const std::string& key) const
{
    if (auto it = m_conditionMatches.find(key); it != m_conditionMatches.end())
        return it->second;
    auto matches = std::make_shared<std::vector<std::uint8_t>>(file.recordCount());
    // The 33rd different key empties the store first; vectors still in use survive through their
    // shared pointers.
    if (m_conditionMatches.size() >= 32)
        m_conditionMatches.clear();
    m_conditionMatches.emplace(key, matches);
    return matches;
}

const KeyIndex<>& TableData::makeKeyIndex(const QString& label) const
{
    if (file.keyFieldCount() <= 0)
        throw EngineError(label.toStdString() + ": the table has no primary index");
    // Must precede the views taken below, which point into the held bytes.
    hold({0}); // the keys' bytes stay where they are read
    const std::size_t n = file.recordCount();
    // Only the first field is indexed, even when the key has more.
    KeyIndex<>& hash = m_keyIndex.emplace(n);
    if (file.fields()[0].type == pdx::FieldType::Alpha) {
        // Held (above), so several threads read the keys without fetching anything: they
        // find and hash them, and the slots are filled in row order, so that the first
        // row of a key is the one kept.
        std::vector<std::string_view> keys(n);
        std::vector<std::size_t> hashes(n);
        pdx::inParallel(n, 16384, [&](std::size_t from, std::size_t to) {
            // Each thread writes just its own range of both arrays, so no lock is needed.
            for (std::size_t r = from; r < to; ++r) {
                keys[r] = file.alpha(r, 0);
                hashes[r] = KeyIndex<>::hashOf(keys[r]);
            }
        });
        hash.insertAll(std::move(keys), hashes);
        return hash;
    }
    // Other keys are compared as their texts, kept in the store.
    for (std::size_t r = 0; r < n; ++r) {
        // Stored before the insert, so that the index is given the lasting string and not a
        // temporary.
        m_keyStore.push_back(keyText(r, 0));
        hash.insert(m_keyStore.back());
    }
    return hash;
}

} // namespace detail
