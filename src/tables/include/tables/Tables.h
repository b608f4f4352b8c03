#pragma once

// The table access layer: a session with passwords and directories, tables opened by alias,
// indexes, ranges, filter lines, key search, typed fields and lookup fields. Read only.

#include "paradox/Reading.h"
#include "paradox/Table.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

using EngineError = pdx::Error;

class Cells;
class TableData;
class TTable;

// A secondary index: its name and key fields, a date field and then, optionally, a time field.
// It runs from later to earlier values; a blank date or time counts as the lowest.
struct TIndexDef {
    QString name;
    QStringList fields;
};

class TSession {
public:
    void AddPassword(const QString& password);
    // Both are fixed once the first table has been opened; setting them later is an error.
    void setNetFileDir(const QString& dir);
    QString NetFileDir() const { return m_netFileDir; }
    void setPrivateDir(const QString& dir);
    QString PrivateDir() const { return m_privateDir; }

    // The installation directory holding DBENGINE.INI ([Aliases] NAME=directory, relative paths
    // counting from it). VANTREL_ALIAS_<NAME> in the environment overrides the file.
    void setConfigDir(const QString& dir) { m_configDir = dir; }
    QString configDir() const { return m_configDir; }
    QString aliasDirectory(const QString& alias) const; // throws EngineError

    void setDefaultCodePage(int codePage) { m_defaultCodePage = codePage; }
    int defaultCodePage() const { return m_defaultCodePage; }

    // The current state of a table file, shared by every table open on it; read again only
    // when the file has changed since the last read. held: the fields read for every record
    // (all when absent); the others are read for the records asked for.
    std::shared_ptr<const TableData> load(const QString& path,
                                          const std::optional<QStringList>& held = {});
    std::shared_ptr<const TableData> reloadIfChanged(const std::shared_ptr<const TableData>& data);

    // Back to a new session: no passwords, directories, cache (tests and start-up).
    void reset();

private:
    Cells readTable(const QString& path, const std::optional<QStringList>& held) const;

    std::vector<std::string> m_passwords;
    QString m_netFileDir;
    QString m_privateDir;
    QString m_configDir;
    int m_defaultCodePage = 1252;
    bool m_opened = false;
    QHash<QString, std::weak_ptr<const TableData>> m_cache;
};

// A table's day number (paradox/DayNumber.h) as a date, and back.
QDate dateFromDayNumber(std::int32_t day);
std::int32_t dayNumberFromDate(const QDate& date);

// The program's one session.
TSession& Session();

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
    // alphaBytes() of the i-th of those records.
    std::optional<std::string_view> alphaBytes(const pdx::Records& records, std::size_t i,
                                               int field) const;
    // The value of an alpha field as stored, in the table's code page; nullopt for other types.
    // For a field that is not held, valid until the next read of such a field.
    std::optional<std::string_view> alphaBytes(std::uint32_t row, int field) const;

private:
    friend class TTable;
    explicit TableState(std::shared_ptr<const TableData> data) : m_data(std::move(data)) {}
    std::shared_ptr<const TableData> m_data;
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

    int RecordCount();
    void First();
    void Next();
    bool Eof() const;
    // Exact match on the current index's first key field; the record becomes current.
    bool FindKey(const QString& key);
    // The record that FindKey(the text of field `field` of record `row` of `other`) would make
    // current, without making it current: for one lookup per record of a walk.
    std::optional<std::uint32_t> findKeyRecord(const TableState& other, std::uint32_t row,
                                               int field);

    // findKeyRecord for many records at once: the answers in the order of `rows`, -1 for none.
    std::vector<std::int32_t> findKeyRecords(const TableState& other,
                                             const std::vector<std::uint32_t>& rows, int field);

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
    // The rows that `pick` picks, once each, in the order of the file.
    template <class Pick>
    static std::vector<std::uint32_t> inFileOrder(std::span<const std::uint32_t> rows,
                                                  std::size_t recordCount, Pick&& pick);
    void checkActive(const char* operation) const;
    void refreshIfChanged();
    void ensureVisible() const;
    // Reads the fields that `data` does not hold of the records that a walk from the current
    // record reaches next: this table's, or those that lookup slot `lookupSlot` finds.
    void fetchAhead(int lookupSlot, const TableData& data) const;
    virtual void prepareFilter() const {}
    virtual bool passesFilter(std::size_t row) const;
    // passesFilter for many rows, its answers kept for the pass that uses them.
    virtual void testFilter(const std::vector<std::uint32_t>& rows) const;
    // Whether passesFilter's answer for the row is known without testing it.
    virtual bool filterKnown(std::size_t row) const;
    virtual void onOpened() {}
    QString label() const; // table name for messages

    TSession& m_session;
    QString m_databaseName;
    QString m_tableName;
    QString m_indexName;
    std::optional<QStringList> m_heldFields;
    std::vector<TIndexDef> m_indexDefs;
    const TIndexDef* currentIndexDef() const; // nullptr for the primary index
    std::shared_ptr<const TableData> m_data;
    std::vector<std::unique_ptr<TField>> m_fields;

    QVariant m_rangeStart, m_rangeEnd;
    bool m_hasRange = false;
    // The visible records are worked out when first needed after a change of index, range,
    // filter or file, so setting several of them in a row costs one pass.
    mutable bool m_visibleStale = true;
    mutable std::vector<std::uint32_t> m_visible; // rows of the file in index order
    mutable std::size_t m_pos = 0;                // index into m_visible
    std::int64_t currentRow() const;              // row of the file, -1 when none
    // Lookup fields: for one lookup table and key field, the lookup's row for each row of this
    // table (-2 = not looked up yet, -1 = none), kept for the pair of file states.
    struct LookupRows {
        const TTable* lookup;
        int keyField;
        std::weak_ptr<const TableData> data, lookupData;
        std::vector<std::int32_t> rows;
    };
    mutable std::vector<LookupRows> m_lookupRows;
    // findKeyRecord's answers (-2 = not looked up yet, -1 = none) for the records of one state
    // of another table's file.
    struct KeyRecords {
        const TableData* otherData = nullptr;
        const TableData* data = nullptr;
        std::weak_ptr<const TableData> keepOther, keepData; // the pointers are still those files
        int field = -1;
        std::vector<std::int32_t> rows;
    };
    KeyRecords m_keyRecords;
    KeyRecords& keyRecordsFor(const TableState& other, int field);
    std::int64_t lookupRow(int slot, std::size_t row) const;
    std::chrono::steady_clock::time_point m_lastProbe{};
};

// The table of the host's events: filter lines and lookup fields on top of TTable.
class TwwTable : public TTable {
public:
    using TTable::TTable;

    // Lines of the form (FIELD op VALUE), op one of = <> < > <= >=; every line must hold.
    QStringList& Filter() { return m_filter; }
    void FilterActivate(); // parses the lines (EngineError when one cannot be parsed) and applies

    // Field `name` of this table = `lookupField` of the record of `lookup` whose primary key
    // equals this table's `keyField`; empty when there is none.
    void addLookupField(const QString& name, TTable& lookup, const QString& keyField,
                        const QString& lookupField);

private:
    struct Condition;
    struct LookupSpec;
    void prepareFilter() const override;
    bool passesFilter(std::size_t row) const override;
    void testFilter(const std::vector<std::uint32_t>& rows) const override;
    bool filterKnown(std::size_t row) const override;
    void onOpened() override;
    void attachLookup(const LookupSpec& spec);
    QStringList m_filter;
    std::vector<std::shared_ptr<Condition>> m_conditions;
    struct ConditionMatches {
        std::shared_ptr<const Condition> condition;
        std::shared_ptr<std::vector<std::uint8_t>> matches; // 0 = not tested, 1 = fails, 2 = holds
    };
    mutable std::vector<ConditionMatches> m_matches;
    mutable std::weak_ptr<const TableData> m_matchesFor;
    struct LookupSpec {
        QString name;
        TTable* lookup;
        QString keyField;
        QString lookupField;
    };
    std::vector<LookupSpec> m_lookups;
};
