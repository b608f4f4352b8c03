#pragma once

// A field of an open table's current record, and one state of a table's file that a holder
// keeps to read its records' values later; the day numbers of date fields as dates.

#include "tables/Session.h"

#include "paradox/Reading.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class TTable;

// A table's day number (paradox/DayNumber.h) as a date, and back.
QDate dateFromDayNumber(std::int32_t day);
std::int32_t dayNumberFromDate(const QDate& date);

class TField {
public:
    QString FieldName() const { return m_name; }
    bool IsNull() const;
    // Dates in the short date format, times in the long time format, logical "True"/"False".
    QString AsString() const;
    QDateTime AsDateTime() const;
    int AsInteger() const;
    bool AsBoolean() const;

private:
    friend class TTable;
    friend class TwwTable;
    TField(const TTable* table, QString name, int field);
    struct Ref;
    Ref resolveRef() const;
    const TTable* m_table;
    QString m_name;
    int m_field; // index in the table's file, or -1 for a lookup field
    // Lookup fields: m_lookup's record whose key equals this table's m_keyField.
    const TTable* m_lookup = nullptr;
    int m_keyField = -1;
    int m_lookupField = -1;
    int m_lookupSlot = -1; // in the table's m_lookupRows
};

// One state of an open table's file, kept for as long as a holder needs it, also after the table
// has moved on to a newer state: what a selection keeps to make its rows' texts when they are
// shown. Rows are the file's record numbers, as TTable::RecordNumber gives them.
class TableState {
public:
    TableState() = default;
    explicit operator bool() const { return m_data != nullptr; }
    int fieldIndex(const QString& name) const; // letter case ignored; -1 when absent
    int codePage() const;                      // the code page that text() decodes
    std::size_t recordCount() const;
    bool isNull(std::uint32_t row, int field) const;
    QString text(std::uint32_t row, int field) const;        // what TField::AsString gives
    std::int32_t date(std::uint32_t row, int field) const;   // day number; 0 when blank
    std::int32_t timeMs(std::uint32_t row, int field) const; // 0 when blank
    // A number for the text of a field, the same for equal texts (worked out once per record and
    // state of the file), and the text of that number.
    std::int32_t textId(std::uint32_t row, int field) const;
    QString textOfId(int field, std::int32_t id) const;
    // Whether a field is held for every record; the others are read from the file when asked
    // for (text() and the rest read a few records around the one asked for).
    bool holds(int field) const;
    // The given fields of these records, read from the file now: pdx::Changed when the file is
    // no longer in this state.
    pdx::Records fetch(const std::vector<std::size_t>& rows, const std::vector<int>& fields) const;
    // What text() gives for field `field` of the i-th of those records.
    QString text(const pdx::Records& records, std::size_t i, int field) const;
    // The text of a memo field of the i-th of those records, read without checking the files
    // each time: the caller checks records.current() after the last (pdx::Records::blobUnchecked).
    QString memoText(const pdx::Records& records, std::size_t i, int field) const;
    // alphaBytes() of the i-th of those records.
    std::optional<std::string_view> alphaBytes(const pdx::Records& records, std::size_t i,
                                               int field) const;
    // The value of an alpha field as stored, in the table's code page; nullopt for other types.
    // For a field that is not held, valid until the next read of such a field.
    std::optional<std::string_view> alphaBytes(std::uint32_t row, int field) const;

private:
    friend class TTable;
    explicit TableState(std::shared_ptr<const detail::TableData> data) : m_data(std::move(data)) {}
    std::shared_ptr<const detail::TableData> m_data;
};
