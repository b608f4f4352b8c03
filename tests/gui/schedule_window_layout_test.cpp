// The schedule window's fixed layout: positions, sizes, captions, fonts, settings of the
// controls, the window's frame, and the keyboard focus order.

#include "support/HostBuilder.h"

#include "platform/Dialogs.h"
#include "schedulewindow/ScheduleWindow.h"
#include "widgets/RaisedLabel.h"
#include "widgets/SortedListBox.h"
#include "widgets/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a fresh TFrmCheck for each test and compares its widgets with literal expected values.
// The fixture first writes an installation's tables and then constructs the window; a message
// recorded on the way is a fatal failure in SetUp, so the test body does not run. Most checks read
// the window as constructed, before it is shown. Those that need visibility, a place on the screen
// or keyboard focus call show() themselves and, for position and focus, wait for the window system
// first.
class Layout : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_install.writeStandardTables();
        w = std::make_unique<TFrmCheck>();
        ASSERT_TRUE(m_messages.shown().isEmpty()) << m_messages.texts().join('\n').toStdString();
    }

    // Members are destroyed in reverse order, so the window goes first, while the message recorder
    // and the installation it was built on still exist.
    HostBuilder m_install{HostBuilder::ProgramHome};
    MessageRecorder m_messages;
    std::unique_ptr<TFrmCheck> w;
};

TEST_F(Layout, TheWindowIsFixedWithoutBorderIcons)
{
    EXPECT_EQ(w->windowTitle(), "Vantrel Professional");
    EXPECT_EQ(w->minimumSize(), QSize(624, 450));
    EXPECT_EQ(w->maximumSize(), QSize(624, 450));
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Window));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    // Qt::CustomizeWindowHint turns off the default title bar hints, so each hint has to be asked
    // for by itself; these four must stay unset.
    for (Qt::WindowType absent : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                  Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_FALSE(flags.testFlag(absent)) << absent;
    EXPECT_EQ(w->font().pixelSize(), 13);

    w->show();
    // The frame's margins are known only once the window system has mapped the window, so
    // frameGeometry() is read after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QRect screen = w->screen()->availableGeometry();
    // The centres are whole pixels and sizes may be odd or even, so a small rounding offset is
    // allowed: one pixel off in both x and y gives 2 and passes.
    EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

// The rectangle is relative to the parent, which is why the parent is checked too. Label1 at (8,
// 10) in Panel2 at (8, 364) stands at (16, 374) in the window.
struct Placement {
    QString name;
    QWidget* widget;
    QWidget* parent;
    QRect rect;
};

TEST_F(Layout, EveryComponentSitsAtItsPlace)
{
    TFrmCheck* f = w.get();
    // Each rectangle is x, y, width, height. The values depend on each other: the grid ends at 36
    // + 289 = 325, level with the bottom of PnlLan at 260 + 65, and its right edge at 513 leaves 8
    // pixels before the side panels at 521.
    const std::vector<Placement> placements{
        {"lblTitle", f->lblTitle, f, {6, 4, 255, 27}},
        {"StringGrid1", f->StringGrid1, f, {4, 36, 509, 289}},
        {"Panel1", f->Panel1, f, {8, 332, 609, 29}},
        {"Panel2", f->Panel2, f, {8, 364, 609, 45}},
        {"Label1", f->Label1, f->Panel2, {8, 10, 201, 21}},
        {"SpinEdit1", f->SpinEdit1, f->Panel2, {208, 5, 53, 26}},
        {"CBStartup", f->CBStartup, f->Panel2, {282, 4, 127, 17}},
        {"CBAll", f->CBAll, f->Panel2, {282, 24, 323, 17}},
        {"Panel4", f->Panel4, f, {521, 40, 97, 209}},
        {"Label3", f->Label3, f->Panel4, {6, 4, 66, 32}},
        {"ListBox1", f->ListBox1, f->Panel4, {6, 40, 85, 109}},
        {"BitBtn1", f->BitBtn1, f->Panel4, {10, 168, 77, 29}},
        {"PnlLan", f->PnlLan, f, {521, 260, 97, 65}},
        {"Label4", f->Label4, f->PnlLan, {4, 4, 31, 16}},
        {"btAbout", f->btAbout, f, {338, 414, 89, 29}},
        {"BtnPrint", f->BtnPrint, f, {431, 414, 89, 29}},
        {"BtnClose", f->BtnClose, f, {524, 414, 89, 29}},
    };
    for (const Placement& p : placements) {
        SCOPED_TRACE(p.name.toStdString());
        EXPECT_EQ(p.widget->parentWidget(), p.parent);
        EXPECT_EQ(p.widget->geometry(), p.rect);
    }
    // The drop-down list's height follows its font.
    EXPECT_EQ(f->ComboUsers->parentWidget(), f->PnlLan);
    EXPECT_EQ(f->ComboUsers->pos(), QPoint(4, 28));
    EXPECT_EQ(f->ComboUsers->width(), 89);
    // QRect::bottom() is top + height - 1, so with the top at 28 and a panel 65 high this admits a
    // list up to 38 pixels high.
    EXPECT_LE(f->ComboUsers->geometry().bottom(), f->PnlLan->height());
}

TEST_F(Layout, CaptionsFontsAndSettings)
{
    EXPECT_EQ(w->lblTitle->text(), "Vantrel Professional");
    EXPECT_EQ(w->Label1->text(), "How many days in the future?");
    EXPECT_EQ(w->CBStartup->text(), "Print on startup?");
    EXPECT_EQ(w->CBAll->text(), "Print all not done events from previous dates?");
    EXPECT_EQ(w->Label3->text(), "Databases Include:");
    EXPECT_TRUE(w->Label3->wordWrap());
    EXPECT_EQ(w->BitBtn1->text(), "Add/Del");
    EXPECT_EQ(w->Label4->text(), "Who:");
    // text() returns the caption with its ampersand, which marks the letter of the Alt shortcut.
    EXPECT_EQ(w->btAbout->text(), "&About");
    EXPECT_EQ(w->BtnPrint->text(), "&Print");
    EXPECT_EQ(w->BtnClose->text(), "&Close");
    // The window has not been shown yet, and the displayed period is filled in by the show step.
    EXPECT_TRUE(w->Panel1->text().isEmpty());

    struct FontCase {
        const char* name;
        QWidget* widget;
        int pixels;
        QString family;
    };
    // QFont::family() returns the name that was asked for, even if the system substitutes another
    // face; the installed face is checked separately through QFontInfo.
    const FontCase fonts[] = {
        {.name = "lblTitle", .widget = w->lblTitle, .pixels = 24, .family = "Arial"},
        {.name = "StringGrid1", .widget = w->StringGrid1, .pixels = 11, .family = "Arial"},
        {.name = "Label3", .widget = w->Label3, .pixels = 13, .family = "Arial"},
        {.name = "ListBox1", .widget = w->ListBox1, .pixels = 11, .family = "Arial"},
        {.name = "Label4", .widget = w->Label4, .pixels = 13, .family = "Arial"},
        {.name = "ComboUsers", .widget = w->ComboUsers, .pixels = 13, .family = "Arial"},
        {.name = "BitBtn1", .widget = w->BitBtn1, .pixels = 13, .family = "Liberation Sans"},
        {.name = "btAbout", .widget = w->btAbout, .pixels = 11, .family = "Liberation Sans"},
        {.name = "BtnPrint", .widget = w->BtnPrint, .pixels = 11, .family = "Liberation Sans"},
        {.name = "BtnClose", .widget = w->BtnClose, .pixels = 11, .family = "Liberation Sans"},
        {.name = "Label1", .widget = w->Label1, .pixels = 13, .family = "Liberation Sans"},
    };
    for (const FontCase& c : fonts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->font().pixelSize(), c.pixels);
        EXPECT_EQ(c.widget->font().family(), c.family);
    }
    EXPECT_EQ(w->lblTitle->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    EXPECT_EQ(w->SpinEdit1->minimum(), 1);
    EXPECT_EQ(w->SpinEdit1->maximum(), 365);
    // This is the value before any settings are applied. The range above also bounds what a
    // settings file can bring in.
    EXPECT_EQ(w->SpinEdit1->value(), 1);
    EXPECT_FALSE(w->CBStartup->isChecked());
    EXPECT_FALSE(w->ComboUsers->isEditable());
    // The cast gives the braced list a single element type; its deduction fails if the pointers
    // differ in type.
    for (QFrame* panel : {static_cast<QFrame*>(w->Panel1), w->Panel2, w->Panel4, w->PnlLan})
        EXPECT_EQ(panel->frameStyle(), QFrame::Panel | QFrame::Sunken);

    // isVisible() is false for every child of a window that is not shown, so without show() the
    // checks for hidden controls would pass for the wrong reason.
    w->show();
    EXPECT_TRUE(w->PnlLan->isVisible());
    EXPECT_FALSE(w->CBAll->isVisible());
    for (QLabel* image : {w->ImageCalls, w->ImageMeetings, w->ImageLetters, w->ImageTodos}) {
        EXPECT_FALSE(image->isVisible());
        // A pixmap that failed to load is null and has size 0 x 0, so this shows that the hidden
        // labels do carry their images.
        EXPECT_EQ(image->pixmap().size(), QSize(32, 32));
    }
}

// A face that is missing, or a generic name that a system maps to a wider face, cuts a caption
// short ("How many days in the futur"); every one-line caption fits in its control as laid out,
// and the window's own face is the one installed, not a stand-in.
TEST_F(Layout, EveryCaptionFitsItsControlInTheInstalledFace)
{
    EXPECT_EQ(QFontInfo(w->Label1->font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(w->BtnPrint->font()).family(), QStringLiteral("Liberation Sans"));
    int checked = 0;
    // The search is recursive and ignores visibility, so the hidden CBAll is measured too. Widgets
    // that are neither labels nor buttons leave the text empty and are skipped below.
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        QString text;
        int room = 0;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap()) {
            text = label->text();
            // contentsRect() already excludes the frame; the label's margin still has to come off
            // on both sides.
            room = label->contentsRect().width() - 2 * label->margin();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // A check box loses part of its width to the indicator, so the style is asked for the
            // rectangle left for the caption instead of taking the whole widget.
            const bool box = qobject_cast<QCheckBox*>(button) != nullptr;
            text = button->text();
            room = button->style()
                       ->subElementRect(box ? QStyle::SE_CheckBoxContents
                                            : QStyle::SE_PushButtonContents,
                                        &option, button)
                       .width();
        }
        // The ampersand is drawn as an underline and takes no width, so "&Print" is measured as
        // "Print".
        text.remove(QLatin1Char('&'));
        if (text.isEmpty() || text.contains(QLatin1Char('\n')))
            continue;
        SCOPED_TRACE(text.toStdString());
        EXPECT_LE(widget->fontMetrics().horizontalAdvance(text), room)
            << QFontInfo(widget->font()).family().toStdString();
        ++checked;
    }
    // Without a minimum count the test would pass when the search matched nothing at all.
    EXPECT_GE(checked, 6) << "the captions were not found";
}

TEST_F(Layout, TheGridAsCreated)
{
    StringGrid* grid = w->StringGrid1;
    EXPECT_EQ(grid->ColCount(), 7);
    // The count includes heading row 0, so the model has 11999 rows and 11998, checked below, is
    // the last of them.
    EXPECT_EQ(grid->RowCount(), 12000);
    const int widths[] = {75, 75, 75, 75, 124, 75, 75};
    for (int col = 0; col < 7; ++col)
        EXPECT_EQ(grid->columnWidth(col), widths[col]) << col;
    EXPECT_EQ(grid->rowHeight(0), 17);
    EXPECT_EQ(grid->rowHeight(11998), 17);
    EXPECT_EQ(grid->horizontalHeader()->height(), 17);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(grid->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(grid->palette().color(QPalette::Text), QColor(Qt::black));
    const QStringList headings{"Database/Who", "Date",      "Time",   "Type",
                               "Company",      "Last Name", "Summary"};
    // The headings must agree in both places: row 0 of Cells() and the model's header data, from
    // which the header view draws.
    for (int col = 0; col < 7; ++col) {
        EXPECT_EQ(grid->Cells(col, 0), headings[col]);
        EXPECT_EQ(grid->model()->headerData(col, Qt::Horizontal).toString(), headings[col]);
    }
}

// The component that a focused widget belongs to (a spin box focuses its inner editor).
QString componentOf(const TFrmCheck& f, const QWidget* focused)
{
    const std::pair<const QWidget*, const char*> components[] = {
        {f.StringGrid1, "StringGrid1"}, {f.ListBox1, "ListBox1"},   {f.BitBtn1, "BitBtn1"},
        {f.ComboUsers, "ComboUsers"},   {f.SpinEdit1, "SpinEdit1"}, {f.CBStartup, "CBStartup"},
        {f.btAbout, "btAbout"},         {f.BtnPrint, "BtnPrint"},   {f.BtnClose, "BtnClose"},
    };
    // Climbs from the focused widget through its parents until one is in the table, so the editor
    // inside SpinEdit1 is reported as "SpinEdit1".
    for (const QWidget* w = focused; w; w = w->parentWidget())
        for (const auto& [component, name] : components)
            if (w == component)
                return QString::fromLatin1(name);
    // An unknown widget gives its class name, so a failed comparison tells what took the focus; no
    // focus gives an empty string.
    return focused ? QString::fromLatin1(focused->metaObject()->className()) : QString();
}

TEST_F(Layout, TabWalksTheControlsInOrder)
{
    w->show();
    QApplication::setActiveWindow(w.get());
    // QApplication::focusWidget() is null while no window of the program is active, and the loop
    // sends its keys to that widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    w->StringGrid1->setFocus();
    QStringList order;
    // Nine controls take ten steps: each pass notes the focus before pressing Tab, so the tenth
    // entry shows that the walk wraps round to the grid. CBAll is missing from the order because
    // Tab skips hidden widgets.
    for (int i = 0; i < 10; ++i) {
        QWidget* focused = QApplication::focusWidget();
        order << componentOf(*w, focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(order, QStringList({"StringGrid1", "ListBox1", "BitBtn1", "ComboUsers", "SpinEdit1",
                                  "CBStartup", "btAbout", "BtnPrint", "BtnClose", "StringGrid1"}));
}

} // namespace
