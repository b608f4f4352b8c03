#pragma once

// The table of the host's events: filter lines and lookup fields on top of TTable.

#include "tables/Table.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
    bool filtersRows() const override { return !m_conditions.empty(); }
    bool passesFilter(std::size_t row) const override;
    void filterMarked(std::vector<std::uint64_t>& marked,
                      std::vector<std::uint64_t>& open) const override;
    std::string filterKey() const override;
    void onOpened() override;
    void attachLookup(const LookupSpec& spec);
    QStringList m_filter;
    std::vector<std::shared_ptr<Condition>> m_conditions;
    struct ConditionMatches {
        std::shared_ptr<const Condition> condition;
        std::shared_ptr<std::vector<std::uint8_t>> matches; // 0 = not tested, 1 = fails, 2 = holds
    };
    mutable std::vector<ConditionMatches> m_matches;
    mutable std::weak_ptr<const detail::TableData> m_matchesFor;
    struct LookupSpec {
        QString name;
        TTable* lookup;
        QString keyField;
        QString lookupField;
    };
    std::vector<LookupSpec> m_lookups;
};
