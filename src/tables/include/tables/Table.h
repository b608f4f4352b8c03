#pragma once

// A table opened by alias and name: its order (primary, or a date-time index), a range, the
// walk over its records, key searches and its fields. Read only.

#include "tables/Field.h"
#include "tables/Session.h"

#include "paradox/PageArray.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A secondary index: its name and key fields, a date field and then, optionally, a time field.
// It runs from later to earlier values; a blank date or time counts as the lowest.
struct TIndexDef {
    QString name;
    QStringList fields;
};

class TTable {
public:
    explicit TTable(TSession& session = Session());
    virtual ~TTable();
    TTable(const TTable&) = delete;
    TTable& operator=(const TTable&) = delete;

    void setDatabaseName(const QString& alias);
    QString DatabaseName() const { return m_databaseName; }
    void setTableName(const QString& name);
    QString TableName() const { return m_tableName; }

    // The fields read for every record when the table opens: the ones that its ranges, filters
    // and key searches run over. Its other fields are read from the file for the records whose
    // values are asked for, so a big table's texts are not all held. Every field when not set.
    void setHeldFields(const QStringList& names) { m_heldFields = names; }

    // The fields that the program reads, each as one type (any range of items with a name and a
    // type, such as the host's field layouts): a table that has one of them with another type
    // is refused when it opens, naming the table, the field, its type and this one. A Long
    // Integer field may also be a Short or an Autoincrement (read the same); a missing field is
    // told where it is read.
    struct ExpectedType {
        std::string name;
        pdx::FieldType type;
    };
    template <class Fields> void setExpectedTypes(const Fields& fields)
    {
        m_expectedTypes.clear();
        for (const auto& f : fields)
            m_expectedTypes.push_back({std::string(f.name), f.type});
    }

    // The table opens whole: no range, no filter, primary order.
    void Open();
    void Close();
    bool Active() const { return m_data != nullptr; }

    // A secondary index that the table can be ordered by (index files are not read): kept over
    // Close and Open; one of the same name is replaced.
    void addIndexDef(const TIndexDef& def);
    // "" = primary order, or the name of an index given to addIndexDef (letter case ignored).
    void setIndexName(const QString& name);
    QString IndexName() const { return m_indexName; }

    // Only records whose first key field lies between start and end, both included; a date-time
    // counts by its date against a date field. On a descending index start is the later value.
    void SetRange(const QVariant& start, const QVariant& end);
    void CancelRange();
    // The walk runs over the records of the order and range in reverse (on a descending index:
    // earlier values first). Kept over Close and Open.
    void setReversed(bool reversed);
    bool reversed() const { return m_reversed; }

    int RecordCount();
    void First();
    void Next();
    bool Eof() const;
    // The file's record numbers of the walk's records from the current one to the end, which
    // the walk is left at: Next over all of them in one step. Valid until the walk is set up
    // again (index, range, order, filter or file).
    std::span<const std::uint32_t> walkToEnd();
    // Exact match on the current index's first key field; the record becomes current.
    bool FindKey(const QString& key);
    // The record that FindKey(the text of field `field` of record `row` of `other`) would make
    // current, without making it current: for one lookup per record of a walk.
    std::optional<std::uint32_t> findKeyRecord(const TableState& other, std::uint32_t row,
                                               int field);

    // findKeyRecord for many records at once: the answers in the order of `rows`, -1 for none.
    std::vector<std::int32_t> findKeyRecords(const TableState& other,
                                             std::span<const std::uint32_t> rows, int field);

    // Reads now the fields that the tables do not hold of the records in range and filter, and
    // of the records that their lookup fields find, so that a walk over them reads no file.
    // pdx::Changed when a file is no longer in the state the table reads (select again).
    void readVisibleRecords();

    // The file's record number of the current record; -1 at the end.
    std::int64_t RecordNumber() const { return currentRow(); }
    // The state of the file that the table reads now.
    TableState state() const;
    // The table's file; empty when closed.
    QString filePath() const;

    TField& FieldByName(const QString& name); // letter case ignored; throws when absent
    TField* FindField(const QString& name);

protected:
    friend class TField;
    friend class TwwTable;
    // Passes over more records than this go in the order of the file first.
    static constexpr std::size_t kFileOrderRows = 4096;
    // The rows that `pick` picks, once each, in the order of the file; ahead(i) is called
    // before rows[i] is picked (to ask for what a later pick reads).
    template <class Pick, class Ahead>
    static std::vector<std::uint32_t> inFileOrder(std::span<const std::uint32_t> rows,
                                                  std::size_t recordCount, Pick&& pick,
                                                  Ahead&& ahead);
    template <class Pick>
    static std::vector<std::uint32_t> inFileOrder(std::span<const std::uint32_t> rows,
                                                  std::size_t recordCount, Pick&& pick)
    {
        return inFileOrder(rows, recordCount, pick, [](std::size_t) {});
    }
    void checkActive(const char* operation) const;
    void refreshIfChanged();
    void ensureVisible() const;
    // Reads the fields that `data` does not hold of the records that a walk from the current
    // record reaches next: this table's, or those that lookup slot `lookupSlot` finds.
    void fetchAhead(int lookupSlot, const detail::TableData& data) const;
    virtual void prepareFilter() const {}
    // Whether a filter may hide rows: without one, and with no index or range, every record
    // is visible.
    virtual bool filtersRows() const { return false; }
    virtual bool passesFilter(std::size_t row) const;
    // Of the records marked (a bit per record), leaves marked those that pass the filter, in
    // the order of the file; those whose answer needs a text decoded (which only one thread
    // may do) stay marked and are marked in `open` too, for passesFilter to answer.
    virtual void filterMarked(std::vector<std::uint64_t>& marked,
                              std::vector<std::uint64_t>& open) const;
    // What the filter tests, the same text for the same tests: its answers for one state of the
    // file follow from it alone.
    virtual std::string filterKey() const { return {}; }
    virtual void onOpened() {}
    QString label() const; // table name for messages

    TSession& m_session;
    QString m_databaseName;
    QString m_tableName;
    QString m_indexName;
    std::optional<QStringList> m_heldFields;
    std::vector<ExpectedType> m_expectedTypes;
    void checkTypes(const detail::TableData& data) const;
    std::vector<TIndexDef> m_indexDefs;
    const TIndexDef* currentIndexDef() const; // nullptr for the primary index
    std::shared_ptr<const detail::TableData> m_data;
    std::vector<std::unique_ptr<TField>> m_fields;

    QVariant m_rangeStart, m_rangeEnd;
    bool m_hasRange = false;
    bool m_reversed = false;
    // The visible records are worked out when first needed after a change of index, range,
    // filter or file, so setting several of them in a row costs one pass.
    mutable bool m_visibleStale = true;
    mutable std::vector<std::uint32_t> m_visible; // rows of the file in index order
    mutable std::size_t m_pos = 0;                // index into m_visible
    // What m_visible was worked out from on an index: a walk set up again with the same state,
    // index, days, order and filter (the window selects twice as it starts) keeps the rows.
    struct VisibleFrom {
        std::weak_ptr<const detail::TableData> data;
        std::pair<int, int> fields;
        std::optional<std::int32_t> later, earlier;
        bool reversed = false;
        std::string filter;
        bool same(const VisibleFrom& other) const;
    };
    mutable std::optional<VisibleFrom> m_visibleFrom;
    std::int64_t currentRow() const; // row of the file, -1 when none
    // Lookup fields: for one lookup table and key field, the lookup's row for each row of this
    // table (-2 = not looked up yet, -1 = none), kept for the pair of file states.
    struct LookupRows {
        const TTable* lookup;
        int keyField;
        std::weak_ptr<const detail::TableData> data, lookupData;
        std::vector<std::int32_t> rows;
    };
    mutable std::vector<LookupRows> m_lookupRows;
    // findKeyRecord's answers for the records of one state of another table's file, each kept
    // as the record found + 2 (0 = not looked up yet, 1 = none): zeroed pages from the system,
    // on huge ones for a big file, that nothing fills beforehand.
    struct KeyRecords {
        const detail::TableData* otherData = nullptr;
        const detail::TableData* data = nullptr;
        std::weak_ptr<const detail::TableData> keepOther,
            keepData; // the pointers are still those files
        int field = -1;
        pdx::PageArray<std::uint32_t> rows;
        bool untouched = true; // no answer kept yet

        static constexpr std::uint32_t kNotLookedUp = 0;
        static std::uint32_t kept(std::optional<std::uint32_t> record)
        {
            return record ? *record + 2 : 1;
        }
        // A kept answer as the record found, -1 for none.
        static std::int32_t answerOf(std::uint32_t kept)
        {
            return static_cast<std::int32_t>(kept) - 2;
        }
    };
    KeyRecords m_keyRecords;
    KeyRecords& keyRecordsFor(const TableState& other, int field);
    std::int64_t lookupRow(int slot, std::size_t row) const;
    std::chrono::steady_clock::time_point m_lastProbe{};
};
