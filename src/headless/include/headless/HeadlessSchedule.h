#pragma once

#include "schedule/EventSelection.h"
#include "tables/Tables.h"

#include <QStringList>
#include <QTextStream>

#include <optional>

// The headless modes run the same selection as the window, without widgets.
struct AgendaOptions {
    std::optional<int> days;              // in the day range; default: the settings file's Days
    std::optional<QDate> from, to;        // the period's first and last day (--date: both)
    QStringList users;                    // Who codes as the user choice lists them; none: all
    std::optional<QStringList> databases; // instead of the settings file's list
    bool allPrevious = false;             // the previous-dates box ticked for this run
    QStringList types;                    // only events of these types
    QString match;                        // only events that hold this text
    EventOrder order = EventOrder::LatestFirst;
};

// The grid rows and status line of a selection, collected instead of shown: the rows the
// selection found (their texts made when read) or, when it found none, the rows it gave.
class CollectedRows : public SelectionTarget {
public:
    QString caption;
    std::vector<GridRow> rows;
    std::shared_ptr<const SelectedEvents> found;
    std::size_t size() const { return found ? found->size() : rows.size(); }
    GridRow row(std::size_t i) const { return found ? found->row(i) : rows[i]; }
    void clearRows() override
    {
        rows.clear();
        found.reset();
    }
    void setRows(std::vector<GridRow> r) override
    {
        found.reset();
        rows = std::move(r);
    }
    void setSelectedRows(std::shared_ptr<const SelectedEvents> r) override
    {
        rows.clear();
        found = std::move(r);
    }
    void setCaption(const QString& c) override { caption = c; }
    void setDefaultCursor() override {}
};

// The installation's tables opened as the window opens them, and the window's state as the
// settings file and the options give it. Reads the settings file, never writes it.
class HeadlessSchedule {
public:
    HeadlessSchedule(const QString& programDir, const AgendaOptions& options); // throws

    // What a selection reads besides the rows it finds.
    enum class Reads {
        RowsOnly, // the caller reads the rest itself (a print selects again with what it reads;
                  // the listing reads the rows, or the agenda formats their fields, and selects
                  // again when a table changed)
        // also what a walk over the selected events (printing) reads of
        // them, so that it all comes from one state of the tables: a table that the host
        // changes in between is selected again
        ForWalk,
    };
    bool turnFilterOn(Reads reads);
    // How often a selection is made again when the host changes a table while it is read.
    static constexpr int kSelectionAttempts = 5;
    // `read()` of what the last selection found; when the host has changed a table since it
    // was read, selected again (rows only) and read again, kSelectionAttempts in all.
    template <class Read> void readSelected(Read&& read)
    {
        for (int attempt = 1;; ++attempt) {
            try {
                read();
                return;
            } catch (const pdx::Changed&) {
                if (attempt == kSelectionAttempts)
                    throw;
                turnFilterOn(Reads::RowsOnly);
            }
        }
    }

    TTable contacts, databases, users;
    TwwTable events;
    QStringList userChoices; // "All users" first
    SelectionState state;
    EventQuery query; // what the options ask beyond the window's choices
    int days = 1;
    CollectedRows rows;

    // The period's first day (none with the previous dates) and last day, as the selection
    // takes them at `now`.
    std::optional<QDate> firstDay(const QDateTime& now = QDateTime::currentDateTime()) const;
    QDate lastDay(const QDateTime& now = QDateTime::currentDateTime()) const;
    // The users chosen, as the heading names them: "All users", a code, or codes and commas.
    QString userEntry() const;
};
