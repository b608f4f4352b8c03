#pragma once

// The fields that the agenda's formats write, read for a whole selection at once from the
// table states that the selection read, and handed to a format one event at a time.

#include "agenda/AgendaEvent.h"

#include "paradox/Reading.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SelectedEvents;

class AgendaReader {
public:
    // Reads now, in one pass over each table, what the formats write of the selection's
    // events, and their memos when `memos` says: pdx::Changed when a table or its memo file is
    // no longer in the state the selection read (select again). Nothing is written before.
    // `selection` may be null: no events.
    AgendaReader(std::shared_ptr<const SelectedEvents> selection, bool memos);
    ~AgendaReader();
    AgendaReader(const AgendaReader&) = delete;
    AgendaReader& operator=(const AgendaReader&) = delete;

    std::size_t size() const;
    // The events from..to in the selection's order, each made as it is handed over.
    void write(std::size_t from, std::size_t to, AgendaFormat& format, std::string& out);

private:
    struct Fields;
    std::shared_ptr<const SelectedEvents> m_selection;
    std::unique_ptr<Fields> m_fields;
    std::optional<pdx::Records> m_events, m_contacts;
    std::vector<std::uint32_t> m_contactAt; // per event: its contact's record in m_contacts
    std::string m_memos;                    // the memos' UTF-8, one after another
    std::vector<std::uint64_t> m_memoEnds;  // per event: the end of its memo in m_memos
    AgendaKeys m_keys;
};
