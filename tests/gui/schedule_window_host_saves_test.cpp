// The schedule window while the host saves its tables: a save with a pause inside it, saves one
// after another while the operator scrolls or prints, and F5 after a start whose show step did
// not finish. Nobody at the keyboard sees a box, a blank grid or an empty cell, and a print that
// fails leaves no file.

#include "support/HostBuilder.h"
#include "support/HostWriter.h"
#include "support/ShowStep.h"

#include "host/HostSchema.h"
#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "printdevice/QtPrinterAccess.h"
#include "schedule/RefreshPace.h"
#include "schedulewindow/HostWatch.h"
#include "schedulewindow/ScheduleWindow.h"
#include "schedulewindow/ScheduleWindowPrinting.h"
#include "widgets/SortedListBox.h"
#include "widgets/StringGrid.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Before the application and its print support start: no print queue, whatever is installed.
const bool NoPrintServer = [] {
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    return true;
}();

const QString Settings = QStringLiteral("[System]\nDays=3\n[Databases]\nNum=2\n"
                                        "Database0=Alpha\nDatabase1=Beta\n");

// `count` events of tomorrow, a minute apart, alternating between the two standard contacts.
std::vector<EventSpec> manyEvents(int count, const QString& prefix)
{
    std::vector<EventSpec> events;
    for (int i = 0; i < count; ++i)
        events.push_back(dayEvent(i % 2 ? QStringLiteral("C2") : QStringLiteral("C1"),
                                  QStringLiteral("ABC"), 1, QTime(23, 0).addSecs(-20 * i),
                                  QStringLiteral("Call"), prefix + QString::number(i)));
    return events;
}

std::vector<std::uint8_t> fileBytes(const QString& path)
{
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of an EVENT.DB holding `events`, as the host would save it.
std::vector<std::uint8_t> eventTableBytes(const std::vector<EventSpec>& events)
{
    HostBuilder other;
    other.writeEvents(events);
    return fileBytes(other.tablePath(host::events::Table));
}

// The texts the grid draws for a model row (0 is the first event).
QStringList drawnRow(const TFrmCheck& window, int row)
{
    QStringList texts;
    const QAbstractItemModel* model = window.StringGrid1->model();
    for (int col = 0; col < 7; ++col)
        texts << model->data(model->index(row, col)).toString();
    return texts;
}

// The model rows that are on the screen now.
std::vector<int> rowsOnScreen(const TFrmCheck& window)
{
    const StringGrid* grid = window.StringGrid1;
    const int first = grid->rowAt(0);
    int last = grid->rowAt(grid->viewport()->height() - 1);
    if (last < 0)
        last = grid->model()->rowCount() - 1;
    std::vector<int> rows;
    for (int row = std::max(first, 0); row <= last; ++row)
        rows.push_back(row);
    return rows;
}

class HostSaves : public ::testing::Test {
protected:
    void SetUp() override
    {
        DateFormats::setFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss"));
        m_install.writeStandardTables();
    }
    void TearDown() override
    {
        m_printing.reset();
        m_window.reset();
        DateFormats::setFormats({}, {});
    }

    TFrmCheck& open()
    {
        m_install.writeSettings(Settings);
        m_window = std::make_unique<TFrmCheck>();
        m_window->show();
        EXPECT_TRUE(testsupport::waitForShowStep(*m_window));
        return *m_window;
    }

    std::filesystem::path eventsPath() const
    {
        return QFile::encodeName(m_install.tablePath(host::events::Table)).toStdString();
    }

    HostBuilder m_install{HostBuilder::ProgramHome};
    MessageRecorder m_messages;
    std::unique_ptr<TFrmCheck> m_window;
    std::unique_ptr<FrmCheckPrinting> m_printing;
};

struct PauseCase {
    const char* name;
    std::chrono::milliseconds pause;
    // The pause outlasts the quiet interval that a reading waits for: the window meets the
    // half-written file (a shorter one it waits out without meeting it).
    bool met;
    // The pause outlasts the settle bound after the latest first failure (the longest quiet a
    // reading may have learned, 1.25 x 10 s): the status line says the host is saving.
    bool noted;
};

void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << c.name;
}

class PauseInsideASave : public HostSaves, public ::testing::WithParamInterface<PauseCase> {};

// The host cuts EVENT.DB to nothing, writes half of it, pauses and writes the rest. A pause within
// the quiet interval is waited out; a longer one the window meets in the half-written file. Either
// way it keeps the grid, says nothing in a box and shows the new state once the save is done.
// Only a pause past the settle bound is said in the status line.
TEST_P(PauseInsideASave, KeepsTheGridAndRaisesNoBox)
{
    m_install.writeEvents(manyEvents(200, QStringLiteral("old")));
    TFrmCheck& w = open();
    ASSERT_EQ(w.StringGrid1->RowCount(), 201);
    const std::vector<std::uint8_t> saved = eventTableBytes(manyEvents(230, QStringLiteral("new")));

    std::atomic<bool> saving{true};
    std::thread host([&] {
        hostwriter::saveFile(eventsPath(), saved, {.pause = GetParam().pause});
        saving = false;
    });
    bool sawBlank = false, sawBusy = false, untold = false;
    QString blankAt, noted;
    const QString caption = w.caption();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000 && (saving || w.StringGrid1->RowCount() != 231)) {
        QTest::qWait(10);
        sawBusy = sawBusy || w.hostBusy();
        untold = untold || (w.hostBusy() && w.Panel1->toolTip().isEmpty());
        if (noted.isEmpty() && w.Panel1->text() != caption)
            noted = w.Panel1->text();
        const QStringList first = drawnRow(w, 0);
        if (!sawBlank && (first[6].isEmpty() || first[3].isEmpty())) {
            sawBlank = true;
            blankAt = first.join('|');
        }
    }
    host.join();
    EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join('\n').toStdString();
    EXPECT_FALSE(sawBlank) << blankAt.toStdString();
    EXPECT_FALSE(untold) << "the status line's tooltip says why the rows are not new";
    if (GetParam().met)
        EXPECT_TRUE(sawBusy) << "the window met the half-written file and waited for the host";
    else
        EXPECT_FALSE(sawBusy) << "the quiet interval covers the pause: no reading meets it";
    if (GetParam().noted) {
        EXPECT_TRUE(noted.startsWith(caption + " (as of ")) << noted.toStdString();
        EXPECT_TRUE(noted.endsWith("; the host is saving)")) << noted.toStdString();
        EXPECT_LE(w.Panel1->fontMetrics().horizontalAdvance(noted),
                  w.Panel1->contentsRect().width())
            << "the whole note is on the line";
    } else {
        EXPECT_TRUE(noted.isEmpty()) << noted.toStdString();
    }
    EXPECT_EQ(w.StringGrid1->RowCount(), 231);
    EXPECT_EQ(w.StringGrid1->Cells(6, 1), "new0");
    EXPECT_FALSE(w.hostBusy());
    EXPECT_TRUE(w.Panel1->toolTip().isEmpty()) << w.Panel1->toolTip().toStdString();
    EXPECT_EQ(w.Panel1->text(), w.caption());
}

INSTANTIATE_TEST_SUITE_P(Pauses, PauseInsideASave,
                         ::testing::Values(PauseCase{"OneSecond", 1000ms, false, false},
                                           PauseCase{"EightTenths", 800ms, false, false},
                                           PauseCase{"PastTheSettleBound", 20000ms, true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// While the host saves EVENT.DB again and again the operator scrolls through rows whose texts
// were never read: each cell drawn holds its text or the mark of a text being read again, never
// nothing, and no box comes up. Once the host stops, the rows are those of its last save.
TEST_F(HostSaves, ScrollingWhileTheHostKeepsSavingDrawsNoEmptyCell)
{
    m_install.writeEvents(manyEvents(1500, QStringLiteral("a")));
    TFrmCheck& w = open();
    ASSERT_EQ(w.StringGrid1->RowCount(), 1501);
    std::vector<std::vector<std::uint8_t>> contents{
        eventTableBytes(manyEvents(1500, QStringLiteral("b"))),
        eventTableBytes(manyEvents(1500, QStringLiteral("c")))};
    hostwriter::RepeatedSaves host(eventsPath(), contents, {.pause = 30ms}, 60ms);

    QScrollBar* scroll = w.StringGrid1->verticalScrollBar();
    int drawn = 0, pending = 0;
    bool told = false;
    QStringList empty;
    for (int step = 0; step < 40 && scroll->value() < scroll->maximum(); ++step) {
        scroll->setValue(scroll->value() + 37);
        QTest::qWait(50);
        for (const int row : rowsOnScreen(w)) {
            const QStringList texts = drawnRow(w, row);
            for (int col = 0; col < 7; ++col) {
                ++drawn;
                if (texts[col] == TFrmCheck::PendingCellText)
                    ++pending;
                else if (texts[col].isEmpty())
                    empty << QStringLiteral("row %1 column %2").arg(row).arg(col);
            }
        }
        told = told || !w.Panel1->toolTip().isEmpty();
    }
    host.stop();
    ASSERT_GT(host.saves(), 5) << "the host saved all along";
    EXPECT_GT(pending, 0) << "rows whose texts were not read before the host's saves";
    EXPECT_TRUE(told) << "the status line's tooltip says why texts are marked";
    EXPECT_TRUE(empty.isEmpty()) << empty.mid(0, 10).join(", ").toStdString();
    EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join('\n').toStdString();

    // The last save is shown on every row on the screen.
    const QString last = host.saves() % 2 ? QStringLiteral("b") : QStringLiteral("c");
    const auto settled = [&] {
        for (const int row : rowsOnScreen(w))
            if (drawnRow(w, row)[6] != last + QString::number(row))
                return false;
        return true;
    };
    QElapsedTimer timer;
    timer.start();
    while (!settled() && timer.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_TRUE(settled()) << drawnRow(w, rowsOnScreen(w).front()).join('|').toStdString();
    EXPECT_TRUE(m_messages.shown().isEmpty());
    EXPECT_TRUE(w.Panel1->toolTip().isEmpty()) << "the new rows need no note";
}

struct PrintCase {
    const char* name;
    bool hostSaving;  // the host saves EVENT.DB over and over from the print dialog's OK on
    bool earlierFile; // a file of that name is there before the print
};

void PrintTo(const PrintCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrintToFile : public HostSaves, public ::testing::WithParamInterface<PrintCase> {};

// The window's Print to a file chosen in the print dialog: the file is there, whole, when the
// print succeeded; when it failed (the host kept saving) there is no file of the print at all,
// and a file that was there before is left as it was.
TEST_P(PrintToFile, LeavesTheWholeFileOrNone)
{
    const PrintCase& c = GetParam();
    m_install.writeEvents(manyEvents(40, QStringLiteral("p")));
    TFrmCheck& w = open();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString target = out.filePath(QStringLiteral("schedule.pdf"));
    const QByteArray before("an earlier file");
    if (c.earlierFile) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    std::unique_ptr<hostwriter::RepeatedSaves> host;
    const std::vector<std::uint8_t> again = fileBytes(m_install.tablePath(host::events::Table));
    auto printers = std::make_unique<QtPrinterAccess>(&w, [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target);
        if (c.hostSaving) {
            host = std::make_unique<hostwriter::RepeatedSaves>(
                eventsPath(), std::vector<std::vector<std::uint8_t>>{again},
                hostwriter::Save{.pause = 40ms}, 20ms);
            while (host->saves() == 0)
                std::this_thread::sleep_for(5ms);
        }
        return true;
    });
    m_printing = std::make_unique<FrmCheckPrinting>(w, std::move(printers));

    std::optional<std::string> failure;
    try {
        m_printing->BtnPrintClick();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (host)
        host->stop();

    const QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    if (c.hostSaving) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find("keeps changing"), std::string::npos) << *failure;
        EXPECT_EQ(left, c.earlierFile ? QStringList{"schedule.pdf"} : QStringList{});
        if (c.earlierFile) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before);
        }
    } else {
        ASSERT_FALSE(failure.has_value()) << *failure;
        EXPECT_EQ(left, QStringList{"schedule.pdf"});
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        EXPECT_TRUE(pdf.startsWith("%PDF"));
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
        EXPECT_EQ(file.permissions() & QFile::ReadOwner, QFile::ReadOwner);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrintToFile,
                         ::testing::Values(PrintCase{"Quiet", false, false},
                                           PrintCase{"QuietOverAnEarlier", false, true},
                                           PrintCase{"HostSaving", true, false},
                                           PrintCase{"HostSavingOverAnEarlier", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A start on an empty EVENT.DB stops the show step before the settings. Once the host has
// written events, F5 runs the whole step: the stored choices are applied, and the host is
// followed from then on.
TEST_F(HostSaves, F5AfterAnUnfinishedShowStepRunsItWhole)
{
    m_install.writeEvents({});
    m_install.writeSettings(QStringLiteral("[System]\nDays=5\n[Databases]\nNum=1\n"
                                           "Database0=Alpha\n"));
    m_window = std::make_unique<TFrmCheck>();
    m_window->show();
    testsupport::waitForShowStep(*m_window);
    TFrmCheck& w = *m_window;
    ASSERT_EQ(w.SpinEdit1->value(), 1);
    ASSERT_FALSE(w.databaseListLoaded());

    m_install.writeEvents({dayEvent("C1", "ABC", 4, QTime(9, 0), "Call", "in four days"),
                           dayEvent("C2", "DEF", 0, QTime(8, 0), "Call", "not in Alpha")});
    w.refreshFromHost();
    EXPECT_EQ(w.SpinEdit1->value(), 5) << "the stored day count";
    EXPECT_TRUE(w.databaseListLoaded());
    EXPECT_EQ(w.ListBox1->entries(), QStringList{"Alpha"});
    EXPECT_EQ(w.StringGrid1->Cells(6, 1), "in four days");
    EXPECT_EQ(w.StringGrid1->RowCount(), 2);

    // From now on the window follows the host on its own.
    w.hostWatch()->setPollInterval(20);
    w.hostWatch()->setQuietInterval(0);
    m_install.writeEvents({dayEvent("C1", "ABC", 3, QTime(9, 0), "Call", "in three days"),
                           dayEvent("C1", "ABC", 4, QTime(9, 0), "Call", "in four days")});
    QElapsedTimer timer;
    timer.start();
    while (w.StringGrid1->Cells(6, 1) != "in four days" || w.StringGrid1->RowCount() != 3) {
        if (timer.elapsed() > 15000)
            break;
        QTest::qWait(20);
    }
    EXPECT_EQ(w.StringGrid1->RowCount(), 3);
    EXPECT_EQ(w.StringGrid1->Cells(6, 2), "in three days");
    EXPECT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join('\n').toStdString();
}

} // namespace
