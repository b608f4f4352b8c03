// The schedule window on small installations: creation, the show step with the settings file,
// the handlers of the controls, closing, and errors in each of them.

#include "support/CaseNames.h"
#include "support/HostBuilder.h"
#include "support/ModalAnswerer.h"
#include "support/ShowStep.h"

#include "host/HostSchema.h"
#include "host/SettingsKeys.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "schedule/Settings.h"
#include "schedulewindow/HostWatch.h"
#include "schedulewindow/ScheduleWindow.h"
#include "widgets/RaisedLabel.h"
#include "widgets/SortedListBox.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace {

using testsupport::waitFor;

// Runs the schedule window against installations written to disk and checks what an operator and
// the settings file would see. A test writes its tables and settings through HostBuilder, then
// calls open(), which constructs and shows the window and waits for the show step, and afterwards
// works the controls with simulated keys and clicks. Results are read from the widgets, from the
// settings file and from the recorder that collects message boxes. The parameterised fixtures
// derive from ScheduleWindow and run one sequence over a table of cases. One test exercises
// HostWatch alone, on plain files without a window.
const QString AllUsers = QStringLiteral("All users");

// Uses the same pattern that SetUp gives to DateFormats, so the result can be compared with grid
// and panel text directly. A negative offset is a past day.
QString isoDate(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// Row 0 holds the headings, so the list has RowCount() - 1 entries. Comparing it with an expected
// list therefore checks the number of rows as well.
QStringList gridColumn(const TFrmCheck& window, int col)
{
    QStringList texts;
    for (int row = 1; row < window.StringGrid1->RowCount(); ++row)
        texts << window.StringGrid1->Cells(col, row);
    return texts;
}

// Skips the heading row; a grid with nothing but headings counts as blank. On the grid as created
// this reads 11999 x 7 = 83993 cells.
bool dataCellsBlank(const TFrmCheck& window)
{
    for (int row = 1; row < window.StringGrid1->RowCount(); ++row)
        for (int col = 0; col < 7; ++col)
            if (!window.StringGrid1->Cells(col, row).isEmpty())
                return false;
    return true;
}

class ScheduleWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixed formats make the expected date and time texts independent of the machine's locale.
        // They must be in place before the window formats anything.
        DateFormats::setFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss"));
    }
    void TearDown() override
    {
        // The window goes before the formats are cleared, so it does not live on under different
        // ones. The formats are shared by the whole process and would otherwise carry over into
        // the next test.
        m_window.reset();
        DateFormats::setFormats({}, {});
    }

    // Tables and settings must be written before this call, because creation and the show step
    // read them. The reference stays valid until TearDown or another call to open(). The wait uses
    // EXPECT because a fatal gtest assertion cannot be used in a function that returns a value.
    TFrmCheck& open()
    {
        m_window = std::make_unique<TFrmCheck>();
        m_window->show();
        EXPECT_TRUE(testsupport::waitForShowStep(*m_window));
        return *m_window;
    }

    // Declared before the window and so destroyed after it, which keeps the installation there for
    // as long as the window may use it.
    HostBuilder m_install{HostBuilder::ProgramHome};
    MessageRecorder m_messages;
    std::unique_ptr<TFrmCheck> m_window;
};

// Each value differs from what the controls show by default, and the databases are out of
// alphabetical order. A setting that is read shows up in a control, and a list that is written
// back shows up as a changed order.
const QString FullSettings = QStringLiteral("[System]\nAutoPrint=TRUE\nDays=5\nAllPrev=TRUE\n"
                                            "[Databases]\nNum=2\nDatabase0=Beta\n"
                                            "Database1=Alpha\n");

TEST_F(ScheduleWindow, EmptyEventTableReadsNoSettingAndKeepsTheStoredList)
{
    m_install.writeStandardTables();
    // Replaces the events of the standard tables with none, while the table itself still exists.
    m_install.writeEvents({});
    m_install.writeSettings(FullSettings);

    TFrmCheck& w = open();
    const QStringList headings{"Database/Who", "Date",      "Time",   "Type",
                               "Company",      "Last Name", "Summary"};
    for (int col = 0; col < 7; ++col)
        EXPECT_EQ(w.StringGrid1->Cells(col, 0), headings[col]);
    // With nothing selected the grid keeps the row count it was created with.
    EXPECT_EQ(w.StringGrid1->RowCount(), 12000);
    EXPECT_TRUE(dataCellsBlank(w));
    EXPECT_TRUE(w.Panel1->text().isEmpty());
    EXPECT_EQ(w.SpinEdit1->value(), 1);
    EXPECT_FALSE(w.CBStartup->isChecked());
    EXPECT_FALSE(w.CBAll->isChecked());
    EXPECT_EQ(w.ListBox1->count(), 0);
    EXPECT_TRUE(w.AutoPrintValue.isEmpty()); // what the start-up print would test
    // This state decides what closing does: a list that was not loaded is not written, so the
    // empty list box cannot replace the two stored names.
    EXPECT_FALSE(w.databaseListLoaded());

    w.close();
    // Compares the whole text of the file, so a reordered or rewritten entry would fail as well.
    EXPECT_EQ(m_install.readSettings(), FullSettings);
    EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join(u'\n').toStdString();
}

// The records are in table order and may repeat; the expected list includes the leading "All
// users" entry.
struct UsersCase {
    QStringList records;
    QStringList listed;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const UsersCase& c, std::ostream* os)
{
    *os << (c.records.isEmpty() ? std::string("NoUsers") : c.records.join(',').toStdString());
}

class UserChoice : public ScheduleWindow, public ::testing::WithParamInterface<UsersCase> {};

TEST_P(UserChoice, ListsEachUserOnceAtItsFirstPlace)
{
    m_install.writeStandardTables();
    m_install.writeUsers(GetParam().records);
    TFrmCheck& w = open();
    EXPECT_EQ(comboTexts(w.ComboUsers), GetParam().listed);
    EXPECT_EQ(w.ComboUsers->currentIndex(), 0);
    EXPECT_FALSE(w.ComboUsers->isEditable());
}

// Duplicates are found without regard to letter case and the first spelling stays: "ABC", "DEF",
// "ABC", "abc" gives ABC and DEF, while "abc", "XY", "ABC" keeps "abc". An empty user table still
// offers "All users".
INSTANTIATE_TEST_SUITE_P(Records, UserChoice,
                         ::testing::Values(UsersCase{.records = {"ABC", "DEF", "ABC", "abc"},
                                                     .listed = {AllUsers, "ABC", "DEF"}},
                                           UsersCase{.records = {}, .listed = {AllUsers}},
                                           UsersCase{.records = {"abc", "XY", "ABC"},
                                                     .listed = {AllUsers, "abc", "XY"}}),
                         testsupport::PrintedCaseName());

// An empty settings text means that no settings file is written, not that an empty one is.
struct DatabaseListCase {
    const char* name;
    QStringList table;
    QString settings;
    QStringList listed;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const DatabaseListCase& c, std::ostream* os)
{
    *os << c.name;
}

class DatabaseList : public ScheduleWindow,
                     public ::testing::WithParamInterface<DatabaseListCase> {};

TEST_P(DatabaseList, ComesOutSortedAndIsStoredSorted)
{
    m_install.writeStandardTables();
    m_install.writeDatabases(GetParam().table);
    if (!GetParam().settings.isEmpty())
        m_install.writeSettings(GetParam().settings);
    TFrmCheck& w = open();
    EXPECT_TRUE(w.databaseListLoaded());
    EXPECT_EQ(w.ListBox1->entries(), GetParam().listed);

    w.close();
    // The file is read after close(), since closing is what stores the list.
    const QString section = QLatin1String(SettingsKeys::Databases);
    EXPECT_EQ(m_install.setting(section, SettingsKeys::Num),
              QString::number(GetParam().listed.size()));
    // Keys count from 0 up to Num - 1, so a list of three is stored under the keys for 0, 1 and 2,
    // in the sorted order of the list box.
    for (int i = 0; i < GetParam().listed.size(); ++i)
        EXPECT_EQ(m_install.setting(section, Settings::databaseKey(i)), GetParam().listed[i]);
}

// The sort ignores letter case: "alpha" comes before "Mid", which a comparison by character code
// would reverse. Without a stored list every database of the table is taken; with one, just the
// stored names are, so "Other" stays out. In the last case "Gone" is not in the table and the
// entry for 1 is missing, so Num=3 yields the single name "Beta", and closing stores Num as 1.
INSTANTIATE_TEST_SUITE_P(
    Orders, DatabaseList,
    ::testing::Values(
        DatabaseListCase{.name = "EveryDatabaseInTableOrder",
                         .table = {"Zeta", "alpha", "Mid"},
                         .settings = "",
                         .listed = {"alpha", "Mid", "Zeta"}},
        DatabaseListCase{
            .name = "StoredUnsorted",
            .table = {"Mid", "Zeta", "alpha", "Other"},
            .settings = "[Databases]\nNum=3\nDatabase0=Zeta\nDatabase1=alpha\nDatabase2=Mid\n",
            .listed = {"alpha", "Mid", "Zeta"}},
        DatabaseListCase{.name = "UnknownNameDropped",
                         .table = {"Beta", "Alpha"},
                         .settings = "[Databases]\nNum=3\nDatabase0=Gone\nDatabase2=Beta\n",
                         .listed = {"Beta"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The control and the file are expected separately because they can differ: a count can be shown
// without being stored. An empty stored text stands for a key that is absent.
struct ShowCase {
    const char* name;
    QString settings;
    int eventDay; // the one event's day offset from today
    int days;     // SpinEdit1 afterwards
    QString storedDays;
    bool startup;
    QString autoPrintValue;
    QString storedAutoPrint;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const ShowCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShowStep : public ScheduleWindow, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShowStep, AppliesTheSettingsThroughTheControls)
{
    const ShowCase& c = GetParam();
    m_install.writeStandardTables();
    // A single event decides whether the period finds anything, and with it whether a changed day
    // count is stored.
    m_install.writeEvents({dayEvent("C1", "ABC", c.eventDay)});
    if (!c.settings.isEmpty())
        m_install.writeSettings(c.settings);
    TFrmCheck& w = open();
    EXPECT_EQ(w.SpinEdit1->value(), c.days);
    // Read while the window is still open, so a write expected here has to happen by the end of
    // the show step, not at closing.
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Days), c.storedDays);
    EXPECT_EQ(w.CBStartup->isChecked(), c.startup);
    EXPECT_EQ(w.AutoPrintValue, c.autoPrintValue);
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::AutoPrint), c.storedAutoPrint);
    // Qt keeps override cursors on a stack; a null result means that each one set during the step
    // has been restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // With AutoPrint "TRUE" the start-up print follows and may speak for itself.
    if (c.autoPrintValue != "TRUE") {
        EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join(u'\n').toStdString();
    }
}

// The spin box cuts 400 down to its maximum of 365. That is a change from 1, so the handler runs,
// finds today's event and stores 365; with the event three days back it finds nothing and 400
// stays. A missing AutoPrint reads as "FALSE" without being written. The comparison with "TRUE" is
// exact, so "true" is kept as read but leaves the box unticked.
INSTANTIATE_TEST_SUITE_P(
    Settings, ShowStep,
    ::testing::Values(
        // A stored count above the range is written back as shown once events are found.
        ShowCase{.name = "DaysAboveRange",
                 .settings = "[System]\nDays=400\n",
                 .eventDay = 0,
                 .days = 365,
                 .storedDays = "365",
                 .startup = false,
                 .autoPrintValue = "FALSE",
                 .storedAutoPrint = ""},
        // The control already shows 1: no change, no handler, nothing written.
        ShowCase{.name = "DaysZero",
                 .settings = "[System]\nDays=0\n",
                 .eventDay = 0,
                 .days = 1,
                 .storedDays = "0",
                 .startup = false,
                 .autoPrintValue = "FALSE",
                 .storedAutoPrint = ""},
        // No event in the period: the count is shown but not stored.
        ShowCase{.name = "DaysWithoutEvents",
                 .settings = "[System]\nDays=400\n",
                 .eventDay = -3,
                 .days = 365,
                 .storedDays = "400",
                 .startup = false,
                 .autoPrintValue = "FALSE",
                 .storedAutoPrint = ""},
        ShowCase{.name = "NoSettingsFile",
                 .settings = "",
                 .eventDay = 0,
                 .days = 1,
                 .storedDays = "",
                 .startup = false,
                 .autoPrintValue = "FALSE",
                 .storedAutoPrint = ""},
        ShowCase{.name = "AutoPrintTrue",
                 .settings = "[System]\nAutoPrint=TRUE\n",
                 .eventDay = 0,
                 .days = 1,
                 .storedDays = "",
                 .startup = true,
                 .autoPrintValue = "TRUE",
                 .storedAutoPrint = "TRUE"},
        ShowCase{.name = "AutoPrintLowerCase",
                 .settings = "[System]\nAutoPrint=true\n",
                 .eventDay = 0,
                 .days = 1,
                 .storedDays = "",
                 .startup = false,
                 .autoPrintValue = "true",
                 .storedAutoPrint = "true"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScheduleWindow, ShowsTheSelectedEventsInTheGrid)
{
    m_install.writeStandardTables();
    TFrmCheck& w = open();
    // Without a settings file the count is 1, so the period begins and ends today; arg() replaces
    // both occurrences of %1.
    EXPECT_EQ(w.Panel1->text(),
              QStringLiteral("Displaying events from %1 thru %1").arg(isoDate(0)));
    // The heading row and two events. The assertion is fatal because the column checks below rely
    // on that size.
    ASSERT_EQ(w.StringGrid1->RowCount(), 3);
    // Later events first, as the index runs.
    EXPECT_EQ(gridColumn(w, 0), QStringList({"Beta (DEF)", "Alpha (ABC)"}));
    EXPECT_EQ(gridColumn(w, 1), QStringList({isoDate(0), isoDate(0)}));
    // Both events fall on the same day, so here the time decides the order: 10:00 stands above
    // 09:00.
    EXPECT_EQ(gridColumn(w, 2), QStringList({"10:00:00", "09:00:00"}));
    EXPECT_EQ(gridColumn(w, 4), QStringList({"Bolt", "Acme"}));
    EXPECT_EQ(gridColumn(w, 6), QStringList({"Meet Jones", "Call Smith"}));
}

// The event's day is an offset from today, and the row count includes the heading row.
struct DayChangeCase {
    const char* name;
    int eventDay;
    QString storedDays; // after the operator moves the count from 1 to 2
    int rowCount;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const DayChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class DayCount : public ScheduleWindow, public ::testing::WithParamInterface<DayChangeCase> {};

// The stored day count as the window's first paint after a mark finds it.
class StoredAtFirstPaint : public QObject {
public:
    StoredAtFirstPaint(QWidget* window, HostBuilder& install) : m_window(window), m_install(install)
    {
        // A filter on the application object sees the events of every widget, so a paint of a
        // child such as the grid is noticed as well as one of the window itself.
        qApp->installEventFilter(this);
    }
    ~StoredAtFirstPaint() override { qApp->removeEventFilter(this); }
    // Stays empty until a paint is seen, which keeps "not painted" apart from "painted while the
    // setting was empty".
    std::optional<QString> days;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Testing for an empty value first keeps the reading of the first paint and ignores later
        // ones. The widget check must come before the cast, since the filter receives events of
        // objects that are not widgets.
        if (!days && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == m_window)
            days = m_install.setting(SettingsKeys::System, SettingsKeys::Days);
        // Returning false passes the event on; returning true would swallow the paint that is
        // being observed.
        return false;
    }

private:
    QWidget* m_window;
    HostBuilder& m_install;
};

TEST_P(DayCount, IsStoredOnlyWhenEventsAreFound)
{
    m_install.writeStandardTables();
    m_install.writeEvents({dayEvent("C1", "ABC", GetParam().eventDay)});
    m_install.writeSettings("[System]\nDays=1\n");
    TFrmCheck& w = open();
    w.SpinEdit1->setFocus();
    // Installed after open() and just before the key press, so the paints of the show step are
    // over and the first reading belongs to the changed count.
    StoredAtFirstPaint probe(&w, m_install);
    QTest::keyClick(w.SpinEdit1, Qt::Key_Up);
    QCoreApplication::sendPostedEvents(); // the repaint, then the write
    EXPECT_EQ(w.SpinEdit1->value(), 2);
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Days), GetParam().storedDays);
    // The new count's frame is painted before the count is stored.
    EXPECT_EQ(probe.days, std::optional<QString>("1"));
    // The count includes today, so 2 days run from today to tomorrow, an offset of 1.
    EXPECT_EQ(w.Panel1->text(),
              QStringLiteral("Displaying events from %1 thru %2").arg(isoDate(0), isoDate(1)));
    EXPECT_EQ(w.StringGrid1->RowCount(), GetParam().rowCount);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Tomorrow's event lies outside a count of 1 and inside a count of 2, so the key press finds it:
// heading plus one row gives 2, and the count is stored. Yesterday's event lies outside both, so
// the file keeps 1.
INSTANTIATE_TEST_SUITE_P(
    Periods, DayCount,
    ::testing::Values(
        DayChangeCase{.name = "EventTomorrow", .eventDay = 1, .storedDays = "2", .rowCount = 2},
        // Nothing found: the grid keeps its row count, blank.
        DayChangeCase{
            .name = "EventYesterday", .eventDay = -1, .storedDays = "1", .rowCount = 12000}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScheduleWindow, DayCountWithoutEventsBlanksTheGrid)
{
    m_install.writeStandardTables();
    m_install.writeEvents({dayEvent("C1", "ABC", 0), dayEvent("C2", "DEF", 0)});
    TFrmCheck& w = open();
    ASSERT_EQ(w.StringGrid1->RowCount(), 3);
    // Once today's events are marked done, no count finds anything.
    m_install.writeEvents({dayEvent("C1", "ABC", 0, QTime(9, 0), "Call", "x", true)});
    QTest::qWait(150);
    QTest::keyClick(w.SpinEdit1, Qt::Key_Up);
    QCoreApplication::sendPostedEvents();
    // The row count left by the last successful selection stays at 3; it does not go back to the
    // 12000 rows of creation. Just the contents are cleared.
    EXPECT_EQ(w.StringGrid1->RowCount(), 3);
    EXPECT_TRUE(dataCellsBlank(w));
    // There was no settings file, and a selection that finds nothing stores no count, so the key
    // is still absent.
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Days), "");
}

// Changes in quick succession are stored in their order, and one made just before the window
// closes is stored too.
TEST_F(ScheduleWindow, DayCountsAreStoredInOrderUpToTheClose)
{
    m_install.writeStandardTables();
    m_install.writeEvents({dayEvent("C1", "ABC", 0)});
    m_install.writeSettings("[System]\nDays=1\n");
    TFrmCheck& w = open();
    w.SpinEdit1->setFocus();
    // The value goes 1, 2, 3, 4 and then back to 3. No posted events are delivered by the test in
    // between, so writes may still be waiting when the window closes.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(w.SpinEdit1, Qt::Key_Up);
    QTest::keyClick(w.SpinEdit1, Qt::Key_Down);
    EXPECT_EQ(w.SpinEdit1->value(), 3);
    w.close();
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Days), "3");
    // Delivers whatever is still queued: a late write of an earlier count would replace the 3 that
    // closing stored.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Days), "3");
}

// All events fall on tomorrow, each one minute before the one before it: with hour 12, index 0 is
// at 12:00 and index 59 at 11:01. Since the grid puts later events first, index i lands in grid
// row i + 1. The span must not reach back past midnight, because QTime::addSecs() wraps round.
std::vector<EventSpec> eventsAt(int count, int hour, const QString& prefix)
{
    std::vector<EventSpec> events;
    for (int i = 0; i < count; ++i)
        events.push_back(dayEvent("C1", "ABC", 1, QTime(hour, 0).addSecs(-60 * i), "Call",
                                  prefix + QString::number(i)));
    return events;
}

TEST_F(ScheduleWindow, FollowsTheHostsChangesKeepingTheCurrentRowWhereItIs)
{
    m_install.writeStandardTables();
    std::vector<EventSpec> events = eventsAt(60, 12, "e");
    m_install.writeEvents(events);
    m_install.writeSettings("[System]\nDays=3\n");
    TFrmCheck& w = open();
    // Sixty events and the heading row. Three days are needed for tomorrow's events to fall within
    // the period.
    ASSERT_EQ(w.StringGrid1->RowCount(), 61);
    const QString settings = m_install.readSettings();
    // The operator has scrolled down and stands on event e30.
    w.StringGrid1->setCurrentIndex(w.StringGrid1->model()->index(30, 4));
    w.StringGrid1->verticalScrollBar()->setValue(25);
    // The pixel offset of the row from the top of the viewport, kept to compare after the change.
    // Model rows count from 0 without the heading, so e30 is model row 30 but row 31 in Cells().
    const int onScreen = w.StringGrid1->rowViewportPosition(30);

    // The host adds three later events and removes e59; nobody touches the window.
    const std::vector<EventSpec> later = eventsAt(3, 20, "new");
    events.insert(events.end(), later.begin(), later.end());
    // The new events were appended at the end, so index 59 is still e59.
    events.erase(events.begin() + 59);
    m_install.writeEvents(events);
    // The new events are at 20:00 and just before, so they sort above the noon ones and new0 takes
    // the first row. Its arrival there shows that the watch has noticed the change and the grid is
    // filled again.
    ASSERT_TRUE(waitFor([&] { return w.StringGrid1->Cells(6, 1) == "new0"; }, 5000))
        << w.StringGrid1->Cells(6, 1).toStdString();
    // 60 events plus 3 minus 1 is 62, and the heading makes 63. The removed event was below e30
    // and the new ones are above it, so e30 moves from row 31 to row 34, which is model row 33.
    EXPECT_EQ(w.StringGrid1->RowCount(), 63);
    EXPECT_EQ(w.StringGrid1->Cells(6, 34), "e30");
    EXPECT_EQ(w.StringGrid1->currentIndex().row(), 33) << "the current event, three rows down";
    EXPECT_EQ(w.StringGrid1->currentIndex().column(), 4);
    // The row number grew by three, so the scroll position has to follow for the pixel offset to
    // stay the same.
    EXPECT_EQ(w.StringGrid1->rowViewportPosition(33), onScreen) << "at the same place on screen";
    EXPECT_EQ(m_install.readSettings(), settings) << "following the host writes no setting";

    // F5 selects again at once, without waiting for the host's change to settle.
    w.hostWatch()->stop();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    m_install.writeEvents({dayEvent("C2", "DEF", 0, QTime(8, 0), "Meeting", "only")});
    QTest::keyClick(w.StringGrid1, Qt::Key_F5);
    // Read directly after the key press, with the watch stopped and no wait in between, so the new
    // contents can come from F5 alone and must be there when its handler returns.
    EXPECT_EQ(gridColumn(w, 6), QStringList({"only"}));
    EXPECT_EQ(m_install.readSettings(), settings);
    EXPECT_TRUE(m_messages.texts().isEmpty()) << m_messages.texts().join('\n').toStdString();
}

// The memo file followed is the one the engine reads, whatever its letter case: it is watched,
// and a change of it alone is a change of the table.
TEST(HostWatch, FollowsTheMemoFileInAnyLetterCase)
{
    // The last pair also differs in the letter case of the stem, so the memo file cannot be found
    // by just changing the extension. Each pair gets a directory of its own.
    const std::pair<const char*, const char*> names[] = {
        {"EVENT.DB", "EVENT.MB"}, {"event.db", "event.mb"}, {"Event.Db", "eVENT.mB"}};
    for (const auto& [db, mb] : names) {
        SCOPED_TRACE(mb);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Opens for appending, so a second call makes the file longer instead of replacing it. The
        // lambda returns nothing, as ASSERT requires, and a failure there leaves the lambda, not
        // the test.
        const auto write = [&](const char* name, const QByteArray& bytes) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
            ASSERT_EQ(file.write(bytes), bytes.size());
        };
        write(db, QByteArray(128, '\0'));
        write(mb, QByteArray(256, '\0'));
        HostWatch watch;
        watch.setPollInterval(20);
        watch.setQuietInterval(0);
        int changes = 0;
        // Connected before follow(), so no signal can be emitted before the counter is listening.
        QObject::connect(&watch, &HostWatch::settledChange, [&] { ++changes; });
        // Just the table's path is handed over; the watch has to find the memo file by itself.
        watch.follow({dir.filePath(QString::fromLatin1(db))});
        const QString memo = QFileInfo(dir.filePath(QString::fromLatin1(mb))).absoluteFilePath();
        EXPECT_TRUE(watch.watchedPaths().contains(memo))
            << watch.watchedPaths().join(' ').toStdString();
        // Grows the memo file from 256 to 272 bytes and leaves the table file alone, so a reported
        // change can come from the memo alone.
        write(mb, QByteArray(16, 'x'));
        EXPECT_TRUE(waitFor([&] { return changes > 0; }, 5000));
        watch.stop();
    }
}

TEST_F(ScheduleWindow, AllUsersAfterAUserRemovesTheRestriction)
{
    m_install.writeStandardTables();
    TFrmCheck& w = open();
    w.activateWindow();
    w.ComboUsers->setFocus();
    // Moves the choice from "All users" at index 0 to the first user; the grid is read straight
    // afterwards, so the handler must have selected by then.
    QTest::keyClick(w.ComboUsers, Qt::Key_Down);
    ASSERT_EQ(w.ComboUsers->currentText(), "ABC");
    EXPECT_EQ(gridColumn(w, 0), QStringList({"Alpha (ABC)"}));
    QTest::keyClick(w.ComboUsers, Qt::Key_Up);
    ASSERT_EQ(w.ComboUsers->currentIndex(), 0);
    EXPECT_EQ(gridColumn(w, 0), QStringList({"Beta (DEF)", "Alpha (ABC)"}));
}

TEST_F(ScheduleWindow, CancelInAddDelKeepsTheListAndSelectsAgain)
{
    m_install.writeStandardTables();
    m_install.writeSettings("[Databases]\nNum=1\nDatabase0=Beta\n");
    TFrmCheck& w = open();
    const QString period = w.Panel1->text();
    // An empty text here would make the later comparison with the restored period meaningless.
    ASSERT_FALSE(period.isEmpty());
    // Marks the panel and the first event's cell, so that a Cancel that merely closed the dialog
    // would leave "stale" in both. The checks below pass if a new selection has overwritten them.
    w.Panel1->setText(QStringLiteral("stale"));
    w.StringGrid1->setCell(0, 1, QStringLiteral("stale"));

    // Must exist before the click: the dialog is modal, so mouseClick() returns once something has
    // closed it.
    ModalAnswerer rejecter; // rejects each dialog
    QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(rejecter.seen(), QStringList{"TFrmGetDatabase"});
    EXPECT_EQ(w.ListBox1->entries(), QStringList{"Beta"});
    EXPECT_EQ(w.Panel1->text(), period);
    EXPECT_EQ(gridColumn(w, 0), QStringList({"Beta (DEF)"}));
    EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join(u'\n').toStdString();
}

TEST_F(ScheduleWindow, AboutOpensTheAboutBoxModally)
{
    m_install.writeStandardTables();
    TFrmCheck& w = open();
    // Created before the click for the same reason as with Add/Del: the call blocks while the box
    // is open.
    ModalAnswerer rejecter; // rejects each dialog
    QTest::mouseClick(w.btAbout, Qt::LeftButton);
    EXPECT_EQ(rejecter.seen(), QStringList{"TfrmAbout"});
    EXPECT_TRUE(w.isVisible());
}

TEST_F(ScheduleWindow, PreviousDatesModeCannotBeTurnedOff)
{
    m_install.writeStandardTables();
    // One event lies thirty days back, outside any period that starts today, so its appearance
    // shows that the mode is in force.
    m_install.writeEvents({dayEvent("C1", "ABC", -30), dayEvent("C2", "DEF", 0)});
    m_install.writeSettings("[System]\nAllPrev=TRUE\n");
    TFrmCheck& w = open();
    EXPECT_TRUE(w.CBAll->isChecked());
    // The box is ticked from the settings but stays hidden, so the operator has no direct way to
    // untick it.
    EXPECT_FALSE(w.CBAll->isVisible());
    EXPECT_EQ(w.Panel1->text(), "Displaying all not done events thru " + isoDate(0));
    EXPECT_EQ(gridColumn(w, 1), QStringList({isoDate(0), isoDate(-30)}));

    // Every control the operator can reach leaves the mode on.
    QTest::keyClick(w.SpinEdit1, Qt::Key_Up);
    w.ComboUsers->setFocus();
    QTest::keyClick(w.ComboUsers, Qt::Key_Down);
    // Returns to "All users", so both directions of the choice have run a selection with the mode
    // on.
    QTest::keyClick(w.ComboUsers, Qt::Key_Up);
    QTest::mouseClick(w.CBStartup, Qt::LeftButton);
    {
        ModalAnswerer rejecter; // rejects each dialog
        QTest::mouseClick(w.BitBtn1, Qt::LeftButton);
    }
    EXPECT_TRUE(w.CBAll->isChecked());
    EXPECT_TRUE(w.Panel1->text().startsWith("Displaying all not done events thru "));
    // Reads the file as well, since a handler could leave the box ticked and still write another
    // value.
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::AllPrev), "TRUE");
}

// The stored text is one that does not tick the box, so the first click ticks it.
struct StartupBoxCase {
    const char* name;
    QString stored;
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const StartupBoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrintOnStartup : public ScheduleWindow,
                       public ::testing::WithParamInterface<StartupBoxCase> {};

TEST_P(PrintOnStartup, TickingWritesTheSettingButKeepsTheValueRead)
{
    m_install.writeStandardTables();
    m_install.writeSettings("[System]\nAutoPrint=" + GetParam().stored + "\n");
    TFrmCheck& w = open();
    ASSERT_FALSE(w.CBStartup->isChecked());
    QTest::mouseClick(w.CBStartup, Qt::LeftButton);
    EXPECT_TRUE(w.CBStartup->isChecked());
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::AutoPrint), "TRUE");
    // The value read during the show step and the file now differ on purpose: ticking affects the
    // file, while AutoPrintValue keeps what was stored when the window opened, even a text such as
    // "yes".
    EXPECT_EQ(w.AutoPrintValue, GetParam().stored);
    QTest::mouseClick(w.CBStartup, Qt::LeftButton);
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::AutoPrint), "FALSE");
    EXPECT_EQ(w.AutoPrintValue, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Stored, PrintOnStartup,
                         ::testing::Values(StartupBoxCase{.name = "False", .stored = "FALSE"},
                                           StartupBoxCase{.name = "Other", .stored = "yes"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScheduleWindow, ATableRemovedWhileOpenGivesTheErrorBox)
{
    m_install.writeStandardTables();
    m_install.writeSettings("[System]\nDays=1\n");
    TFrmCheck& w = open();
    ASSERT_TRUE(m_messages.shown().isEmpty());
    // The table goes after a successful opening, so the failure comes from the handler's own
    // selection and not from creation.
    ASSERT_TRUE(QFile::remove(m_install.tablePath(host::events::Table)));
    QTest::keyClick(w.SpinEdit1, Qt::Key_Up);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(m_messages.shown().size(), 1);
    EXPECT_EQ(m_messages.shown()[0].type, MsgDlgType::mtError);
    EXPECT_TRUE(m_messages.shown()[0].text.contains(host::events::Table))
        << m_messages.shown()[0].text.toStdString();
    // The error path has to restore the cursor too, or the window would be left with the waiting
    // one.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // The control already shows 2, but a selection that failed stores nothing, so the file keeps
    // the old count.
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::Days), "1");
    EXPECT_TRUE(w.isVisible());

    // The window goes on: the next handler runs and fails on its own.
    QTest::mouseClick(w.CBStartup, Qt::LeftButton);
    EXPECT_EQ(m_install.setting(SettingsKeys::System, SettingsKeys::AutoPrint), "TRUE");
    w.ComboUsers->setFocus();
    QTest::keyClick(w.ComboUsers, Qt::Key_Down);
    // Ticking the box above wrote its setting without adding a message; changing the user selects
    // from the missing table again and adds the second.
    EXPECT_EQ(m_messages.shown().size(), 2);
}

// An empty list of users means a choice without entries, where even "All users" is missing.
struct CreationFailure {
    const char* name;
    const char* removed; // file of the installation that is missing, from its directory
    QStringList users;   // the user choice afterwards
};

// Test names and messages name the case instead of dumping its bytes.
void PrintTo(const CreationFailure& c, std::ostream* os)
{
    *os << c.name;
}

class CreationError : public ScheduleWindow,
                      public ::testing::WithParamInterface<CreationFailure> {};

TEST_P(CreationError, IsShownAndTheWindowOpensWithoutEvents)
{
    m_install.writeStandardTables();
    m_install.writeSettings(FullSettings);
    // Removed before open(), so the window meets the gap while it is being created.
    ASSERT_TRUE(QFile::remove(m_install.dir() + u'/' + QLatin1String(GetParam().removed)));
    TFrmCheck& w = open();
    // Exactly one box: after a failure in creation the show step must not report the same trouble
    // again.
    ASSERT_EQ(m_messages.shown().size(), 1) << m_messages.texts().join(u'\n').toStdString();
    EXPECT_EQ(m_messages.shown()[0].type, MsgDlgType::mtError);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Vantrel Professional");
    EXPECT_EQ(comboTexts(w.ComboUsers), GetParam().users);
    EXPECT_TRUE(w.Panel1->text().isEmpty());
    EXPECT_EQ(w.ListBox1->count(), 0);
    EXPECT_TRUE(dataCellsBlank(w));

    w.close();
    // The stored list survives even though the list box is empty, and closing adds no further
    // message.
    EXPECT_EQ(m_install.readSettings(), FullSettings);
    EXPECT_EQ(m_messages.shown().size(), 1);
}

// The cases show how far creation gets. Without the alias file or the user table the choice stays
// empty; without the contact or event table it is already filled, so the users are read before the
// failure on those tables.
INSTANTIATE_TEST_SUITE_P(
    Missing, CreationError,
    ::testing::Values(CreationFailure{.name = "Alias", .removed = "DBENGINE.INI", .users = {}},
                      CreationFailure{.name = "Users", .removed = "data/USERDB.DB", .users = {}},
                      CreationFailure{.name = "Contacts",
                                      .removed = "data/CONTACT.DB",
                                      .users = {AllUsers, "ABC", "DEF"}},
                      CreationFailure{.name = "Events",
                                      .removed = "data/EVENT.DB",
                                      .users = {AllUsers, "ABC", "DEF"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScheduleWindow, ListNotReadBecauseOfAnErrorIsNotStored)
{
    // DATABASE.DB fails in the creation step; the show step then fails reading the list.
    m_install.writeStandardTables();
    m_install.writeSettings(FullSettings);
    ASSERT_TRUE(QFile::remove(m_install.tablePath(host::databases::Table)));
    TFrmCheck& w = open();
    // One message from each step, unlike the failures above, where the show step stays silent.
    EXPECT_EQ(m_messages.shown().size(), 2) << m_messages.texts().join(u'\n').toStdString();
    EXPECT_FALSE(w.databaseListLoaded());
    EXPECT_EQ(w.ListBox1->count(), 0);
    w.close();
    // An empty list written at closing would have made this 0. The two names also keep their
    // unsorted order, Beta before Alpha, which a stored list would not.
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, SettingsKeys::Num), "2");
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, Settings::databaseKey(0)), "Beta");
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, Settings::databaseKey(1)), "Alpha");
}

TEST_F(ScheduleWindow, CloseButtonClosesAndStoresTheList)
{
    m_install.writeStandardTables();
    TFrmCheck& w = open();
    // The button takes the same path as close(): the window is hidden and the list is stored
    // before the click returns.
    QTest::mouseClick(w.BtnClose, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    // No settings file existed, so the list holds both databases of the standard tables, and
    // closing creates the entries in sorted order.
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, SettingsKeys::Num), "2");
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, Settings::databaseKey(0)), "Alpha");
    EXPECT_EQ(m_install.setting(SettingsKeys::Databases, Settings::databaseKey(1)), "Beta");
}

} // namespace
