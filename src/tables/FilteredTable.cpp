/*
 * Filters a table's rows and attaches lookup fields to it. FilterActivate turns the filter lines
 * into typed conditions, and prepareFilter pairs each with an array of results, a byte a row, kept
 * by the table data. filterMarked then tests many rows on several threads and passesFilter tests
 * one; both read and fill those arrays, so prepareFilter has to run before either. Lookup fields
 * are remembered as specs, so that onOpened can attach them again each time it is called.
 */
#include "tables/FilteredTable.h"

#include "TableData.h"

#include "tables/FilterLine.h"

#include "paradox/Parallel.h"
#include "platform/DateFormats.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <bit>
#include <cstdlib>

using detail::Cells;
using detail::isAscii;
using detail::isIntegerType;
using detail::TableData;
using pdx::inParallel;

// One filter line made ready for testing. FilterActivate fills either the text members or number,
// depending on the field's type, and evaluateOn reads the same ones.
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

    // cmp is the sign of the cell against the literal, in that order: a cell of 3 and a literal of
    // 5 give -1, so Lt, Le and Ne hold.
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

// Only a is folded here, so b must be in lower case already. "ABC" against "abd" differs at the
// third byte and gives -1; "AB" against "abc" is equal as far as it goes, and the shorter sorts
// first.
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

// The conditions are built in a local list and replace m_conditions only after every line has been
// accepted, so a line that throws leaves the earlier filter in force. Blank lines are skipped, and
// a row must meet all conditions.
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
                // evaluateOn shows a logical cell as T or F, so TRUE and FALSE are cut down to
                // those letters here.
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
            // The short date format is tried first and wins where the ISO form would parse too.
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
    // The file may be unchanged, and prepareFilter would then keep the arrays of the old
    // conditions; the reset makes it pair the new ones.
    m_matchesFor.reset();
    m_visibleStale = true;
}

// With NoTexts the answer is -1 where a decode would be needed; otherwise it is 1 or 0.
// FilterActivate refuses the types that end in the default case, which fails the row.
template <bool NoTexts>
int TwwTable::Condition::evaluateOn(const TableData& data, std::size_t row) const
{
    using T = pdx::FieldType;
    const Cells& file = data.file;
    int cmp = 0;
    // The cell is found once for all that the test reads of it.
    const pdx::Cell cell = file.cell(row, field);
    const bool null = cell.isNull();
    switch (type) {
    case T::Alpha:
    case T::Logical: {
        // A blank field compares as the empty text.
        std::string_view bytes;
        // Declared outside the branch because bytes still points at it when the comparison runs.
        char logical[1];
        if (!null) {
            if (type == T::Logical) {
                logical[0] = cell.logical() ? 'T' : 'F';
                bytes = std::string_view(logical, 1);
            } else {
                bytes = cell.alpha();
            }
        }
        // When both sides are ASCII the bytes can be compared directly, without a decode. This is
        // what lets filterMarked settle such rows on its threads.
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
            // So a blank number or date meets <, <= and <>, and fails =, > and >=: (AGE <> 5)
            // keeps the rows without an age.
            cmp = -1; // blank sorts before every value
            break;
        }
        double v = 0;
        if (type == T::Date)
            v = cell.date();
        else if (type == T::Time)
            v = cell.timeMs();
        else if (isIntegerType(type))
            v = cell.integer();
        else if (type == T::Bcd)
            v = std::strtod(cell.bcd().c_str(), nullptr);
        else
            v = cell.number();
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
        // Asks for the condition's column to be held; filterMarked checks whether it is and leaves
        // the rows to passesFilter if not.
        m_data->hold({c->field});
        m_matches.push_back({c, m_data->conditionMatches(c->key)});
    }
    m_matchesFor = m_data;
}

// Clears the bits of marked rows that fail a condition. A row that cannot be settled here keeps
// its bit in marked and gets one in open too, for the caller to settle with passesFilter. Bits of
// open are set by word index, so it must come in with at least as many words as marked.
void TwwTable::filterMarked(std::vector<std::uint64_t>& marked,
                            std::vector<std::uint64_t>& open) const
{
    for (const auto& m : m_matches)
        if (!m_data->file.holds(m.condition->field)) {
            open = marked; // each row read from the file, by passesFilter
            return;
        }
    // Several threads, each its own words of marks: what a thread cannot answer without a
    // text is left open.
    inParallel(marked.size(), 256, [&](std::size_t from, std::size_t to) {
        for (std::size_t w = from; w < to; ++w) {
            std::uint64_t keep = marked[w];
            // Visits the set bits only, as bits & (bits - 1) drops the lowest one. Bit 5 of word 2
            // is row 2 * 64 + 5 = 133.
            for (std::uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
                const int b = std::countr_zero(bits);
                const std::size_t row = w * 64 + static_cast<std::size_t>(b);
                for (const auto& [condition, matches] : m_matches) {
                    // 0 is not tested yet, 1 fails and 2 holds. A row's byte is touched only by
                    // the thread that has the row's word, so no lock is needed.
                    std::uint8_t& state = (*matches)[row];
                    if (state == 0) {
                        const int holds = condition->evaluateWithoutTexts(*m_data, row);
                        // The state stays 0, so passesFilter will evaluate this condition with
                        // texts allowed. Conditions already settled for the row keep their results
                        // and are not worked out again.
                        if (holds < 0) {
                            open[w] |= std::uint64_t{1} << b;
                            break;
                        }
                        state = holds ? 2 : 1;
                    }
                    if (state == 1) {
                        keep &= ~(std::uint64_t{1} << b);
                        break;
                    }
                }
            }
            marked[w] = keep;
        }
    });
}

// The keys are joined in the order of the filter lines, so the same conditions in another order
// give another key. No conditions give an empty one.
std::string TwwTable::filterKey() const
{
    std::string key;
    for (const auto& c : m_conditions)
        key += c->key + '\n';
    return key;
}

// May decode texts, so it is for one thread only. It stops at the first condition that fails,
// leaving later ones untested for this row, and with no conditions each row passes.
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

// Both tables must be open, and both field names are checked before the spec is stored, so a
// failed call leaves no spec behind. Only the address of lookup is kept: that table must outlive
// its use by this one.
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
    // Quiet, unlike addLookupField: a table opened later may lack a field that was there when the
    // spec was added, and it then goes without the lookup field.
    if (key < 0 || value < 0)
        return;
    auto field = std::unique_ptr<TField>(new TField(this, spec.name, -1));
    field->m_lookup = spec.lookup;
    field->m_keyField = key;
    field->m_lookupField = value;
    // Lookup fields with the same lookup table and key field share a slot, so that several values
    // taken from one lookup row use one entry of m_lookupRows.
    const auto slot = std::find_if(m_lookupRows.begin(), m_lookupRows.end(), [&](const auto& l) {
        return l.lookup == spec.lookup && l.keyField == key;
    });
    // Worked out before the push_back, which may invalidate the iterator. When nothing matches,
    // end minus begin is the index that the new entry is about to get: 2 when there are two
    // entries.
    field->m_lookupSlot = static_cast<int>(slot - m_lookupRows.begin());
    if (slot == m_lookupRows.end())
        m_lookupRows.push_back({spec.lookup, key, {}, {}, {}});
    // A lookup field hides a field of the same name in the table itself.
    std::erase_if(m_fields, [&](const auto& f) {
        return f->FieldName().compare(spec.name, Qt::CaseInsensitive) == 0;
    });
    // Added after the erase, which would otherwise remove the new field by its own name. The erase
    // also drops an earlier lookup field of that name, so attaching a spec again replaces its
    // field.
    m_fields.push_back(std::move(field));
}
