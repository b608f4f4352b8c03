// The schedule window on a sample installation, grabbed to PNG (kept in artifacts/): the title,
// the status line and the first grid rows are drawn where the layout puts them.

#include "support/HostBuilder.h"
#include "support/Pictures.h"
#include "support/ShowStep.h"

#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "platform/System.h"
#include "schedulewindow/ScheduleWindow.h"
#include "startup/Installation.h"
#include "widgets/RaisedLabel.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pictures::inkIn;
using pictures::pixelsOf;

// Shows the window, waits for its first selection and saves its picture.
QImage showAndGrab(TFrmCheck& window, const QString& name)
{
    window.show();
    // The checks here are EXPECT because gtest's ASSERT macros return without a value, which does
    // not compile in a function that returns a QImage. After a failure the grab still goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(testsupport::waitForShowStep(window));
    const QImage shot = window.grab().toImage();
    // QImage::save does not create directories, and mkpath also succeeds when the directory is
    // already there.
    QDir().mkpath(QStringLiteral(VANTREL_ARTIFACTS_DIR));
    const QString file = QStringLiteral(VANTREL_ARTIFACTS_DIR "/") + name;
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    return shot;
}

// Where grid row `row` (1 = the first below the headings) lies in the window, text area only.
QRect rowArea(const TFrmCheck& window, int row)
{
    // The headings belong to the header view, not the model, so grid row 1 is model row 0.
    const QModelIndex first = window.StringGrid1->model()->index(row - 1, 1);
    QRect cell = window.StringGrid1->visualRect(first);
    // visualRect answers in viewport coordinates, while the grabbed picture starts at the window's
    // corner. Only the position moves; the size stays.
    cell.moveTopLeft(window.StringGrid1->viewport()->mapTo(&window, cell.topLeft()));
    // The inset keeps the lines at the cell's edges out of the ink count: a cell 17 pixels high
    // leaves a strip of 13. The width is fixed, whatever the column's width.
    return QRect(cell.left() + 2, cell.top() + 2, 300, cell.height() - 4);
}

// The title, the status line and the headings drawn in their places.
void expectFixedParts(const TFrmCheck& window, const QImage& shot)
{
    // The picture is in device pixels and the layout in logical ones, so the fixed rectangles fit
    // only at a scale factor of 1. A failure here leaves this function alone; the calling test
    // continues.
    ASSERT_EQ(shot.size(), QSize(624, 450));
    const QColor face = window.palette().color(QPalette::Window);
    EXPECT_EQ(window.lblTitle->geometry(), QRect(6, 4, 255, 27));
    EXPECT_GT(inkIn(shot, QRect(6, 4, 255, 27), face), 200);
    // The title ends at x = 260 (6 + 255 - 1), so this strip to its right must be bare form: a
    // title drawn too wide would leave ink in it.
    EXPECT_EQ(inkIn(shot, QRect(262, 4, 250, 27), face), 0);
    EXPECT_EQ(window.Panel1->geometry(), QRect(8, 332, 609, 29));
    EXPECT_TRUE(window.Panel1->text().startsWith("Displaying events from "));
    // The panel's rectangle drawn in by 2 pixels on each side (8 + 2 = 10, 609 - 4 = 605), so that
    // its frame does not count as text.
    EXPECT_GT(inkIn(shot, QRect(10, 334, 605, 25), face), 100);
    const QRect firstRow = rowArea(window, 1);
    // 17 is the heading height checked below. The accepted tops run from 53 to 59, and 2 of those
    // pixels are rowArea's own inset.
    EXPECT_GE(firstRow.top(), 36 + 17);
    EXPECT_LE(firstRow.top(), 36 + 17 + 6);
    EXPECT_EQ(window.StringGrid1->horizontalHeader()->height(), 17);
    EXPECT_GT(inkIn(shot, QRect(8, 38, 500, 14), window.palette().color(QPalette::Button)), 50);

    // The grid lines: one colour, not the cells' white, down a column boundary and along a row
    // boundary across the first three rows.
    const StringGrid& grid = *window.StringGrid1;
    const QPoint origin = grid.viewport()->mapTo(&window, QPoint(0, 0));
    // The line is drawn in the last pixel of a column, so the boundary is one left of where column
    // 3 begins.
    const int x = origin.x() + grid.columnViewportPosition(3) - 1;
    const int top = origin.y() + grid.rowViewportPosition(0);
    // Three rows less the final pixel, which belongs to the row boundary: 50 pixels when rows are
    // 17 high.
    const QRect down(x, top, 1, 3 * grid.rowHeight(0) - 1);
    // The colour is sampled, not prescribed: the checks ask only that it is not white and stays
    // the same along both lines.
    const QColor line = shot.pixelColor(down.topLeft());
    EXPECT_NE(line.rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(pixelsOf(shot, down, line), down.height());
    const QRect along(origin.x() + grid.columnViewportPosition(2),
                      origin.y() + grid.rowViewportPosition(1) - 1, grid.columnWidth(2) - 1, 1);
    EXPECT_EQ(pixelsOf(shot, along, line), along.width());
}

TEST(ScheduleWindowScreenshot, TitleStatusLineAndFirstRowsWhereTheLayoutSays)
{
    HostBuilder install{HostBuilder::ProgramHome};
    DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
    install.writeContacts({fullContact("C1", "Sales", "Acme Tools", "Smith"),
                           fullContact("C2", "Sales", "Bolt & Nut", "Jones"),
                           fullContact("C3", "Service", "Crane Co", "Miller"),
                           fullContact("C4", "Archive", "Old Firm", "Brown")});
    std::vector<EventSpec> events;
    const char* types[] = {"Call", "Meeting", "To-do", "Letter"};
    // The contacts repeat every four events, so events 3 and 7 fall to C4 in Archive, which the
    // settings below do not select. The other six belong to Sales and Service.
    for (int i = 0; i < 8; ++i)
        events.push_back(dayEvent(QStringLiteral("C%1").arg(i % 4 + 1), i % 3 ? "ABC" : "DEF",
                                  i % 3, QTime(8 + i, 30), types[i % 4],
                                  QStringLiteral("Follow-up %1").arg(i)));
    install.writeEvents(events);
    install.writeDatabases({"Archive", "Sales", "Service"});
    install.writeUsers({"ABC", "DEF"});
    install.writeSettings("[System]\nDays=3\n[Databases]\nNum=2\nDatabase0=Service\n"
                          "Database1=Sales\n");

    // Declared before the window, so that it is in place while the window is built and outlives
    // it.
    MessageRecorder messages;
    TFrmCheck window;
    const QImage shot = showAndGrab(window, QStringLiteral("schedule_window.png"));
    ASSERT_TRUE(messages.shown().isEmpty()) << messages.texts().join('\n').toStdString();
    ASSERT_EQ(window.StringGrid1->RowCount(), 7); // the six events of Sales and Service
    expectFixedParts(window, shot);
    // The filled rows, and nothing after them.
    for (int row = 1; row <= 6; ++row)
        EXPECT_GT(inkIn(shot, rowArea(window, row), Qt::white), 30) << "row " << row;
    // Two rows below row 6, where a row 8 would lie, the grid must be blank.
    EXPECT_EQ(inkIn(shot, rowArea(window, 6).translated(0, 2 * 17), Qt::white), 0);
    DateFormats::setFormats({}, {});
}

TEST(ScheduleWindowScreenshot, OnTheSampleInstallation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess sampleHost;
    sampleHost.start(QStringLiteral(VANTREL_SAMPLE_HOST), {dir.path()});
    ASSERT_TRUE(sampleHost.waitForFinished(60'000));
    ASSERT_EQ(sampleHost.exitCode(), 0) << sampleHost.readAllStandardError().toStdString();
    const testsupport::ScopedEnv home("VANTREL_HOME", dir.path().toStdString());
    // The session is shared by the whole process, so it is emptied before this installation is
    // loaded, and again at the end for the tests that follow.
    Session().reset();
    Installation::prepareSession(Session(), SystemServices::programDir());
    QFile settings(SystemServices::settingsPath());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[System]\nDays=7\n");
    settings.close();

    MessageRecorder messages;
    {
        // The inner block destroys the window before the session it was built on is reset.
        TFrmCheck window;
        const QImage shot = showAndGrab(window, QStringLiteral("schedule_window_sample.png"));
        ASSERT_TRUE(messages.shown().isEmpty()) << messages.texts().join('\n').toStdString();
        // The heading row and three events: the grid line checks and the loop below both need
        // three filled rows.
        ASSERT_GE(window.StringGrid1->RowCount(), 4);
        expectFixedParts(window, shot);
        for (int row = 1; row <= 3; ++row)
            EXPECT_GT(inkIn(shot, rowArea(window, row), Qt::white), 30) << "row " << row;
    }
    Session().reset();
}

} // namespace
