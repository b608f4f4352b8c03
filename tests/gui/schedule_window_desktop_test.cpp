// The schedule window on the user's desktop: a dark palette leaves every text readable (only the
// colours that the layout fixes stay), and a cell's whole text is its tooltip.

#include "support/HostBuilder.h"
#include "support/ShowStep.h"

#include "platform/DateFormats.h"
#include "platform/Dialogs.h"
#include "schedulewindow/ScheduleWindow.h"
#include "widgets/RaisedLabel.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The contrast ratio of two colours as the accessibility guidelines define it (1 to 21).
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    return dark;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        DateFormats::setFormats(QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss"));
        m_install.writeStandardTables();
        m_install.writeSettings(QStringLiteral("[System]\nDays=3\n[Databases]\nNum=2\n"
                                               "Database0=Alpha\nDatabase1=Beta\n"));
    }
    void TearDown() override
    {
        m_window.reset();
        QApplication::setPalette(m_palette);
        DateFormats::setFormats({}, {});
    }
    TFrmCheck& open()
    {
        m_window = std::make_unique<TFrmCheck>();
        m_window->show();
        EXPECT_TRUE(testsupport::waitForShowStep(*m_window));
        return *m_window;
    }

    HostBuilder m_install{HostBuilder::ProgramHome};
    MessageRecorder m_messages;
    QPalette m_palette = QApplication::palette();
    std::unique_ptr<TFrmCheck> m_window;
};

// Each text of the window against what it is drawn on, in the desktop's dark palette.
TEST_F(Desktop, ADarkPaletteLeavesEveryTextReadable)
{
    QApplication::setPalette(darkPalette());
    TFrmCheck& w = open();
    struct Text {
        const char* name;
        QWidget* widget;
    };
    const Text texts[] = {{"Databases Include:", w.Label3},
                          {"Who:", w.Label4},
                          {"How many days", w.Label1},
                          {"Print on startup?", w.CBStartup},
                          {"About", w.btAbout},
                          {"Print", w.BtnPrint},
                          {"Close", w.BtnClose},
                          {"status line", w.Panel1}};
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        const QPalette& p = t.widget->palette();
        const bool button = qobject_cast<QPushButton*>(t.widget) != nullptr;
        const QColor ink = p.color(button ? QPalette::ButtonText : t.widget->foregroundRole());
        const QColor ground = p.color(button ? QPalette::Button : QPalette::Window);
        EXPECT_GE(contrast(ink, ground), 4.5)
            << ink.name().toStdString() << " on " << ground.name().toStdString();
    }
    // The colours that the layout fixes stay: the navy title, the grid's black on white.
    EXPECT_EQ(w.lblTitle->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    const QPalette grid = w.StringGrid1->palette();
    EXPECT_EQ(grid.color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(grid.color(QPalette::Text), QColor(Qt::black));
    // The grid's fixed column takes the face of a button, and its text goes with that face.
    const QModelIndex fixed = w.StringGrid1->model()->index(0, 0);
    const QColor face = fixed.data(Qt::BackgroundRole).value<QBrush>().color();
    const QColor ink = fixed.data(Qt::ForegroundRole).value<QBrush>().color();
    EXPECT_GE(contrast(ink, face), 4.5)
        << ink.name().toStdString() << " on " << face.name().toStdString();
}

// The tooltip of a cell is its whole text, however narrow its column; a blank cell has none.
TEST_F(Desktop, EachCellsWholeTextIsItsTooltip)
{
    const QString summary = QStringLiteral("Call back about the renewal of the service contract "
                                           "before the end of the month");
    m_install.writeEvents({dayEvent(QStringLiteral("C1"), QStringLiteral("ABC"), 1, QTime(9, 0),
                                    QStringLiteral("Call"), summary)});
    TFrmCheck& w = open();
    ASSERT_EQ(w.StringGrid1->Cells(6, 1), summary);
    const QAbstractItemModel* model = w.StringGrid1->model();
    for (int col = 0; col < 7; ++col) {
        SCOPED_TRACE(col);
        const QModelIndex cell = model->index(0, col);
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), cell.data().toString());
    }
    EXPECT_FALSE(model->index(1, 6).data(Qt::ToolTipRole).isValid()) << "the blank second row";

    // What the grid shows when the pointer rests on the summary.
    const QRect rect = w.StringGrid1->visualRect(model->index(0, 6));
    ASSERT_GT(w.StringGrid1->fontMetrics().horizontalAdvance(summary), rect.width())
        << "the text is wider than its column";
    QHelpEvent help(QEvent::ToolTip, rect.center(),
                    w.StringGrid1->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(w.StringGrid1->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), summary);
    QToolTip::hideText();
}

} // namespace
