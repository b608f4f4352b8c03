#pragma once

// The fields that the agenda's formats write, read for a whole selection at once from the
// table states that the selection read, and handed to a format one event at a time.

#include "agenda/AgendaEvent.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SelectedEvents;

class AgendaReader {
public:
    // Reads now, a batch of records at a time in the order of each table's file, what the
    // formats write of the selection's events, and their memos when `memos` says, each
    // record's texts made into UTF-8 and its stored bytes let go: pdx::Changed when a table or
    // its memo file is no longer in the state the selection read (select again). Nothing is
    // written before. `selection` may be null: no events.
    AgendaReader(std::shared_ptr<const SelectedEvents> selection, bool memos);
    ~AgendaReader();
    AgendaReader(const AgendaReader&) = delete;
    AgendaReader& operator=(const AgendaReader&) = delete;

    std::size_t size() const;
    // The events from..to in the selection's order, each made as it is handed over.
    void write(std::size_t from, std::size_t to, AgendaFormat& format, std::string& out) const;
    // The same made in runs on the worker pool by copies of `format` (AgendaFormat::copyAt),
    // each run's text in its own piece of `pieces`, to be written in their order; one piece
    // made by `format` itself when it cannot be copied.
    void make(std::size_t from, std::size_t to, AgendaFormat& format,
              std::vector<std::string>& pieces) const;
    // Every event, made as make() does, each run's text handed to `sink` in the selection's
    // order as soon as it and the runs before it are made, while later runs are being made; a
    // few runs ahead at most. An exception of `sink` ends the making and reaches the caller.
    void stream(AgendaFormat& format, const std::function<void(std::string_view)>& sink) const;

private:
    struct Store;
    std::shared_ptr<const SelectedEvents> m_selection;
    std::unique_ptr<Store> m_store;
};
