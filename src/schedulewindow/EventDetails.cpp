/*
 * Shows one event of a selection in a dialog and finds it again when the selection is replaced.
 * eventDetails reads a row's texts through RowEvents, while eventIdentity notes what tells the
 * event from others. showRow stores both results and fills the labels; follow looks the stored
 * identity up among new rows with findEvent, then either redraws or marks the event as gone.
 * Display and copying work from the stored details, so the last texts stay available after the
 * event has left the schedule.
 */
#include "schedulewindow/EventDetails.h"
#include "WindowFonts.h"

#include "host/HostSchema.h"
#include "tables/Tables.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using windowfonts::arial;
using windowfonts::sansSerif;

const QString MemoField = QStringLiteral("Memo");
// A block has at most this many lines.
constexpr int MostLines = 7;
// The host's stamps of an event's creation, which its later edits leave alone.
const char* const AddedFields[] = {"DateAdded", "TimeAdded", "WhoAdded"};

// One row of a selection as the calendar reads an event: the event's own fields from its
// record, the contact's (the event table's lookup fields) from the contact's record.
class RowEvents : public CalendarEvents {
public:
    // Keeps references to the selection's table states, not copies, so the object must not outlive
    // `rows`.
    RowEvents(const SelectedEvents& rows, std::size_t row)
        : m_events(rows.eventState()), m_contacts(rows.contactState()),
          m_event(rows.eventRecord(row)), m_contact(rows.contactRecord(row))
    {
    }

    // A walk over exactly one event: Eof turns true at the first Next. First does not rewind, so
    // an object serves a single walk.
    void First() override {}
    void Next() override { m_eof = true; }
    bool Eof() const override { return m_eof; }
    bool EventIsOkToShow() const override { return !m_eof; }

    bool isNull(const QString& field) const override
    {
        // A field that neither table has reads as null, so callers need no separate check for it.
        const auto [state, record, index] = locate(field);
        return index < 0 || state->isNull(record, index);
    }
    QString text(const QString& field) const override
    {
        const auto [state, record, index] = locate(field);
        return index < 0 ? QString() : state->text(record, index);
    }
    QDate date(const QString& field) const override
    {
        // This also catches an unknown field, so the index used below is never -1.
        if (isNull(field))
            return {};
        const auto [state, record, index] = locate(field);
        return dateFromDayNumber(state->date(record, index));
    }
    QTime time(const QString& field) const override
    {
        // A null time reads as midnight, a valid QTime, whereas a null date above gives an invalid
        // QDate.
        if (isNull(field))
            return QTime(0, 0);
        const auto [state, record, index] = locate(field);
        return QTime::fromMSecsSinceStartOfDay(state->timeMs(record, index));
    }
    int integer(const QString& field) const override
    {
        // Text that is not a whole number also gives 0, as toInt does when it fails.
        return isNull(field) ? 0 : text(field).toInt();
    }

private:
    struct Place {
        const TableState* state;
        std::uint32_t record;
        int index; // -1 when neither table has the field
    };
    Place locate(const QString& field) const
    {
        // The event's own field wins when both tables have the name; the contact is tried only
        // after that. "Phone", when the event table lacks it, ends up as the contact's Phone1.
        const int own = m_events.fieldIndex(field);
        if (own >= 0)
            return {&m_events, m_event, own};
        // The lookup fields take the contact's field of the same name, but for two.
        QString name = field;
        if (field.compare(QLatin1String(host::lookups::Phone), Qt::CaseInsensitive) == 0)
            name = QLatin1String(host::contacts::Phone1);
        else if (field.compare(QLatin1String(host::lookups::Fax), Qt::CaseInsensitive) == 0)
            name = QLatin1String(host::contacts::Fax1);
        return {&m_contacts, m_contact, m_contacts.fieldIndex(name)};
    }

    const TableState& m_events;
    const TableState& m_contacts;
    std::uint32_t m_event, m_contact;
    bool m_eof = false;
};

QString recnoOf(const SelectedEvents& rows, std::size_t row)
{
    const TableState& events = rows.eventState();
    return events.text(rows.eventRecord(row),
                       events.fieldIndex(QLatin1String(host::events::Recno)));
}

} // namespace

EventDetails eventDetails(const SelectedEvents& rows, std::size_t row)
{
    const RowEvents event(rows, row);
    EventDetails details;
    details.lines = calendarBlockLines(event);
    // A null memo leaves `memo` unset, which differs from an empty one: the copied text then has
    // no memo section at all.
    if (!event.isNull(MemoField))
        details.memo = event.text(MemoField);
    return details;
}

EventIdentity eventIdentity(const SelectedEvents& rows, std::size_t row)
{
    const TableState& events = rows.eventState();
    EventIdentity id;
    id.record = rows.eventRecord(row);
    id.recno = recnoOf(rows, row);
    QStringList added;
    // Without this flag an event with no stamps would get "||" from the join, and all such events
    // would look alike. Their `added` stays empty instead, which findEvent takes as "cannot be
    // told by stamps". When only WhoAdded is set, the result is "||" followed by that text.
    bool any = false;
    for (const char* name : AddedFields) {
        const int field = events.fieldIndex(QLatin1String(name));
        const bool set = field >= 0 && !events.isNull(id.record, field);
        added << (set ? events.text(id.record, field) : QString());
        any = any || set;
    }
    if (any)
        id.added = added.join(u'|');
    return id;
}

std::optional<std::size_t> findEvent(const SelectedEvents& rows, const EventIdentity& event)
{
    // First try the record number, the cheap and usual case. The identity is still compared, since
    // the same number may now belong to another event; if it does, the search goes on by stamps
    // below.
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (rows.eventRecord(r) == event.record) {
            if (eventIdentity(rows, r).sameEvent(event))
                return r;
            break;
        }
    if (event.added.isEmpty())
        return std::nullopt;
    // Records came or went before it: its contact's rows are few, their stamps tell it.
    std::optional<std::size_t> found;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Recno is compared first so that the three stamps are read only for rows of the same
        // contact.
        if (recnoOf(rows, r) != event.recno || !eventIdentity(rows, r).sameEvent(event))
            continue;
        if (found)
            return std::nullopt; // two alike: neither is surely the one
        found = r;
    }
    return found;
}

QString eventDetailsText(const EventDetails& details)
{
    // Column widths come from the longest text in each column. With times "9:00" and "10:30" the
    // width is 5, and each time is padded to 7 characters, leaving at least two blanks before the
    // next column.
    qsizetype timeWidth = 0, whatWidth = 0;
    for (const CalendarBlockLine& line : details.lines) {
        timeWidth = std::max(timeWidth, line.time.value_or(QString()).size());
        whatWidth = std::max(whatWidth, line.what.value_or(QString()).size());
    }
    QString text;
    for (const CalendarBlockLine& line : details.lines) {
        QString out = line.time.value_or(QString()).leftJustified(timeWidth + 2);
        // When no line has a What text the column is dropped, padding included.
        if (whatWidth > 0)
            out += line.what.value_or(QString()).leftJustified(whatWidth + 2);
        out += line.who;
        text += out + u'\n';
    }
    if (details.memo) {
        QString memo = *details.memo;
        memo.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text += QStringLiteral("\nMemo:\n") + memo;
        // Ends the text with a newline whether or not the memo had one, without doubling it.
        if (!memo.endsWith(u'\n'))
            text += u'\n';
    }
    return text;
}

EventDetailsView::EventDetailsView(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Event Details"));
    setFont(arial(13));
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);

    // Stays hidden until setGone(true) puts the notice in it.
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_status->setFont(arial(13, QFont::Bold));
    {
        QPalette palette = m_status->palette();
        palette.setColor(QPalette::WindowText, QColor(128, 0, 0));
        m_status->setPalette(palette);
    }
    m_status->hide();
    layout->addWidget(m_status);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(4);
    const QString headings[] = {QStringLiteral("Time"), QStringLiteral("What"),
                                QStringLiteral("Who")};
    for (int col = 0; col < 3; ++col) {
        auto* heading = new QLabel(headings[col], this);
        heading->setFont(arial(13, QFont::Bold));
        m_grid->addWidget(heading, 0, col, Qt::AlignLeft | Qt::AlignTop);
    }
    // The labels are made once for the largest block and reused; display fills them and hides
    // those not needed. The dialog owns them as their parent, so m_cells holds plain pointers.
    // Grid row 0 has the headings, hence line + 1 below.
    for (int line = 0; line < MostLines; ++line) {
        std::array<QLabel*, 3> cells{};
        for (int col = 0; col < 3; ++col) {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);
            // The Who column holds the numbers and the address: selectable from the keyboard,
            // wrapped rather than cut.
            label->setTextInteractionFlags(col == 2 ? Qt::TextSelectableByMouse |
                                                          Qt::TextSelectableByKeyboard
                                                    : Qt::TextSelectableByMouse);
            if (col == 2) {
                label->setFocusPolicy(Qt::StrongFocus);
                label->setWordWrap(true);
                // Ignored makes the layout disregard the text's own width, so a long address wraps
                // instead of forcing the dialog wider.
                label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            }
            m_grid->addWidget(label, line + 1, col, Qt::AlignTop);
            cells[std::size_t(col)] = label;
        }
        m_cells.push_back(cells);
    }
    m_grid->setColumnStretch(2, 1);
    layout->addLayout(m_grid);

    auto* memoHeading = new QLabel(QStringLiteral("&Memo"), this);
    memoHeading->setFont(arial(13, QFont::Bold));
    layout->addWidget(memoHeading);
    m_memo = new QPlainTextEdit(this);
    m_memo->setReadOnly(true);
    m_memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Tab moves on to the buttons; otherwise the memo would keep the key to itself.
    m_memo->setTabChangesFocus(true);
    m_memo->setPlaceholderText(QStringLiteral("No memo."));
    m_memo->setMinimumHeight(60);
    // Makes the heading's Alt+M shortcut move the focus to the memo.
    memoHeading->setBuddy(m_memo);
    layout->addWidget(m_memo, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    const auto button = [this, buttons](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setFont(sansSerif(11));
        b->setFixedSize(89, 29);
        buttons->addWidget(b);
        return b;
    };
    m_copy = button(QStringLiteral("C&opy"));
    // Keeps Close the default button even while Copy has the focus, so Enter closes the dialog;
    // Copy is pressed with Space or its shortcut.
    m_copy->setAutoDefault(false);
    m_close = button(QStringLiteral("&Close"));
    m_close->setDefault(true);
    layout->addLayout(buttons);

    connect(m_copy, &QPushButton::clicked, this, [this] { copyAll(); });
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    resize(600, 440);
}

EventDetailsView::~EventDetailsView() = default;

QLabel* EventDetailsView::cell(int line, int column) const
{
    // A line outside the grid throws std::out_of_range, but the column is not checked: it must be
    // 0 to 2.
    return m_cells.at(std::size_t(line))[std::size_t(column)];
}

bool EventDetailsView::showRow(std::shared_ptr<const SelectedEvents> rows, std::size_t row)
{
    // On false the dialog keeps whatever it showed before.
    if (!rows || row >= rows->size())
        return false;
    // Both reads come before either result replaces m_details or the labels. If the table has
    // changed and a read throws, the exception goes to the caller and the dialog still shows the
    // earlier event whole.
    EventDetails details = eventDetails(*rows, row);
    m_event = eventIdentity(*rows, row);
    m_details = std::move(details);
    display();
    // Clears a notice left from the event shown before.
    setGone(false);
    m_cells[0][2]->setFocus();
    return true;
}

void EventDetailsView::follow(std::shared_ptr<const SelectedEvents> rows)
{
    // Nothing to follow before the first showRow, or while the dialog is hidden.
    if (!m_event || !isVisible())
        return;
    // A null selection counts as not found, so the event is marked as gone.
    const std::optional<std::size_t> row = rows ? findEvent(*rows, *m_event) : std::nullopt;
    if (!row) {
        setGone(true);
        return;
    }
    try {
        EventDetails details = eventDetails(*rows, *row);
        // The identity is taken afresh because the record number may have moved: an event found at
        // record 11 instead of 12 is then met at the first try next time.
        m_event = eventIdentity(*rows, *row);
        m_details = std::move(details);
    } catch (const pdx::Changed&) {
        // The host is at it again: the window selects again when it is done, and so do we.
        return;
    }
    display();
    setGone(false);
}

void EventDetailsView::display()
{
    // Runs over the labels rather than the lines, so that labels left from a longer block are
    // emptied and hidden.
    for (std::size_t line = 0; line < m_cells.size(); ++line) {
        const bool used = line < m_details.lines.size();
        const CalendarBlockLine empty;
        const CalendarBlockLine& texts = used ? m_details.lines[line] : empty;
        m_cells[line][0]->setText(texts.time.value_or(QString()));
        m_cells[line][1]->setText(texts.what.value_or(QString()));
        m_cells[line][2]->setText(texts.who);
        for (QLabel* label : m_cells[line])
            label->setVisible(used);
    }
    // An unset memo becomes empty text, which lets the placeholder "No memo." show.
    QString memo = m_details.memo.value_or(QString());
    memo.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_memo->setPlainText(memo);
}

void EventDetailsView::setGone(bool gone)
{
    // Only the notice changes here; the details and the labels keep the last texts read.
    m_gone = gone;
    m_status->setText(gone ? QStringLiteral("This event is no longer in the schedule: it has "
                                            "been done, moved or deleted, or the window's "
                                            "choices leave it out. Shown as it was last.")
                           : QString());
    m_status->setVisible(gone);
}

void EventDetailsView::copyAll()
{
    QApplication::clipboard()->setText(eventDetailsText(m_details));
}
