#include "schedule/EventSelection.h"

#include "paradox/CellText.h"
#include "paradox/Parallel.h"
#include "platform/DateFormats.h"
#include "schedule/CalendarDays.h"
#include "schedule/HostTables.h"
#include "tables/CellText.h"
#include "tables/Tables.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <span>
#include <tuple>
#include <unordered_map>

namespace {

QSet<QString> foldedNames(const QStringList& names)
{
    QSet<QString> set;
    set.reserve(names.size());
    for (const QString& n : names)
        set.insert(n.toCaseFolded());
    return set;
}

} // namespace

bool EventSelection::turnFilterOn(int days, const SelectionState& state, const EventQuery& query,
                                  SelectionTarget& target, const QDateTime& now)
{
    // The range counts days: a period's first day is taken whole.
    const QDateTime first = query.from ? QDateTime(*query.from, QTime(0, 0)) : now;
    const QDateTime lower = state.all ? QDateTime(QDate(1980, 1, 1), QTime(0, 0)) : first;
    target.clearRows();
    // The period ends on the day before the upper bound, the last day that the caption names.
    const QDate lastDay =
        query.through ? *query.through : AdvanceDays(days, now).date().addDays(-1);

    m_events.addIndexDef(HostTables::dateTimeIndex());
    m_events.setIndexName(HostTables::dateTimeIndex().name);
    m_events.SetRange(QDateTime(lastDay, QTime(0, 0)), lower);
    m_events.setReversed(query.order == EventOrder::EarliestFirst);

    if (state.all)
        target.setCaption(QStringLiteral("Displaying all not done events thru ") +
                          DateFormats::formatShortDate(lastDay));
    else
        target.setCaption(QStringLiteral("Displaying events from ") +
                          DateFormats::formatShortDate(first.date()) + QStringLiteral(" thru ") +
                          DateFormats::formatShortDate(lastDay));

    m_events.Filter().clear();
    m_events.Filter().append(QStringLiteral("(COMPLETED <> \"T\")"));
    if (state.userIndex >= 1)
        m_events.Filter().append(QStringLiteral("(WHO = ") + state.userText + QStringLiteral(")"));
    m_events.FilterActivate();

    m_contacts.setIndexName(QString());

    if (m_events.RecordCount() == 0) {
        target.setDefaultCursor();
        return false;
    }

    const QSet<QString> wanted = foldedNames(state.databases);
    if (wanted.isEmpty()) {
        // No database is chosen, so no event can have a row: spare the walk.
        target.setRows({});
        return true;
    }
    m_events.FieldByName(host::events::Recno);
    m_events.FieldByName(host::events::Who);
    m_events.FieldByName(host::events::EventDate);
    m_events.FieldByName(host::events::EventTime);
    m_events.FieldByName(host::events::Type);
    m_events.FieldByName(host::events::Summary);
    m_contacts.FieldByName(host::contacts::DB);
    m_contacts.FieldByName(host::contacts::Company);
    m_contacts.FieldByName(host::contacts::LastName);

    m_events.First();
    auto found = std::make_shared<SelectedEvents>();
    SelectedEvents& f = *found;
    f.m_events = m_events.state();
    f.m_contacts = m_contacts.state();
    const int recno = f.m_events.fieldIndex(host::events::Recno);
    f.m_who = f.m_events.fieldIndex(host::events::Who);
    f.m_date = f.m_events.fieldIndex(host::events::EventDate);
    f.m_time = f.m_events.fieldIndex(host::events::EventTime);
    f.m_type = f.m_events.fieldIndex(host::events::Type);
    f.m_summary = f.m_events.fieldIndex(host::events::Summary);
    f.m_db = f.m_contacts.fieldIndex(host::contacts::DB);
    f.m_company = f.m_contacts.fieldIndex(host::contacts::Company);
    f.m_lastName = f.m_contacts.fieldIndex(host::contacts::LastName);

    // Whether a contact lies in a chosen database, worked out once per database name.
    std::vector<std::int8_t> shownByName;
    const auto inChosenDatabase = [&](std::uint32_t contact) {
        const auto id = static_cast<std::size_t>(f.m_contacts.textId(contact, f.m_db));
        if (id >= shownByName.size())
            shownByName.resize(id + 1, -1);
        std::int8_t& shown = shownByName[id];
        if (shown < 0)
            shown = wanted.contains(
                f.m_contacts.textOfId(f.m_db, static_cast<std::int32_t>(id)).toCaseFolded());
        return shown == 1;
    };

    // Only the events whose contact lies in a chosen database get a row, so the grid is sized
    // by them rather than by every selected event.
    const std::span<const std::uint32_t> events = m_events.walkToEnd();
    const std::vector<std::int32_t> contacts = m_contacts.findKeyRecords(f.m_events, events, recno);
    // A contact has many events: its answer is kept by its record number, and worked out for
    // the contacts with an event in the order of the contact file, which reads their database
    // names in order rather than wherever the events lead.
    std::vector<std::int8_t> shownByContact(f.m_contacts.recordCount(), -1);
    for (const std::int32_t contact : contacts)
        if (contact >= 0)
            shownByContact[static_cast<std::size_t>(contact)] = 0;
    for (std::size_t contact = 0; contact < shownByContact.size(); ++contact)
        if (shownByContact[contact] == 0 && inChosenDatabase(static_cast<std::uint32_t>(contact)))
            shownByContact[contact] = 1;
    f.m_rows.reserve(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const std::int32_t contact = contacts[i];
        if (contact >= 0 && shownByContact[static_cast<std::size_t>(contact)] == 1)
            f.m_rows.push_back({events[i], static_cast<std::uint32_t>(contact)});
    }
    if (query.filters())
        keepPassing(f, query);
    target.setSelectedRows(std::move(found));
    return true;
}

namespace {

// Whether ASCII `text` holds ASCII `lowered` (already in lower case), letter case ignored.
bool asciiContains(std::string_view text, std::string_view lowered)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), lowered.begin(), lowered.end(),
                       [&](char a, char b) { return lower(a) == b; }) != text.end();
}

bool isAsciiText(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void EventSelection::keepPassing(SelectedEvents& f, const EventQuery& query)
{
    // The filters one after the other, each over the rows the one before kept and reading only
    // the fields it tests: the users from the held Who, the types, then the text. Each answer
    // is worked out once per distinct stored text (or contact). A field not held is read for
    // the rows in one pass: pdx::Changed when its table changed since the selection.
    const auto keepRows = [&f](auto&& keep) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < f.m_rows.size(); ++i)
            if (keep(i))
                f.m_rows[kept++] = f.m_rows[i];
        f.m_rows.resize(kept);
    };
    const auto eventRecords = [&f] {
        std::vector<std::size_t> events;
        events.reserve(f.m_rows.size());
        for (const SelectedEvents::Found& row : f.m_rows)
            events.push_back(row.event);
        return events;
    };
    // Keeps the rows whose text of an event field passes `test`.
    const auto keepByEventField = [&](int field, const auto& test) {
        if (f.m_rows.empty())
            return;
        if (f.m_events.holds(field)) {
            std::vector<std::int8_t> byId;
            keepRows([&](std::size_t i) {
                const auto id =
                    static_cast<std::size_t>(f.m_events.textId(f.m_rows[i].event, field));
                if (id >= byId.size())
                    byId.resize(id + 1, -1);
                if (byId[id] < 0)
                    byId[id] =
                        test(f.m_events.textOfId(field, static_cast<std::int32_t>(id))) ? 1 : 0;
                return byId[id] == 1;
            });
            return;
        }
        const pdx::Records records = f.m_events.fetch(eventRecords(), {field});
        std::unordered_map<std::string, bool> byBytes;
        keepRows([&](std::size_t i) {
            const auto bytes = f.m_events.alphaBytes(records, i, field);
            if (!bytes)
                return test(f.m_events.text(records, i, field));
            const auto [it, added] = byBytes.try_emplace(std::string(*bytes), false);
            if (added)
                it->second = test(f.m_events.text(records, i, field));
            return it->second;
        });
    };

    if (!query.users.isEmpty())
        keepByEventField(f.m_who, [&](const QString& who) { return query.passesUser(who); });
    if (!query.types.isEmpty())
        keepByEventField(f.m_type, [&](const QString& type) { return query.passesType(type); });
    if (query.match.isEmpty() || f.m_rows.empty())
        return;

    const int where = f.m_events.fieldIndex(host::events::Where);
    const int firstName = f.m_contacts.fieldIndex(host::contacts::FirstName);
    std::vector<int> eventFields{f.m_summary};
    if (where >= 0)
        eventFields.push_back(where);
    std::vector<int> contactFields{f.m_company, f.m_lastName};
    if (firstName >= 0)
        contactFields.push_back(firstName);
    const pdx::Records events = f.m_events.fetch(eventRecords(), eventFields);
    std::vector<std::size_t> contacts;
    std::vector<std::uint32_t> contactAt;
    contactAt.reserve(f.m_rows.size());
    constexpr std::uint32_t kNone = ~std::uint32_t{0};
    std::vector<std::uint32_t> place(f.m_contacts.recordCount(), kNone);
    for (const SelectedEvents::Found& row : f.m_rows) {
        std::uint32_t& p = place[row.contact];
        if (p == kNone) {
            p = static_cast<std::uint32_t>(contacts.size());
            contacts.push_back(row.contact);
        }
        contactAt.push_back(p);
    }
    const pdx::Records contactTexts = f.m_contacts.fetch(contacts, contactFields);
    std::vector<std::int8_t> contactMatches(contacts.size(), -1);

    const QByteArray loweredMatch = query.match.toLower().toUtf8();
    const bool asciiMatch = isAsciiText(
        std::string_view(loweredMatch.constData(), static_cast<std::size_t>(loweredMatch.size())));
    const std::string_view lowered(loweredMatch.constData(),
                                   static_cast<std::size_t>(loweredMatch.size()));
    // An ASCII text is searched as stored; another is decoded first.
    const auto eventText = [&](std::size_t i, int field) -> std::optional<bool> {
        if (!asciiMatch)
            return std::nullopt;
        const auto bytes = f.m_events.alphaBytes(events, i, field);
        if (!bytes || !isAsciiText(*bytes))
            return std::nullopt;
        return asciiContains(*bytes, lowered);
    };
    const auto text = [&](std::size_t i, int field) {
        return field < 0 ? QString() : f.m_events.text(events, i, field);
    };
    keepRows([&](std::size_t i) {
        const std::optional<bool> inSummary = eventText(i, f.m_summary);
        const std::optional<bool> inWhere = where < 0 ? std::optional(false) : eventText(i, where);
        const bool eventMatches = inSummary && inWhere
                                      ? *inSummary || *inWhere
                                      : query.matchesEvent(text(i, f.m_summary), text(i, where));
        if (eventMatches)
            return true;
        std::int8_t& known = contactMatches[contactAt[i]];
        if (known < 0) {
            const auto contactText = [&](int field) {
                return field < 0 ? QString() : f.m_contacts.text(contactTexts, contactAt[i], field);
            };
            known = query.matchesContact(contactText(f.m_company), contactText(firstName),
                                         contactText(f.m_lastName))
                        ? 1
                        : 0;
        }
        return known == 1;
    });
}

void SelectedEvents::fetchTexts(std::size_t from, std::size_t to) const
{
    // Rows of a window share one read of each table; a contact of several rows is read once.
    m_texts = {};
    std::vector<std::size_t> events, contacts;
    std::vector<std::uint32_t> contactAt; // per row: its contact's place in `contacts`
    events.reserve(to - from);
    contactAt.reserve(to - from);
    for (std::size_t i = from; i < to; ++i)
        events.push_back(m_rows[i].event);
    if (to - from <= kFetchRows) {
        for (std::size_t i = from; i < to; ++i)
            contacts.push_back(m_rows[i].contact);
        std::sort(contacts.begin(), contacts.end());
        contacts.erase(std::unique(contacts.begin(), contacts.end()), contacts.end());
        for (std::size_t i = from; i < to; ++i)
            contactAt.push_back(static_cast<std::uint32_t>(
                std::lower_bound(contacts.begin(), contacts.end(), m_rows[i].contact) -
                contacts.begin()));
    } else {
        // Many rows: each contact's place is kept by its record number.
        constexpr std::uint32_t kNone = ~std::uint32_t{0};
        std::vector<std::uint32_t> place(m_contacts.recordCount(), kNone);
        for (std::size_t i = from; i < to; ++i) {
            std::uint32_t& p = place[m_rows[i].contact];
            if (p == kNone) {
                p = static_cast<std::uint32_t>(contacts.size());
                contacts.push_back(m_rows[i].contact);
            }
            contactAt.push_back(p);
        }
    }
    // When a table does not hold some of the fields, all of them are read with the rows: in
    // the rows' order, not scattered over the table.
    const auto fieldsToRead = [](const TableState& state, std::initializer_list<int> fields) {
        const bool allHeld =
            std::all_of(fields.begin(), fields.end(), [&](int f) { return state.holds(f); });
        return allHeld ? std::vector<int>() : std::vector<int>(fields);
    };
    Texts texts;
    const std::vector<int> eventFields =
        fieldsToRead(m_events, {m_who, m_date, m_time, m_type, m_summary});
    const std::vector<int> contactFields = fieldsToRead(m_contacts, {m_db, m_company, m_lastName});
    if (!eventFields.empty())
        texts.events = m_events.fetch(events, eventFields);
    if (!contactFields.empty()) {
        texts.contacts = m_contacts.fetch(contacts, contactFields);
        texts.contactAt = std::move(contactAt);
    }
    texts.from = from;
    texts.to = to;
    m_texts = std::move(texts);
}

void SelectedEvents::fetchAll() const
{
    fetchTexts(0, m_rows.size());
}

QString SelectedEvents::eventText(std::size_t row, int field) const
{
    const bool inWindow = row >= m_texts.from && row < m_texts.to && m_texts.events;
    if (!inWindow && m_events.holds(field))
        return m_events.text(m_rows[row].event, field);
    if (!inWindow)
        readWindowOf(row);
    return m_events.text(*m_texts.events, row - m_texts.from, field);
}

QString SelectedEvents::contactText(std::size_t row, int field) const
{
    const bool inWindow = row >= m_texts.from && row < m_texts.to && m_texts.contacts;
    if (!inWindow && m_contacts.holds(field))
        return m_contacts.text(m_rows[row].contact, field);
    if (!inWindow)
        readWindowOf(row);
    return m_contacts.text(*m_texts.contacts, m_texts.contactAt[row - m_texts.from], field);
}

namespace {

std::optional<std::string_view> ascii(std::optional<std::string_view> bytes)
{
    if (bytes && std::all_of(bytes->begin(), bytes->end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> SelectedEvents::eventAscii(std::size_t row, int field) const
{
    bool inWindow = row >= m_texts.from && row < m_texts.to && m_texts.events;
    if (!inWindow && !m_events.holds(field)) {
        readWindowOf(row);
        inWindow = true;
    }
    return ascii(inWindow ? m_events.alphaBytes(*m_texts.events, row - m_texts.from, field)
                          : m_events.alphaBytes(m_rows[row].event, field));
}

std::optional<std::string_view> SelectedEvents::contactAscii(std::size_t row, int field) const
{
    bool inWindow = row >= m_texts.from && row < m_texts.to && m_texts.contacts;
    if (!inWindow && !m_contacts.holds(field)) {
        readWindowOf(row);
        inWindow = true;
    }
    return ascii(inWindow ? m_contacts.alphaBytes(*m_texts.contacts,
                                                  m_texts.contactAt[row - m_texts.from], field)
                          : m_contacts.alphaBytes(m_rows[row].contact, field));
}

void SelectedEvents::readWindowOf(std::size_t row) const
{
    const std::size_t from = row / kFetchRows * kFetchRows;
    fetchTexts(from, std::min(m_rows.size(), from + kFetchRows));
}

void SelectedEvents::appendLines(std::size_t from, std::size_t to, std::string& out) const
{
    for (std::size_t row = from; row < to;) {
        if (!appendReadLines(row, to, out))
            appendLine(row++, out); // its window of rows is read now, for the rows after it
    }
}

void SelectedEvents::appendLine(std::size_t row, std::string& out) const
{
    // Database (Who): the stored bytes when both are ASCII. A read of another window of rows
    // may end the first view, so the database is written before Who is read.
    const std::size_t lineStart = out.size();
    bool asStored = false;
    if (const auto db = contactAscii(row, m_db)) {
        pdx::appendCell(out, *db);
        if (const auto who = eventAscii(row, m_who)) {
            out += " (";
            pdx::appendCell(out, who->empty() ? std::string_view("All") : *who);
            out += ')';
            asStored = true;
        }
    }
    if (!asStored) {
        out.resize(lineStart);
        appendEscapedCell(out, cell(row, 0));
    }
    for (const int field : {m_date, m_time}) {
        out += '\t';
        appendEscapedCell(out, eventText(row, field));
    }
    for (const auto& [fromEvent, field] :
         {std::pair(true, m_type), std::pair(false, m_company), std::pair(false, m_lastName),
          std::pair(true, m_summary)}) {
        out += '\t';
        if (const auto bytes = fromEvent ? eventAscii(row, field) : contactAscii(row, field))
            pdx::appendCell(out, *bytes);
        else
            appendEscapedCell(out, fromEvent ? eventText(row, field) : contactText(row, field));
    }
    out += '\n';
}

bool SelectedEvents::linesFromReadTexts(std::size_t row) const
{
    if (row < m_texts.from || row >= m_texts.to || !m_texts.events || !m_texts.contacts)
        return false;
    const pdx::Records& events = *m_texts.events;
    const pdx::Records& contacts = *m_texts.contacts;
    for (const int f : {m_who, m_date, m_time, m_type, m_summary})
        if (!events.holds(f))
            return false;
    for (const int f : {m_db, m_company, m_lastName})
        if (!contacts.holds(f))
            return false;
    for (const int f : {m_who, m_type, m_summary})
        if (events.column(f).field->type != pdx::FieldType::Alpha)
            return false;
    for (const int f : {m_db, m_company, m_lastName})
        if (contacts.column(f).field->type != pdx::FieldType::Alpha)
            return false;
    return true;
}

void SelectedEvents::linesInPieces(std::size_t from, std::size_t to, std::size_t rowsPerPiece,
                                   std::vector<std::string>& pieces) const
{
    const std::size_t count = from < to ? (to - from + rowsPerPiece - 1) / rowsPerPiece : 0;
    pieces.resize(count);
    for (std::string& piece : pieces)
        piece.clear();
    const auto rowsOf = [&](std::size_t k) {
        const std::size_t first = from + k * rowsPerPiece;
        return std::pair(first, std::min(to, first + rowsPerPiece));
    };
    // Made apart only from texts read already: making them reads nothing and changes no
    // state of the selection, so the pieces may be made at once.
    if (count < 2 || !linesFromReadTexts(from) || to > m_texts.to) {
        for (std::size_t k = 0; k < count; ++k) {
            const auto [first, end] = rowsOf(k);
            appendLines(first, end, pieces[k]);
        }
        return;
    }
    pdx::WorkerPool::shared().run(count, [&](std::size_t k) {
        auto [row, end] = rowsOf(k);
        appendReadLines(row, end, pieces[k]);
    });
}

bool SelectedEvents::appendReadLines(std::size_t& row, std::size_t to, std::string& out) const
{
    // The rows whose texts have been read together, straight from the bytes read.
    if (!linesFromReadTexts(row))
        return false;
    const pdx::Records& events = *m_texts.events;
    const pdx::Records& contacts = *m_texts.contacts;
    const pdx::Records::Column who = events.column(m_who), type = events.column(m_type),
                               summary = events.column(m_summary), db = contacts.column(m_db),
                               company = contacts.column(m_company),
                               lastName = contacts.column(m_lastName);
    std::size_t textBytes = 0;
    for (const pdx::Records::Column& c : {who, type, summary, db, company, lastName})
        textBytes += static_cast<std::size_t>(c.field->size);
    // The rows are in date and time order, so most rows have the row before's date and time:
    // the text is made again only when the stored bytes change.
    struct Moment {
        pdx::Records::Column column;
        int field;
        const std::uint8_t* last = nullptr; // the stored bytes that `text` was made of
        std::string text;                   // escaped
    };
    Moment moments[] = {{events.column(m_date), m_date, nullptr, {}},
                        {events.column(m_time), m_time, nullptr, {}}};

    // The lines are written through a cursor into `out`, which grows ahead of it in large
    // steps, so that no cell checks the room left.
    std::size_t used = out.size();
    const auto room = [&](std::size_t bytes) {
        if (out.size() - used < bytes)
            out.resize(used + std::max<std::size_t>(bytes, 1 << 16));
        return out.data() + used;
    };
    std::size_t lineRoom = 0; // what the rest of a line may need
    // A text that is not stored as ASCII, at `at`: room for it and the rest of the line is
    // made first, which may move the buffer.
    const auto writeText = [&](char* at, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        used = static_cast<std::size_t>(at - out.data());
        return pdx::writeCell(
            room(pdx::kCellGrowth * static_cast<std::size_t>(utf8.size()) + lineRoom),
            std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    };
    const std::size_t end = std::min(to, m_texts.to);
    for (; row < end; ++row) {
        const std::size_t i = row - m_texts.from;
        // A row's contact lies anywhere in the contacts read: its bytes are asked for early
        // enough to be at hand when the row is made.
        if (constexpr std::size_t kAhead = 16; row + kAhead < end) {
            const std::uint8_t* ahead = db.at(m_texts.contactAt[i + kAhead]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
        }
        for (Moment& m : moments) {
            const std::uint8_t* stored = m.column.at(i);
            const auto size = static_cast<std::size_t>(m.column.field->size);
            if (!m.last || !std::equal(stored, stored + size, m.last)) {
                m.text.clear();
                appendEscapedCell(m.text, eventText(row, m.field));
                m.last = stored;
            }
        }
        const std::uint32_t contact = m_texts.contactAt[i];
        // A stored byte is at most three of UTF-8 (a decoded one) or four escaped (\xHH).
        lineRoom =
            pdx::kCellGrowth * textBytes + moments[0].text.size() + moments[1].text.size() + 64;
        char* const lineStart = room(lineRoom);
        char* p = pdx::writeAsciiCell(lineStart, db.at(contact), db.field->size);
        if (p) {
            p = std::copy_n(" (", 2, p);
            p = who.at(i)[0] == 0 ? std::copy_n("All", 3, p)
                                  : pdx::writeAsciiCell(p, who.at(i), who.field->size);
        }
        if (p)
            *p++ = ')';
        else
            p = writeText(lineStart, cell(row, 0));
        for (const Moment& m : moments) {
            *p++ = '\t';
            p = std::copy(m.text.begin(), m.text.end(), p);
        }
        for (const auto& [column, index, field, fromEvent] :
             {std::tuple(type, i, m_type, true),
              std::tuple(company, std::size_t{contact}, m_company, false),
              std::tuple(lastName, std::size_t{contact}, m_lastName, false),
              std::tuple(summary, i, m_summary, true)}) {
            *p++ = '\t';
            char* const at = p;
            p = pdx::writeAsciiCell(at, column.at(index), column.field->size);
            if (!p)
                p = writeText(at, fromEvent ? eventText(row, field) : contactText(row, field));
        }
        *p++ = '\n';
        used = static_cast<std::size_t>(p - out.data());
    }
    out.resize(used);
    return true;
}

QString SelectedEvents::cell(std::size_t row, int column) const
{
    switch (column) {
    case 0: {
        QString who = eventText(row, m_who);
        if (who.isEmpty())
            who = QStringLiteral("All");
        return contactText(row, m_db) + QStringLiteral(" (") + who + QStringLiteral(")");
    }
    case 1:
        return eventText(row, m_date);
    case 2:
        return eventText(row, m_time);
    case 3:
        return eventText(row, m_type);
    case 4:
        return contactText(row, m_company);
    case 5:
        return contactText(row, m_lastName);
    case 6:
        return eventText(row, m_summary);
    default:
        return {};
    }
}

GridRow SelectedEvents::row(std::size_t row) const
{
    GridRow texts;
    for (int c = 0; c < Columns; ++c)
        texts[static_cast<std::size_t>(c)] = cell(row, c);
    return texts;
}

std::vector<GridRow> SelectedEvents::rows() const
{
    std::vector<GridRow> all;
    all.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        all.push_back(row(i));
    return all;
}

std::int64_t SelectedEvents::when(std::size_t row) const
{
    const std::uint32_t event = m_rows[row].event;
    return std::int64_t(m_events.date(event, m_date)) * 86'400'000 + m_events.timeMs(event, m_time);
}

bool EventSelection::EventIsOkToShow(const QStringList& databases) const
{
    // An event whose contact is missing is never shown, even when an empty database name
    // has been chosen.
    if (!m_contacts.FindKey(m_events.FieldByName(host::events::Recno).AsString()))
        return false;
    const QString db = m_events.FieldByName(host::contacts::DB).AsString(); // a lookup field
    for (const QString& name : databases)
        if (name.compare(db, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool EventSelection::EventIsOkToShow(const QStringList& databases, const EventQuery& query) const
{
    if (!EventIsOkToShow(databases))
        return false;
    if (!query.filters())
        return true;
    const auto text = [this](const char* field) {
        const TField* f = m_events.FindField(QLatin1String(field));
        return f ? f->AsString() : QString();
    };
    return query.passes({.who = text(host::events::Who),
                         .type = text(host::events::Type),
                         .summary = text(host::events::Summary),
                         .where = text(host::events::Where),
                         .company = text(host::contacts::Company),
                         .firstName = text(host::contacts::FirstName),
                         .lastName = text(host::contacts::LastName)});
}

bool EventSelection::IsCurrentDatabase(TTable& databases, const QString& name)
{
    return databases.FindKey(name);
}
