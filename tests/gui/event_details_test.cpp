// The details view of the schedule window: opened from a row by double-click or Enter, it shows
// the lines that the calendar prints for that event and its memo, copies them, writes nothing,
// and follows the host's changes to the event.

#include "support/HostBuilder.h"
#include "support/ShowStep.h"

#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "report/CalendarLayout.h"
#include "report/ReportPrinter.h"
#include "report/TableEvents.h"
#include "schedulewindow/EventDetails.h"
#include "schedulewindow/ScheduleWindow.h"
#include "support/RecordingSurface.h"
#include "widgets/SortedListBox.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using testsupport::waitFor;

// One line of a block: its texts with their columns (0 Time, 1 What, 2 Who), empty ones left
// out.
using Line = QList<std::pair<int, QString>>;
using Block = QList<Line>;

// Text form of a block for failure messages, one row per line with the column number before each
// text, as in "2:Summary: Call Smith".
QString show(const Block& block)
{
    QString out;
    for (const Line& line : block) {
        for (const auto& [col, text] : line)
            out += QString::number(col) + ":" + text + "  ";
        out += "\n";
    }
    return out;
}

// The blocks of the calendar printed from the window's selection, one per event in print order.
QList<Block> printedBlocks(TFrmCheck& window)
{
    // Reads through the window's own table and database list, so the print covers the same events
    // as the grid.
    TableEvents events(window.TblEvents, window.ListBox1->entries());
    RecordingSurface surface;
    ReportPrinter report(surface);
    CalendarLayout layout(events, [] { return CalendarHeading{"all", 2, "All users"}; });
    layout.bind(report);
    // Starts the run at the first event, so the blocks begin with the grid's top row.
    report.OnBeforePrint = [&] { events.First(); };
    report.RunReport();

    QList<Block> blocks;
    // No text stands at -1, so the first one always opens a new line.
    double baseline = -1;
    for (const RecordedText& t : surface.texts()) {
        // The body of an event is plain 10 point Times New Roman, which separates it from the
        // other texts of the page. Empty texts go too, as shownBlock leaves them out and the two
        // results are compared for equality.
        if (t.points != 10 || t.bold || t.face != "Times New Roman" || t.text.isEmpty())
            continue;
        // The tab stops of the columns: Time from 0.5", What from 1.75", Who from 2.75".
        const int col = t.x < 1.75 ? 0 : t.x < 2.75 ? 1 : 2;
        // A date in the Time column marks the start of an event. The block has to be appended
        // before the line below, which goes into the last block.
        if (col == 0 && t.text.startsWith("Date: "))
            blocks.append(Block{});
        // Texts on the same printed line carry the identical value, so comparing the doubles
        // exactly is enough. This needs the texts of a line to be recorded one after another.
        if (t.baseline != baseline)
            blocks.last().append(Line{});
        blocks.last().last().append({col, t.text});
        baseline = t.baseline;
    }
    return blocks;
}

// The block that the view shows, from its labels.
Block shownBlock(const EventDetailsView& view)
{
    Block block;
    for (int line = 0; line < 7; ++line) {
        // The What and Time columns may be empty on a line, so the label in the Who column decides
        // whether the line is in use. isVisibleTo ignores whether the view itself is open, and the
        // first hidden line ends the block.
        if (!view.cell(line, 2)->isVisibleTo(&view))
            break;
        Line texts;
        for (int col = 0; col < 3; ++col)
            if (!view.cell(line, col)->text().isEmpty())
                texts.append({col, view.cell(line, col)->text()});
        block.append(texts);
    }
    return block;
}

// The text has 75 characters, so the limit of 80 leaves it whole; it would only cut a longer
// wording.
const QString LongSummary = QString("Call back about the renewal of the maintenance contract for "
                                    "all three sites")
                                .left(80);
// Exactly 120 characters long, so a longer wording would lose its end here.
const QString LongWhere = QString("Conference room B on the second floor of the north building, "
                                  "1200 Industrial Parkway, Springfield, past the loading dock")
                              .left(120);

// An event of today that was added three days ago. The added stamp takes over the event's time, so
// events given different times also differ in their stamps, even if the time is cleared later.
EventSpec event(const QString& recno, const QString& who, QTime time, const QString& summary)
{
    EventSpec e = dayEvent(recno, who, 0, time, "CALL", summary);
    e.added = QDateTime(QDate::currentDate().addDays(-3), time);
    return e;
}

class EventDetailsTest : public ::testing::Test {
protected:
    // Both databases are selected, so contacts of Alpha and of Beta can appear. C3 has nothing but
    // its recno and database, for an event whose contact fields are blank.
    void SetUp() override
    {
        DateFormats::setFormats("M/d/yy", "h:mm:ss AP");
        m_install.writeDatabases({"Alpha", "Beta"});
        m_install.writeUsers({"ABC", "DEF"});
        ContactSpec blank{.recno = "C3", .db = "Beta"};
        m_install.writeContacts({fullContact("C1", "Alpha", "Acme", "Smith"),
                                 fullContact("C2", "Beta", "Bolt", "Jones"), blank});
        m_install.writeSettings("[System]\nAutoPrint=FALSE\nDays=1\n[Databases]\nNum=2\n"
                                "Database0=Alpha\nDatabase1=Beta\n");
    }
    void TearDown() override
    {
        // The window goes before the formats are cleared and before the installation it reads from
        // is destroyed.
        m_window.reset();
        DateFormats::setFormats({}, {});
    }

    // The events of most tests, later first in the grid.
    static std::vector<EventSpec> standardEvents()
    {
        // File order and grid order differ. In the grid the 15:30 event is row 0, the blank
        // contact at 14:00 row 1, Call Smith at 9:00 row 2 and the event without a time row 3. No
        // contact C9 exists, so "Nobody" has no row. Call Smith is the first in the vector, which
        // the tests that change or shorten the list rely on.
        EventSpec withMemo = event("C1", "ABC", QTime(9, 0), "Call Smith");
        withMemo.duration = 45;
        withMemo.memo = "Ask for the signed order.\r\nThen send the invoice.";
        EventSpec bare = event("C2", "", QTime(11, 0), "Meet Jones");
        // These fields are absent, not blank. The added stamp keeps the 11:00 it was built with.
        bare.where.reset();
        bare.time.reset();
        bare.duration.reset();
        bare.type = "MEETING";
        EventSpec longTexts = event("C2", "DEF", QTime(15, 30), LongSummary);
        longTexts.where = LongWhere;
        longTexts.duration = 150;
        EventSpec blankContact = event("C3", "DEF", QTime(14, 0), "Blank contact");
        EventSpec noContact = event("C9", "ABC", QTime(13, 0), "Nobody");
        return {withMemo, bare, longTexts, blankContact, noContact};
    }

    // The events must be on disk before the window is created.
    TFrmCheck& open(const std::vector<EventSpec>& events)
    {
        m_install.writeEvents(events);
        m_window = std::make_unique<TFrmCheck>();
        m_window->show();
        EXPECT_TRUE(testsupport::waitForShowStep(*m_window));
        // Taken once the window has finished its show step, so whatever it saves while opening
        // does not count as written by the details view.
        m_settings = m_install.readSettings();
        return *m_window;
    }

    // A dialog counts as active with its parent in some styles: wait for its own activation.
    void activate(QWidget& widget)
    {
        // Waits until the widget's own window is the active one, because keys sent earlier could
        // miss it.
        widget.activateWindow();
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == widget.window(); }));
    }

    void doubleClick(QTableView& view, int row, int col)
    {
        // visualRect() is in viewport coordinates, so the clicks go to the viewport and not to the
        // table itself.
        const QPoint at = view.visualRect(view.model()->index(row, col)).center();
        // The first click of the pair, then the second as the double-click.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    }

    void pressEnterOn(TFrmCheck& w, int row)
    {
        // An earlier details view may still have been active. The row is made current before the
        // key is sent, since Enter carries no position of its own.
        activate(w);
        w.StringGrid1->setCurrentIndex(w.StringGrid1->model()->index(row, 3));
        w.StringGrid1->setFocus();
        QTest::keyClick(w.StringGrid1, Qt::Key_Return);
    }

    // Throwing ends the test with a readable failure where a null pointer would crash the whole
    // run. The view is asked for anew on each call, so no test keeps a stale one from an earlier
    // opening.
    EventDetailsView& view()
    {
        EventDetailsView* v = m_window->eventDetailsView();
        if (!v)
            throw std::runtime_error("no details view");
        return *v;
    }

    void expectNothingWritten()
    {
        // Compares the settings file with the copy taken in open() and requires that no message
        // was recorded. The tables are not compared here.
        EXPECT_EQ(m_install.readSettings(), m_settings);
        EXPECT_TRUE(m_messages.texts().isEmpty()) << m_messages.texts().join('\n').toStdString();
    }

    HostBuilder m_install{HostBuilder::ProgramHome};
    MessageRecorder m_messages;
    std::unique_ptr<TFrmCheck> m_window;
    QString m_settings;
};

TEST_F(EventDetailsTest, DoubleClickAndEnterShowThePrintedBlockAndTheMemo)
{
    TFrmCheck& w = open(standardEvents());
    // Printed before any row is opened, as the reference for both ways of opening.
    const QList<Block> printed = printedBlocks(w);
    // The event without a contact is neither in the grid nor printed: there is no row to open.
    ASSERT_EQ(w.StringGrid1->RowCount(), 5);
    ASSERT_EQ(printed.size(), 4);
    // Later first; an event without a time counts as the day's earliest.
    const QStringList summaries{"Summary: " + LongSummary, "Summary: Blank contact",
                                "Summary: Call Smith", "Summary: Meet Jones"};
    // Indexed by row. An event without a memo is nullopt, which is different from one with an
    // empty memo. The CR LF stored by the host is expected as a single line feed.
    const std::optional<QString> memos[] = {
        std::nullopt, std::nullopt, QString("Ask for the signed order.\nThen send the invoice."),
        std::nullopt};

    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // The last text of the last line is the summary. Checking it first proves that block and
        // row mean the same event before the view is compared with the block.
        EXPECT_EQ(printed[row].last().last().second, summaries[row]);
        // Column 0 lies in the grid's fixed view over the left edge.
        if (row == 0)
            doubleClick(*w.StringGrid1->fixedColumnView(), row, 0);
        else
            doubleClick(*w.StringGrid1, row, 4);
        ASSERT_TRUE(view().isVisible());
        EXPECT_EQ(shownBlock(view()), printed[row])
            << show(shownBlock(view())).toStdString() << "printed:\n"
            << show(printed[row]).toStdString();
        // The memo box is empty both for a missing and for an empty memo, so the optional itself
        // is checked as well.
        EXPECT_EQ(view().details().memo.has_value(), memos[row].has_value());
        EXPECT_EQ(view().memoBox()->toPlainText(), memos[row].value_or(QString()));
        EXPECT_FALSE(view().statusLabel()->isVisible());
        activate(view());
        QTest::keyClick(&view(), Qt::Key_Escape);
        EXPECT_FALSE(view().isVisible());

        // The same row again by keyboard, closed with the button this time, so that both ways in
        // and both ways out are covered.
        pressEnterOn(w, row);
        ASSERT_TRUE(view().isVisible());
        EXPECT_EQ(shownBlock(view()), printed[row]);
        QTest::mouseClick(view().closeButton(), Qt::LeftButton);
        EXPECT_FALSE(view().isVisible());
    }
    expectNothingWritten();
}

TEST_F(EventDetailsTest, TheWholeBlockAndASelectedNumberGoToTheClipboard)
{
    std::vector<EventSpec> events = standardEvents();
    // Keeps only Call Smith, which thus becomes row 0.
    events.resize(1);
    TFrmCheck& w = open(events);
    pressEnterOn(w, 0);
    ASSERT_TRUE(view().isVisible());
    activate(view());
    EXPECT_EQ(QApplication::focusWidget(), view().cell(0, 2)) << "the keys start on the name";

    QApplication::clipboard()->clear();
    QTest::mouseClick(view().copyButton(), Qt::LeftButton);
    const QString today = DateFormats::formatShortDate(QDate::currentDate());
    const QString date = "Date: " + today;
    // The Time column is as wide as its longest text, the date, plus two spaces between columns.
    // "Date: 6/19/00" has 13 characters, so "9:00:00 AM" is filled up to 15. The six spaces that
    // follow stand for the What column: "CALL" and its two spaces. The second time is the start
    // plus the duration, 9:00 and 45 minutes.
    const QString pad(date.size() + 2, ' ');
    const QString expected =
        date + "  CALL  Name: Ann Smith\n" + QString("9:00:00 AM").leftJustified(pad.size()) +
        "      Company: Acme\n" + QString("9:45:00 AM").leftJustified(pad.size()) +
        "      Addr: 1 Main St  Springfield IL 62701\n" +
        QString(" 45 min").leftJustified(pad.size()) + "      Where: Office\n" + pad +
        "      Phone1: 555-0100  Phone2: 555-0101  Fax1: 555-0102\n" + pad +
        "      Database/Who: Alpha/ABC\n" + pad + "      Summary: Call Smith\n" +
        "\nMemo:\nAsk for the signed order.\nThen send the invoice.\n";
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // Keyboard only: Tab down the Who column to the numbers, select them, Ctrl+C.
    QApplication::clipboard()->clear();
    view().cell(0, 2)->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* phones = QApplication::focusWidget();
    ASSERT_EQ(phones, view().cell(4, 2));
    // Home, then Shift+End, selects the whole text from the keyboard; End alone would only move
    // the cursor.
    QTest::keyClick(phones, Qt::Key_Home);
    QTest::keyClick(phones, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(phones, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Phone1: 555-0100  Phone2: 555-0101  Fax1: 555-0102");
    expectNothingWritten();
}

TEST_F(EventDetailsTest, ARowWithoutAnEventOpensNothing)
{
    // Nothing today: the grid keeps its rows, blank.
    std::vector<EventSpec> events = standardEvents();
    // The settings show a single day, so five days ahead puts the events outside the schedule.
    for (EventSpec& e : events)
        e.date = QDate::currentDate().addDays(5);
    TFrmCheck& w = open(events);
    ASSERT_GT(w.StringGrid1->RowCount(), 5);
    ASSERT_EQ(w.StringGrid1->Cells(6, 1), "");
    doubleClick(*w.StringGrid1, 0, 4);
    pressEnterOn(w, 5);
    // The view may never have been created or may merely be hidden; both are fine. view() cannot
    // be used here because it throws when there is none.
    EXPECT_TRUE(w.eventDetailsView() == nullptr || !w.eventDetailsView()->isVisible());
    expectNothingWritten();
}

TEST_F(EventDetailsTest, FitsTheScreenOfTheWindowWithNothingCut)
{
    TFrmCheck& w = open(standardEvents());
    doubleClick(*w.StringGrid1, 0, 4); // the long summary and place
    ASSERT_TRUE(view().isVisible());
    // Lets pending layout work finish, so that the sizes below are the final ones.
    QCoreApplication::processEvents();
    // Measured with the window frame, since the title bar and borders take up screen space too.
    EXPECT_LE(view().frameGeometry().width(), 640);
    EXPECT_LE(view().frameGeometry().height(), 480);
    for (int line = 0; line < 7; ++line)
        for (int col = 0; col < 3; ++col) {
            const QLabel* label = view().cell(line, col);
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_TRUE(view().rect().contains(label->geometry()));
            // Time and What stay on one line, so they need their full natural width. The Who
            // column wraps, so its label must be tall enough for the text at the width it was
            // given.
            if (col < 2)
                EXPECT_GE(label->width(), label->sizeHint().width());
            else
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    EXPECT_GE(view().memoBox()->height(), 60);
    for (const QWidget* button : {view().copyButton(), view().closeButton()})
        EXPECT_TRUE(view().rect().contains(button->geometry()));
}

TEST_F(EventDetailsTest, FollowsTheHostsChangesToTheEvent)
{
    // This vector stands for the host's table. Each step changes it and writes the whole table
    // again, and the window has to notice by itself.
    std::vector<EventSpec> events = standardEvents();
    TFrmCheck& w = open(events);
    pressEnterOn(w, 2); // Call Smith
    ASSERT_TRUE(view().isVisible());
    // The pointer is kept through all the steps below, so the view must update its labels in place
    // and not rebuild them.
    QLabel* summary = view().cell(6, 2);
    ASSERT_EQ(summary->text(), "Summary: Call Smith");

    // The host edits the summary while the view is open.
    events[0].summary = "Call Smith about the order";
    m_install.writeEvents(events);
    ASSERT_TRUE(waitFor([&] { return summary->text() == "Summary: Call Smith about the order"; }))
        << summary->text().toStdString();
    EXPECT_FALSE(view().eventGone());
    // The time is unchanged, so the event is still the third block in print order.
    EXPECT_EQ(shownBlock(view()), printedBlocks(w)[2]);

    // An event added before it in the file moves it to another record; its place changes too.
    EventSpec added = event("C1", "ABC", QTime(8, 0), "Early call");
    added.added = QDateTime(QDate::currentDate(), QTime(7, 0));
    // Call Smith moves from index 0 to index 1, which the later steps use.
    events.insert(events.begin(), added);
    // The changed place gives the wait below something to see; a mere move to another record would
    // alter no text in the view.
    events[1].where = "Client site";
    m_install.writeEvents(events);
    ASSERT_TRUE(waitFor([&] { return view().cell(3, 2)->text() == "Where: Client site"; }));
    EXPECT_EQ(summary->text(), "Summary: Call Smith about the order");

    // Done in the host: gone from the window, the view says so and keeps the last texts.
    events[1].completed = true;
    m_install.writeEvents(events);
    // The view must stay open with its old texts, so the flag is waited for and not a change of
    // text.
    ASSERT_TRUE(waitFor([&] { return view().eventGone(); }));
    EXPECT_TRUE(view().statusLabel()->isVisible());
    EXPECT_TRUE(view().statusLabel()->text().startsWith("This event is no longer in the schedule"));
    QCoreApplication::processEvents();
    const QLabel* status = view().statusLabel();
    EXPECT_TRUE(view().rect().contains(status->geometry()));
    // The notice wraps like the Who column, so its height is checked against its width.
    EXPECT_GE(status->height(), status->heightForWidth(status->width())) << "nothing cut";
    EXPECT_EQ(summary->text(), "Summary: Call Smith about the order");

    // Back again, then its contact deleted.
    events[1].completed = false;
    m_install.writeEvents(events);
    ASSERT_TRUE(waitFor([&] { return !view().eventGone(); }));
    EXPECT_FALSE(view().statusLabel()->isVisible());
    // C1 is left out of the new contact table while its event remains, so this time the event
    // disappears for want of a contact.
    m_install.writeContacts({fullContact("C2", "Beta", "Bolt", "Jones")});
    ASSERT_TRUE(waitFor([&] { return view().eventGone(); }));
    // Losing the event must not close the view under the user.
    EXPECT_TRUE(view().isVisible());
    expectNothingWritten();
}

} // namespace
