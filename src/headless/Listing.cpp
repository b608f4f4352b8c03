#include "headless/Listing.h"

#include "agenda/AgendaReader.h"
#include "agenda/AgendaText.h"
#include "agenda/ICalendar.h"
#include "headless/Output.h"
#include "headless/ScheduleCalendar.h"
#include "schedule/CalendarDays.h"
#include "schedule/HostTables.h"
#include "tables/CellText.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A listing is written in pieces of about this size, its lines made this many at a time, and
// the selection's lines that many pieces at once (on several threads), written in order.
constexpr std::size_t kOutputChunk = 1 << 20;
constexpr std::size_t kLinesPerPiece = 4096;
constexpr std::size_t kPiecesAtOnce = 16;

AgendaScope scopeOf(const HeadlessSchedule& s)
{
    AgendaScope scope;
    const QDateTime now = QDateTime::currentDateTime();
    scope.from = s.firstDay(now);
    scope.through = s.lastDay(now);
    if (s.state.userIndex >= 1 || !s.query.users.isEmpty())
        scope.user = s.userEntry();
    scope.databases = s.state.databases;
    scope.installation = Session().aliasDirectory(HostTables::Alias);
    return scope;
}

} // namespace

int printAgenda(const QString& programDir, const CommandLine::Command& command)
{
    HeadlessSchedule schedule(programDir, command.agenda);
    const bool rowsOnly = command.format == CommandLine::Format::Rows;
    schedule.turnFilterOn(HeadlessSchedule::Reads::RowsOnly);
    if (rowsOnly) {
        // Every row's texts from the state of the tables that the selection read: a table
        // that the host changes in between is selected again.
        schedule.readSelected([&] {
            if (schedule.rows.found)
                schedule.rows.found->fetchAll();
        });
        // One buffered stream of UTF-8, each row's texts made as it is written.
        std::string out;
        const QByteArray caption = schedule.rows.caption.toUtf8();
        out.append(caption.constData(), static_cast<std::size_t>(caption.size())).push_back('\n');
        const std::size_t count = schedule.rows.size();
        if (schedule.rows.found) {
            writeStdout(out, Flush::Buffered);
            out.clear();
            std::vector<std::string> pieces;
            constexpr std::size_t kRowsAtOnce = kLinesPerPiece * kPiecesAtOnce;
            for (std::size_t i = 0; i < count; i += kRowsAtOnce) {
                schedule.rows.found->linesInPieces(i, std::min(count, i + kRowsAtOnce),
                                                   kLinesPerPiece, pieces);
                for (const std::string& piece : pieces)
                    writeStdout(piece, Flush::Buffered);
            }
        } else {
            for (std::size_t r = 0; r < count; ++r) {
                const GridRow row = schedule.rows.row(r);
                for (std::size_t c = 0; c < row.size(); ++c) {
                    if (c > 0)
                        out.push_back('\t');
                    appendEscapedCell(out, row[c]);
                }
                out.push_back('\n');
                if (out.size() >= kOutputChunk) {
                    writeStdout(out, Flush::Buffered);
                    out.clear();
                }
            }
        }
        writeStdout(out, Flush::Now);
        return count == 0 ? CommandLine::NothingSelected : CommandLine::Done;
    }

    // The selection's events with every field the format writes, read from the state of the
    // tables that the selection read, memos only for a format that writes them: a table that
    // the host changes in between is selected again, as for the rows.
    std::unique_ptr<AgendaFormat> format;
    switch (command.format) {
    case CommandLine::Format::Tsv:
        format = tsvFormat();
        break;
    case CommandLine::Format::Json:
        format = jsonFormat(scopeOf(schedule));
        break;
    default:
        format = icalendarFormat(scopeOf(schedule));
        break;
    }
    std::optional<AgendaReader> agenda;
    schedule.readSelected([&] { agenda.emplace(schedule.rows.found, format->writesMemo()); });
    // Written as it is made: the events made in runs on the worker pool, each run's text
    // written in its order while the runs after it are made.
    std::string out;
    format->begin(out);
    writeStdout(out, Flush::Buffered);
    const std::size_t count = agenda->size();
    agenda->stream(*format, [](std::string_view piece) { writeStdout(piece, Flush::Buffered); });
    out.clear();
    if (const std::unique_ptr<AgendaFormat> after = format->copyAt(count))
        after->end(out);
    else
        format->end(out);
    writeStdout(out, Flush::Now);
    return count == 0 ? CommandLine::NothingSelected : CommandLine::Done;
}
