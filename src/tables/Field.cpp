/*
 * Reads cell values in two ways. TableState takes row and field numbers from its caller and passes
 * them to the table data, giving 0 for a null date or time. TField finds the place itself:
 * resolveRef starts from the table's current row, follows the lookup if the field has one, and the
 * As methods convert the cell found there. A place that cannot be resolved reads as blank, while a
 * value of the wrong type or form makes AsDateTime, AsInteger and AsBoolean throw an EngineError.
 */
#include "tables/Field.h"

#include "TableData.h"

#include "paradox/DayNumber.h"

#include <QFileInfo>
#include <QTime>

#include <cmath>

namespace {

// Dates of time-only values, as the original platform's date-time zero.
const QDate kTimeOnlyDate(1899, 12, 30);

} // namespace

using detail::Cells;
using detail::isIntegerType;
using detail::TableData;

// The inverse of dayNumberFromDate: both shift by the same constant, so day number 0 is the date
// whose Julian day is pdx::kJulianDayOfDayZero.
QDate dateFromDayNumber(std::int32_t day)
{
    return QDate::fromJulianDay(day + pdx::kJulianDayOfDayZero);
}

std::int32_t dayNumberFromDate(const QDate& date)
{
    return static_cast<std::int32_t>(date.toJulianDay() - pdx::kJulianDayOfDayZero);
}

int TableState::fieldIndex(const QString& name) const
{
    return m_data->fieldIndex(name);
}

std::size_t TableState::recordCount() const
{
    return m_data->file.recordCount();
}

int TableState::codePage() const
{
    return m_data->file.codePage();
}

bool TableState::isNull(std::uint32_t row, int field) const
{
    return m_data->file.isNull(row, field);
}

QString TableState::text(std::uint32_t row, int field) const
{
    return m_data->asString(row, field);
}

// A null cell gives 0, which is also a day number, so a caller that must tell the two apart asks
// isNull first.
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

// The blob is handed over as a callable, so it is read only if cellText calls for it.
QString TableState::text(const pdx::Records& records, std::size_t i, int field) const
{
    return m_data->cellText(records.cell(i, field), [&] { return records.blob(i, field); });
}

QString TableState::memoText(const pdx::Records& records, std::size_t i, int field) const
{
    return m_data->cellText(records.cell(i, field),
                            [&] { return records.blobUnchecked(i, field); });
}

// nullopt means that the field is not an Alpha one; a null Alpha cell gives an empty view instead.
// The view owns no bytes, so it must not outlive the storage it points into.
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

// The place of a value: which table's data, and the row and field in it. A default one stands for
// no value and tests false, as does one with a negative field.
struct TField::Ref {
    const TableData* data = nullptr;
    std::size_t row = 0;
    int field = -1;
    explicit operator bool() const { return data != nullptr && field >= 0; }
};

// For a lookup field the data, row and field returned belong to the lookup table, so callers must
// take the field's type from ref.data and not from m_table.
TField::Ref TField::resolveRef() const
{
    const std::int64_t row = m_table->currentRow();
    const TableData* data = m_table->m_data.get();
    if (row < 0 || !data)
        return {};
    if (!m_lookup) {
        // The row is fetched before the reference is handed out if its cell is not at hand; -1 in
        // place of a lookup slot stands for the table's own rows.
        if (m_field >= 0 && !data->file.available(static_cast<std::size_t>(row), m_field))
            m_table->fetchAhead(-1, *data);
        return {data, static_cast<std::size_t>(row), m_field};
    }
    const TableData* lookupData = m_lookup->m_data.get();
    if (!lookupData || m_keyField < 0 || m_lookupField < 0)
        return {};
    // Row numbers differ between the two tables: the current row's key is turned into a row of the
    // lookup table here. A negative result means no row was found, and the field then reads as
    // blank.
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

// A blank value gives midnight of kTimeOnlyDate, a valid QDateTime, so callers cannot detect
// blanks with isValid. A Date gets midnight as its time, and a Time gets kTimeOnlyDate as its
// date.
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
        throw EngineError(
            SystemServices::shownPath(QFileInfo(ref.data->path).fileName()).toStdString() +
            ": field " + m_name.toStdString() + " is not a date or time");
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
    // lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (type == T::Number || type == T::Currency)
        return static_cast<int>(std::lround(file.number(ref.row, ref.field)));
    bool ok = false;
    // Other types go through their text, which must be a whole number that fits an int once
    // trimmed: " 42 " gives 42, while "4.5" or an empty text throws.
    const int value = AsString().trimmed().toInt(&ok);
    if (!ok)
        throw EngineError("'" + AsString().toStdString() +
                          "' is not a valid integer value for field " + m_name.toStdString());
    return value;
}

bool TField::AsBoolean() const
{
    const Ref ref = resolveRef();
    // Blank is tested before the type, so a null cell of a field that is not logical gives false
    // and does not throw.
    if (!ref || ref.data->file.isNull(ref.row, ref.field))
        return false;
    if (ref.data->file.fields()[static_cast<std::size_t>(ref.field)].type ==
        pdx::FieldType::Logical)
        return ref.data->file.logical(ref.row, ref.field);
    throw EngineError("Field " + m_name.toStdString() + " is not a logical field");
}
