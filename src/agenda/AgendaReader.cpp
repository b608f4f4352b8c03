#include "agenda/AgendaReader.h"

#include "host/HostSchema.h"
#include "paradox/Calendar.h"
#include "paradox/Table.h"
#include "schedule/EventSelection.h"
#include "tables/Field.h"

#include <algorithm>
#include <array>

namespace {

// The event table's fields read, by their place in `Fields::event`.
enum EventSlot {
    Recno,
    Who,
    Date,
    Time,
    Duration,
    Type,
    Where,
    Summary,
    DateAdded,
    TimeAdded,
    WhoAdded,
    Memo,
    EventSlots
};
constexpr std::array<const char*, EventSlots> kEventNames = {host::events::Recno,
                                                             host::events::Who,
                                                             host::events::EventDate,
                                                             host::events::EventTime,
                                                             host::events::Duration,
                                                             host::events::Type,
                                                             host::events::Where,
                                                             host::events::Summary,
                                                             "DateAdded",
                                                             "TimeAdded",
                                                             "WhoAdded",
                                                             "Memo"};

enum ContactSlot {
    Db,
    Company,
    FirstName,
    LastName,
    Addr1,
    City,
    State,
    Zip,
    Phone1,
    Phone2,
    Fax1,
    ContactSlots
};
constexpr std::array<const char*, ContactSlots> kContactNames = {
    host::contacts::DB,       host::contacts::Company, host::contacts::FirstName,
    host::contacts::LastName, host::contacts::Addr1,   host::contacts::City,
    host::contacts::State,    host::contacts::Zip,     host::contacts::Phone1,
    host::contacts::Phone2,   host::contacts::Fax1};

bool ascii(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

// Each field's index in its table (-1: the table has none), and a buffer per text field for
// a text that is not stored as ASCII.
struct AgendaReader::Fields {
    std::array<int, EventSlots> event{};
    std::array<int, ContactSlots> contact{};
    std::array<std::string, EventSlots> eventText;
    std::array<std::string, ContactSlots> contactText;
};

AgendaReader::AgendaReader(std::shared_ptr<const SelectedEvents> selection, bool memos)
    : m_selection(std::move(selection)), m_fields(std::make_unique<Fields>())
{
    if (!m_selection || m_selection->empty())
        return;
    const SelectedEvents& s = *m_selection;
    const TableState& events = s.eventState();
    const TableState& contacts = s.contactState();
    // Each field looked up once by name, not per event.
    std::vector<int> eventFields, contactFields;
    for (int slot = 0; slot < EventSlots; ++slot) {
        const int f = slot == Memo && !memos
                          ? -1
                          : events.fieldIndex(QLatin1String(kEventNames[std::size_t(slot)]));
        m_fields->event[std::size_t(slot)] = f;
        if (f >= 0)
            eventFields.push_back(f);
    }
    for (int slot = 0; slot < ContactSlots; ++slot) {
        const int f = contacts.fieldIndex(QLatin1String(kContactNames[std::size_t(slot)]));
        m_fields->contact[std::size_t(slot)] = f;
        if (f >= 0)
            contactFields.push_back(f);
    }

    // The events in the selection's order; each contact once, in the order of the file.
    std::vector<std::size_t> eventRows(s.size());
    std::vector<std::size_t> contactRows(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        eventRows[i] = s.eventRecord(i);
        contactRows[i] = s.contactRecord(i);
    }
    std::sort(contactRows.begin(), contactRows.end());
    contactRows.erase(std::unique(contactRows.begin(), contactRows.end()), contactRows.end());
    m_events.emplace(events.fetch(eventRows, eventFields));
    m_contacts.emplace(contacts.fetch(contactRows, contactFields));
    m_contactAt.resize(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        m_contactAt[i] = static_cast<std::uint32_t>(
            std::lower_bound(contactRows.begin(), contactRows.end(), s.contactRecord(i)) -
            contactRows.begin());

    if (const int memo = m_fields->event[Memo]; memo >= 0) {
        // The memo file is checked once, after the last value, not once per value.
        m_memoEnds.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (!m_events->cell(i, memo).isNull()) {
                const QByteArray utf8 = events.memoText(*m_events, i, memo).toUtf8();
                m_memos.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            }
            m_memoEnds.push_back(m_memos.size());
        }
        if (!m_events->current())
            throw pdx::Changed(std::string(host::events::Table) +
                               ": the table has changed since it was read");
    }
}

AgendaReader::~AgendaReader() = default;

std::size_t AgendaReader::size() const
{
    return m_selection && m_events ? m_selection->size() : 0;
}

void AgendaReader::write(std::size_t from, std::size_t to, AgendaFormat& format, std::string& out)
{
    const SelectedEvents& s = *m_selection;
    const TableState& events = s.eventState();
    const TableState& contacts = s.contactState();
    Fields& f = *m_fields;
    const auto text = [](const TableState& state, const pdx::Records& records, std::size_t i,
                         int field, std::string& scratch) -> AgendaEvent::Text {
        if (field < 0)
            return std::nullopt;
        const pdx::Cell cell = records.cell(i, field);
        if (cell.isNull())
            return std::nullopt;
        if (cell.field().type == pdx::FieldType::Alpha) {
            const std::string_view stored = cell.alpha();
            if (ascii(stored))
                return stored;
        }
        const QByteArray utf8 = state.text(records, i, field).toUtf8();
        scratch.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        return std::string_view(scratch);
    };
    const auto date = [](const pdx::Records& records, std::size_t i,
                         int field) -> std::optional<QDate> {
        if (field < 0)
            return std::nullopt;
        const pdx::Cell cell = records.cell(i, field);
        if (cell.isNull() || cell.field().type != pdx::FieldType::Date ||
            !pdx::validDay(cell.date()))
            return std::nullopt;
        return dateFromDayNumber(cell.date());
    };
    const auto time = [](const pdx::Records& records, std::size_t i,
                         int field) -> std::optional<QTime> {
        if (field < 0)
            return std::nullopt;
        const pdx::Cell cell = records.cell(i, field);
        if (cell.isNull() || cell.field().type != pdx::FieldType::Time ||
            !pdx::validTimeMs(cell.timeMs()))
            return std::nullopt;
        return QTime::fromMSecsSinceStartOfDay(cell.timeMs());
    };

    to = std::min(to, size());
    for (std::size_t i = from; i < to; ++i) {
        const pdx::Records& ev = *m_events;
        const pdx::Records& co = *m_contacts;
        const std::size_t c = m_contactAt[i];
        const auto eventText = [&](EventSlot slot) {
            return text(events, ev, i, f.event[slot], f.eventText[slot]);
        };
        const auto contactText = [&](ContactSlot slot) {
            return text(contacts, co, c, f.contact[slot], f.contactText[slot]);
        };
        AgendaEvent e;
        e.database = contactText(Db);
        e.who = eventText(Who);
        e.date = date(ev, i, f.event[Date]);
        e.start = time(ev, i, f.event[Time]);
        if (const int d = f.event[Duration]; d >= 0) {
            const pdx::Cell cell = ev.cell(i, d);
            if (!cell.isNull()) {
                switch (cell.field().type) {
                case pdx::FieldType::Short:
                case pdx::FieldType::Long:
                case pdx::FieldType::AutoInc:
                    e.duration = cell.integer();
                    break;
                default:
                    if (const auto t = eventText(Duration))
                        e.duration = QByteArray(t->data(), qsizetype(t->size())).toInt();
                }
            }
        }
        e.type = eventText(Type);
        e.company = contactText(Company);
        e.firstName = contactText(FirstName);
        e.lastName = contactText(LastName);
        e.address = contactText(Addr1);
        e.city = contactText(City);
        e.state = contactText(State);
        e.zip = contactText(Zip);
        e.phone1 = contactText(Phone1);
        e.phone2 = contactText(Phone2);
        e.fax = contactText(Fax1);
        e.where = eventText(Where);
        e.summary = eventText(Summary);
        if (!m_memoEnds.empty() && !ev.cell(i, f.event[Memo]).isNull()) {
            const std::uint64_t begin = i ? m_memoEnds[i - 1] : 0;
            e.memo = std::string_view(m_memos).substr(begin, m_memoEnds[i] - begin);
        }
        AgendaStamp stamp;
        stamp.dateAdded = date(ev, i, f.event[DateAdded]);
        stamp.timeAdded = time(ev, i, f.event[TimeAdded]);
        stamp.whoAdded = eventText(WhoAdded).value_or(std::string_view());
        e.key = m_keys.next(eventText(Recno).value_or(std::string_view()), stamp, e.date, e.start,
                            e.who.value_or(std::string_view()));
        format.event(e, out);
    }
}
