#pragma once

// One state of a table file as the table layer reads it (private to the table layer).

#include "CellStore.h"
#include "DayOrder.h"
#include "KeyIndex.h"

#include "tables/Field.h"
#include "tables/Table.h"

#include "paradox/Calendar.h"
#include "platform/PathBytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace detail {

inline bool isAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

inline bool isIntegerType(pdx::FieldType t)
{
    using T = pdx::FieldType;
    return t == T::Short || t == T::Long || t == T::AutoInc;
}

// Shared by every TTable open on the state. Orders and key hashes are worked out once per
// state, when first asked for.
class TableData {
public:
    TableData(QString filePath, Cells cells, std::optional<QStringList> held);

    QString path;
    Cells file;
    QStringList fieldNames;
    // Whether a converter knows the table's code page; when none does, its text is read as
    // kFallbackCodePage, the code page of tables that store none.
    bool codePageKnown = true;
    static constexpr int kFallbackCodePage = 1252;
    std::optional<QStringList> heldNames; // what was asked to be held; every field when absent

    // Every record's value of these fields, for a pass over the whole table.
    void hold(std::initializer_list<int> wanted) const
    {
        file.hold(wanted, SystemServices::pathStdString(path));
    }

    QString decode(std::string_view bytes) const
    {
        if (isAscii(bytes))
            return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
        std::lock_guard lock(m_coderMutex);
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
        std::lock_guard lock(m_coderMutex);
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
    IndexFields indexFields(const TIndexDef& def, const QString& label) const;

    // Rows of a date-time index between two days, both included, as positions into
    // spanRows(): see DayOrder.
    using DaySpan = DayOrder::Span;
    DaySpan dateTimeSpan(IndexFields index, std::optional<std::int32_t> later,
                         std::optional<std::int32_t> earlier) const
    {
        return dayOrder(index).span(later, earlier);
    }

    const std::uint32_t* spanRows(IndexFields index) const { return dayOrder(index).spanRows(); }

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
    std::optional<std::uint32_t> findKey(const QString& key, const QString& label) const;

    // The index that findKeyBytes searches, built when first needed.
    const KeyIndex<>& buildKeyIndex(const QString& label) const { return keyIndex(label); }

    // The same with the key as the bytes that keyText gives.
    std::optional<std::uint32_t> findKeyBytes(std::string_view key, const QString& label) const
    {
        return keyIndex(label).find(key);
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

    QString dateText(std::int32_t day) const;
    QString timeText(std::int32_t ms) const;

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
        case T::Timestamp:
            return timestampText(c.timestampMs());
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
    static QDateTime timestampToDateTime(double ms);

    int requireField(const QString& name, const QString& label) const;

    // The distinct texts of a field: a number for each row's text, worked out when first asked
    // for, and the text of each number.
    std::int32_t textId(std::size_t row, int field) const;

    const QString& textOfId(int field, std::int32_t id) const
    {
        return m_textIds[static_cast<std::size_t>(field)]->texts[static_cast<std::size_t>(id)];
    }

    // Which rows satisfy a filter condition, kept once per condition and file state: 0 = not
    // worked out yet, 1 = fails, 2 = holds. A row is tested when a selection first reaches it.
    std::shared_ptr<std::vector<std::uint8_t>> conditionMatches(const std::string& key) const;

private:
    // A timestamp's date in the short date format and its time in the long time format.
    static QString timestampText(double ms);

    struct TextIds {
        std::vector<std::int32_t> ids; // by row; -1 = not worked out yet
        std::vector<QString> texts;
        QHash<QString, std::int32_t> byText;
        // Text fields: by stored bytes, searched without making a string of them.
        struct BytesHash : ShortKeyHash {
            using is_transparent = void;
        };
        std::unordered_map<std::string, std::int32_t, BytesHash, std::equal_to<>> byBytes;
    };
    mutable std::vector<std::unique_ptr<TextIds>> m_textIds; // by field
    mutable std::unordered_map<std::string, std::shared_ptr<std::vector<std::uint8_t>>>
        m_conditionMatches;
    // Texts are made on several threads at once (a listing's lines): the coders keep state
    // between calls, so one thread at a time uses them.
    mutable std::mutex m_coderMutex;
    mutable QStringDecoder m_decoder;
    mutable QStringEncoder m_encoder;

    // The order of each date-time index, worked out when a range first runs over it.
    mutable std::map<IndexFields, DayOrder> m_dayOrders;
    DayOrder& dayOrder(IndexFields index) const;

    // First row of each value of the primary key's first field, built when first needed.
    mutable std::optional<KeyIndex<>> m_keyIndex;
    mutable std::deque<std::string> m_keyStore;
    const KeyIndex<>& keyIndex(const QString& label) const
    {
        return m_keyIndex ? *m_keyIndex : makeKeyIndex(label);
    }
    const KeyIndex<>& makeKeyIndex(const QString& label) const;

    // Texts of date and time values already formatted with the current format: a selection
    // formats the same few days and times over and over. Asked for from several threads.
    struct TextCache {
        std::mutex mutex;
        QString format;
        std::unordered_map<std::int32_t, QString> texts;

        template <class Format>
        QString text(const QString& currentFormat, std::int32_t value, Format&& formatValue)
        {
            std::lock_guard lock(mutex);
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
};

} // namespace detail
