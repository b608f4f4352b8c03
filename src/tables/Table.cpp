#include "tables/Table.h"

#include "TableData.h"

#include "paradox/Parallel.h"
#include "platform/DateFormats.h"
#include "platform/PathBytes.h"
#include "platform/System.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <functional>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

using detail::Cells;
using detail::isAscii;
using detail::TableData;
using pdx::inParallel;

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
    if (!SystemServices::pathExists(path)) {
        // Host tables come from systems whose file names ignore letter case.
        const QStringList names = SystemServices::fileNamesIn(dir);
        for (const QString& n : names)
            if (n.compare(m_tableName, Qt::CaseInsensitive) == 0)
                path = QDir(dir).filePath(n);
    }
    if (!SystemServices::pathExists(path)) {
        // A directory that cannot be read hides its tables: say so rather than "not found".
        if (DIR* listing = ::opendir(SystemServices::pathBytes(dir).constData()))
            ::closedir(listing);
        else
            throw EngineError(label().toStdString() + ": cannot read " +
                              SystemServices::shownPath(dir).toStdString() + ": " +
                              SystemServices::systemReason(errno).toStdString());
        throw EngineError(label().toStdString() + ": table not found in " +
                          SystemServices::shownPath(dir).toStdString());
    }
    // Reading a FIFO would wait for a writer forever, a device would never end.
    struct stat info {};
    if (::stat(SystemServices::pathBytes(path).constData(), &info) == 0 && !S_ISREG(info.st_mode))
        throw EngineError(label().toStdString() + ": cannot read " +
                          SystemServices::shownPath(path).toStdString() +
                          ": it is not a regular file");
    auto data = m_session.load(path, m_heldFields);
    checkTypes(*data);
    m_data = std::move(data);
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
    m_visibleFrom.reset();
    m_visibleStale = true;
    m_hasRange = false;
    m_pos = 0;
}

void TTable::checkTypes(const detail::TableData& data) const
{
    using T = pdx::FieldType;
    const auto integer = [](T t) { return t == T::Long || t == T::Short || t == T::AutoInc; };
    for (const ExpectedType& expected : m_expectedTypes) {
        const int i = data.fieldIndex(QString::fromStdString(expected.name));
        if (i < 0)
            continue;
        const pdx::Field& f = data.file.fields()[static_cast<std::size_t>(i)];
        if (f.type == expected.type || (expected.type == T::Long && integer(f.type)))
            continue;
        throw EngineError(label().toStdString() + ": field " + data.fieldNames[i].toStdString() +
                          " is " + pdx::fieldTypeName(f) + ", expected " +
                          pdx::fieldTypeName(expected.type));
    }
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
    checkTypes(*fresh);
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

void TTable::setReversed(bool reversed)
{
    if (reversed != m_reversed)
        m_visibleStale = true;
    m_reversed = reversed;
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
    // Left empty should any step below fail.
    std::vector<std::uint32_t> kept = std::exchange(m_visible, {});
    std::optional<VisibleFrom> keptFrom = std::exchange(m_visibleFrom, std::nullopt);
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
        VisibleFrom from{m_data, fields, later, earlier, m_reversed, filterKey()};
        m_visible = std::move(kept);
        if (keptFrom && keptFrom->same(from)) {
            m_visibleFrom = std::move(keptFrom);
            return;
        }
        m_visible.clear();
        const auto span = m_data->dateTimeSpan(fields, later, earlier);
        const std::uint32_t* const order = m_data->spanRows(fields);
        m_visible.reserve(span.to - span.from);
        if (span.to - span.from > kFileOrderRows && filtersRows()) {
            // The range's records are marked in a bit each and filtered in the order of the
            // file, which reads the fields tested in order rather than scattered; the pass in
            // index order below then reads only the marks, which fit in a core's cache.
            std::vector<std::uint64_t> marked((n + 63) / 64), open(marked.size());
            for (std::size_t i = span.from; i < span.to; ++i)
                marked[order[i] / 64] |= std::uint64_t{1} << (order[i] % 64);
            filterMarked(marked, open);
            for (std::size_t i = span.from; i < span.to; ++i) {
                const std::uint32_t r = order[i];
                const std::uint64_t bit = std::uint64_t{1} << (r % 64);
                if ((marked[r / 64] & bit) != 0 && ((open[r / 64] & bit) == 0 || passesFilter(r)))
                    m_visible.push_back(r);
            }
        } else {
            for (std::size_t i = span.from; i < span.to; ++i)
                if (passesFilter(order[i]))
                    m_visible.push_back(order[i]);
        }
        if (m_reversed)
            std::reverse(m_visible.begin(), m_visible.end());
        m_visibleFrom = std::move(from);
        return;
    }

    m_visible = std::move(kept);
    m_visible.clear();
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
    if (m_reversed)
        std::reverse(m_visible.begin(), m_visible.end());
}

bool TTable::VisibleFrom::same(const VisibleFrom& other) const
{
    const auto mine = data.lock();
    return mine && mine == other.data.lock() && fields == other.fields && later == other.later &&
           earlier == other.earlier && reversed == other.reversed && filter == other.filter;
}

bool TTable::passesFilter(std::size_t) const
{
    return true;
}

template <class Pick, class Ahead>
std::vector<std::uint32_t> TTable::inFileOrder(std::span<const std::uint32_t> rows,
                                               std::size_t recordCount, Pick&& pick, Ahead&& ahead)
{
    // Marked in a bit per record, then collected word by word: linear, cheaper than a sort,
    // and the marks of a million records fit in a core's cache.
    std::vector<std::uint64_t> marked((recordCount + 63) / 64);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ahead(i);
        if (const std::uint32_t r = rows[i]; pick(r))
            marked[r / 64] |= std::uint64_t{1} << (r % 64);
    }
    std::vector<std::uint32_t> out;
    out.reserve(rows.size());
    for (std::size_t w = 0; w < marked.size(); ++w)
        for (std::uint64_t bits = marked[w]; bits != 0; bits &= bits - 1)
            out.push_back(static_cast<std::uint32_t>(w * 64 + std::countr_zero(bits)));
    return out;
}

void TTable::filterMarked(std::vector<std::uint64_t>& marked, std::vector<std::uint64_t>&) const
{
    for (std::size_t w = 0; w < marked.size(); ++w)
        for (std::uint64_t bits = marked[w]; bits != 0; bits &= bits - 1) {
            const int b = std::countr_zero(bits);
            if (!passesFilter(w * 64 + static_cast<std::size_t>(b)))
                marked[w] &= ~(std::uint64_t{1} << b);
        }
}

int TTable::RecordCount()
{
    checkActive("count the records of");
    // Every record is visible: counted from the table instead of listing each one.
    if (m_visibleStale && m_data && !currentIndexDef() && !m_hasRange && !filtersRows())
        return static_cast<int>(m_data->file.recordCount());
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

std::span<const std::uint32_t> TTable::walkToEnd()
{
    checkActive("move in");
    ensureVisible();
    const std::span<const std::uint32_t> rows(m_visible.data() + m_pos, m_visible.size() - m_pos);
    m_pos = m_visible.size();
    return rows;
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
    KeyRecords& known = keyRecordsFor(other, field);
    std::uint32_t& kept = known.rows[row];
    if (kept == KeyRecords::kNotLookedUp) {
        kept = KeyRecords::kept(m_data->findKeyOf(*other.m_data, row, field, label()));
        known.untouched = false;
    }
    const std::int32_t answer = KeyRecords::answerOf(kept);
    if (answer < 0)
        return std::nullopt;
    const auto found = static_cast<std::uint32_t>(answer);
    ensureVisible();
    if (m_visible.size() == m_data->file.recordCount())
        return found;
    // In primary order the visible rows ascend, or descend when reversed.
    const bool visible =
        m_reversed ? std::binary_search(m_visible.begin(), m_visible.end(), found, std::greater<>())
                   : std::binary_search(m_visible.begin(), m_visible.end(), found);
    if (!visible)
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
                 pdx::PageArray<std::uint32_t>(other.m_data->file.recordCount())};
    }
    return known;
}

std::vector<std::int32_t> TTable::findKeyRecords(const TableState& other,
                                                 std::span<const std::uint32_t> rows, int field)
{
    checkActive("search");
    KeyRecords& records = keyRecordsFor(other, field);
    pdx::PageArray<std::uint32_t>& known = records.rows;
    // The answers are kept by record, an array bigger than the core's cache that the passes
    // below read in the order of `rows`: each row's answer is asked for a few rows ahead.
    constexpr std::size_t kAnswersAhead = 16;
    const auto askAhead = [&](std::size_t i) {
        if (i + kAnswersAhead < rows.size())
            __builtin_prefetch(&known[rows[i + kAnswersAhead]]);
    };
    // The rows not looked up yet, in the order of the other file (none when there are too few
    // of them to be worth it: the pass below looks those up).
    std::vector<std::uint32_t> sorted;
    if (rows.size() > kFileOrderRows) {
        // With no answer kept yet every row is one, and no answer is read.
        if (records.untouched)
            sorted = inFileOrder(rows, known.size(), [](std::uint32_t) { return true; });
        else
            sorted = inFileOrder(
                rows, known.size(),
                [&](std::uint32_t r) { return known[r] == KeyRecords::kNotLookedUp; }, askAhead);
        if (sorted.size() <= kFileOrderRows)
            sorted.clear();
    }
    if (!sorted.empty()) {
        // In the order of the other file first, which reads the keys in order; the answers are
        // kept, so the pass below only reads them.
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
            const auto& index = mine.buildKeyIndex(name); // here, before the threads read it
            records.untouched = false;
            inParallel(sorted.size(), 16384, [&](std::size_t from, std::size_t to) {
                // Each key is hashed and its slot asked for kAhead keys before it is searched,
                // so that the searches do not wait for memory one after the other.
                constexpr std::size_t kAhead = 16;
                struct Pending {
                    std::uint32_t* answer;
                    std::string_view bytes;
                    std::size_t hash;
                };
                Pending pending[kAhead];
                std::size_t queued = 0; // keys asked for, of which the last kAhead are pending
                const auto search = [&](const Pending& p) {
                    *p.answer = KeyRecords::kept(index.find(p.bytes, p.hash));
                };
                for (std::size_t i = from; i < to; ++i) {
                    std::uint32_t& answer = known[sorted[i]]; // not looked up yet
                    const pdx::Cell key = theirs.file.cell(sorted[i], field);
                    const std::string_view bytes = key.isNull() ? std::string_view() : key.alpha();
                    if (!isAscii(bytes))
                        continue;
                    const std::size_t hash = index.hashOf(bytes);
                    index.prefetch(hash);
                    Pending& slot = pending[queued % kAhead];
                    if (queued >= kAhead)
                        search(slot);
                    slot = {&answer, bytes, hash};
                    ++queued;
                }
                for (std::size_t k = queued > kAhead ? queued - kAhead : 0; k < queued; ++k)
                    search(pending[k % kAhead]);
            });
        }
        for (const std::uint32_t r : sorted)
            if (known[r] == KeyRecords::kNotLookedUp) // not plain ASCII, or not searched above
                (void)findKeyRecord(other, r, field);
    }
    std::vector<std::int32_t> found;
    found.reserve(rows.size());
    ensureVisible();
    const bool everyRecord = m_visible.size() == m_data->file.recordCount();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        askAhead(i);
        const std::uint32_t r = rows[i];
        const std::uint32_t kept = known[r];
        std::int32_t answer = KeyRecords::answerOf(kept);
        if (kept == KeyRecords::kNotLookedUp || (answer >= 0 && !everyRecord)) {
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
    if (m_visible.size() == m_data->file.recordCount() && !m_reversed) {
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
