/*
 * Drives the database selection dialog with simulated clicks and keys against tables written to a
 * test installation. The tests share a fixture that sets up the installation and a sorted target
 * list holding two old entries. A test writes its table first and then builds the dialog, because
 * the pick list is filled and preselected during construction. What the user does in the pick list
 * reaches the target list only when OK or Enter is accepted, and the chosen names then replace the
 * old entries. Cancel, Escape and a disabled OK must leave that list as it was.
 */
#include "selectdatabases/SelectDatabasesDialog.h"

#include "host/HostSchema.h"
#include "paradox_writer/Writer.h"
#include "platform/Dialogs.h"
#include "selectdatabases/PickList.h"
#include "support/HostBuilder.h"
#include "support/Pictures.h"
#include "widgets/SortedListBox.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kAlias = QLatin1String(host::Alias);

// Reads the rows from top to bottom whatever their selection, so the result shows the order in
// which names are listed, not what is chosen.
QStringList pickListTexts(const TPickList& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

// GoogleTest builds a new fixture for each test, so neither the installation nor the target list
// carries anything over from one test to the next.
struct SelectDatabasesDialog : testing::Test {
    HostBuilder host;
    SortedListBox listBox1;

    SelectDatabasesDialog()
    {
        host.writeAliasConfig();
        host.useSession();
        // These entries make both outcomes visible: they are gone after an accepted dialog and
        // still there after a dropped one. An empty start list could not show the second.
        for (const char* name : {"Old one", "Old two"})
            listBox1.addSorted(QString::fromLatin1(name));
    }
    // The destructor body runs before the members are destroyed, so the session is reset while
    // host still exists.
    ~SelectDatabasesDialog() override { Session().reset(); }

    // Item views take mouse input on their viewport, and visualItemRect() gives viewport
    // coordinates, so the two fit together. A click toggles the row, since the list uses
    // MultiSelection. The dialog must be open first.
    static void clickItem(TPickList& list, int row)
    {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.item(row)).center());
    }

    // Shown the way the schedule window shows it, without blocking the test.
    static void openDialog(TFrmGetDatabase& dialog)
    {
        dialog.open();
        // A fatal assertion returns only from this helper, not from the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
};

TEST_F(SelectDatabasesDialog, OkAtOnceChoosesEveryDatabase)
{
    // Written in key order; the schedule window's list sorts without regard to letter case.
    host.writeDatabases({"Beta", "Gamma", "alpha"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    // The lower-case name comes last because its letter has a higher character code than the
    // capitals. After OK the target list holds the same names as alpha, Beta, Gamma, so the two
    // expectations differ on purpose.
    EXPECT_EQ(pickListTexts(*dialog.PickList1), (QStringList{"Beta", "Gamma", "alpha"}));
    EXPECT_EQ(dialog.PickList1->SelCount(), 3);
    EXPECT_TRUE(dialog.BtnOk->isEnabled());

    openDialog(dialog);
    QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(listBox1.entries(), (QStringList{"alpha", "Beta", "Gamma"}));
}

TEST_F(SelectDatabasesDialog, EnterConfirmsFromThePickList)
{
    host.writeDatabases({"Beta", "alpha"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    openDialog(dialog);
    // QDialog's own focusWidget() names the child that has the focus within this window, so the
    // check does not depend on the window being active.
    EXPECT_EQ(dialog.focusWidget(), dialog.PickList1);
    QTest::keyClick(dialog.PickList1, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(listBox1.entries(), (QStringList{"alpha", "Beta"}));
}

TEST_F(SelectDatabasesDialog, CancelAndEscapeLeaveTheListAlone)
{
    host.writeDatabases({"Beta", "alpha"});
    // Both cases share one target list, so a change left by the first would also show in the
    // second.
    const QStringList before = listBox1.entries();
    struct Case {
        const char* name;
        std::function<void(TFrmGetDatabase&)> press;
    };
    const QList<Case> cases = {
        {.name = "Cancel",
         .press = [](TFrmGetDatabase& d) { QTest::mouseClick(d.BitBtn2, Qt::LeftButton); }},
        {.name = "Esc",
         .press = [](TFrmGetDatabase& d) { QTest::keyClick(d.PickList1, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case starts with both rows selected again, so the click below
        // takes row 0 away in both.
        TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
        openDialog(dialog);
        clickItem(*dialog.PickList1, 0); // a changed choice is dropped as well
        c.press(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(listBox1.entries(), before);
    }
}

TEST_F(SelectDatabasesDialog, EmptyTableGivesAnEmptyChoiceThatCannotBeConfirmed)
{
    host.writeDatabases({});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    EXPECT_EQ(dialog.PickList1->count(), 0);
    EXPECT_FALSE(dialog.BtnOk->isEnabled()) << "nothing is selected";
    openDialog(dialog);
    // Neither the mouse nor the keyboard may get past the disabled button, so both are tried
    // before checking that the dialog is still open.
    QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
    QTest::keyClick(dialog.PickList1, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(listBox1.entries(), (QStringList{"Old one", "Old two"}));
}

TEST_F(SelectDatabasesDialog, BlanksAndRepeatsAreListedAsTheyStand)
{
    host.writeDatabases({"", " Delta", "Beta", "Beta", "Gamma"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    EXPECT_EQ(pickListTexts(*dialog.PickList1),
              (QStringList{"", " Delta", "Beta", "Beta", "Gamma"}));
    // The empty name and the second Beta count as entries of their own, which gives five. The
    // target list keeps both as well.
    EXPECT_EQ(dialog.PickList1->SelCount(), 5);
    openDialog(dialog);
    QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
    EXPECT_EQ(listBox1.entries(), (QStringList{"", " Delta", "Beta", "Beta", "Gamma"}));
}

TEST_F(SelectDatabasesDialog, OnlySelectedEntriesAreChosen)
{
    host.writeDatabases({"Beta", "Delta", "Gamma", "alpha"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    openDialog(dialog);
    // All four rows start selected, so a click takes one away. Clicking rows 1 and 3 drops Delta
    // and alpha and leaves Beta and Gamma.
    clickItem(*dialog.PickList1, 1);
    clickItem(*dialog.PickList1, 3);
    QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
    EXPECT_EQ(listBox1.entries(), (QStringList{"Beta", "Gamma"}));
}

TEST_F(SelectDatabasesDialog, OkIsEnabledWhileAnEntryIsSelected)
{
    host.writeDatabases({"Beta", "Gamma", "alpha"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    openDialog(dialog);
    struct Step {
        int row;
        bool selected; // the clicked entry afterwards
        bool okEnabled;
    };
    // The steps build on one another, starting with three selected rows. Rows 0 and 1 go first and
    // OK stays enabled because of row 2; when that goes too, OK is disabled. Reordering the steps
    // changes the expected values.
    const QList<Step> steps = {
        {0, false, true},  {1, false, true},
        {2, false, false}, // the last selected entry taken away
        {2, true, true},   // the same entry again: the focus does not move, OK follows anyway
        {2, false, false}, {0, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        clickItem(*dialog.PickList1, s.row);
        EXPECT_EQ(dialog.PickList1->Selected(s.row), s.selected);
        EXPECT_EQ(dialog.BtnOk->isEnabled(), s.okEnabled);
    }
}

TEST_F(SelectDatabasesDialog, EnterDoesNothingWhileOkIsDisabled)
{
    host.writeDatabases({"Beta"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    openDialog(dialog);
    clickItem(*dialog.PickList1, 0);
    // Checked as a precondition: with OK still enabled, Enter would accept the dialog and the test
    // would prove nothing.
    ASSERT_FALSE(dialog.BtnOk->isEnabled());
    QTest::keyClick(dialog.PickList1, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(listBox1.entries(), (QStringList{"Old one", "Old two"}));
}

TEST_F(SelectDatabasesDialog, ReadErrorsAreShownAndTheDialogStillOpens)
{
    struct Case {
        const char* name;
        std::function<void(HostBuilder&)> prepare;
        QString messagePart;
    };
    const QList<Case> cases = {
        {.name = "no DATABASE.DB",
         .prepare = [](HostBuilder&) {},
         .messagePart = QLatin1String(host::databases::Table)},
        {.name = "no field db",
         .prepare =
             [](HostBuilder& h) {
                 // A well-formed table whose only field is called name, so the missing field is
                 // the error here and not the file format.
                 pdx::TableWriter writer({{"name", pdx::FieldType::Alpha, 20}});
                 writer.addRecord({std::string("Beta")});
                 writer.write(QDir(h.dataDir())
                                  .filePath(QLatin1String(host::databases::Table))
                                  .toStdString());
             },
         .messagePart = QStringLiteral("db")},
        {.name = "damaged DATABASE.DB",
         .prepare =
             [](HostBuilder& h) {
                 h.writeFile(QStringLiteral("data/DATABASE.DB"), QByteArray("not a table"));
             },
         .messagePart = QLatin1String(host::databases::Table)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an installation of its own and makes it the session's before the dialog
        // is built, so no table from an earlier case is found.
        HostBuilder installation;
        installation.writeAliasConfig();
        installation.useSession();
        c.prepare(installation);

        // Must exist before the dialog, because the error is raised while the dialog is being
        // constructed.
        MessageRecorder boxes;
        TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
        // Fatal on purpose, since the next lines index the first message.
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown()[0].type, MsgDlgType::mtError);
        // contains() is case-sensitive by default, so for the missing field an upper-case
        // DATABASE.DB in the text does not count as a match for db.
        EXPECT_TRUE(boxes.texts()[0].contains(c.messagePart)) << boxes.texts()[0].toStdString();
        EXPECT_EQ(dialog.PickList1->count(), 0);
        EXPECT_FALSE(dialog.BtnOk->isEnabled()) << "nothing is selected";
        openDialog(dialog);
        EXPECT_TRUE(dialog.isVisible());
        QTest::mouseClick(dialog.BtnOk, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(listBox1.entries(), (QStringList{"Old one", "Old two"}));
        QTest::keyClick(dialog.PickList1, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(SelectDatabasesDialog, LayoutAndTexts)
{
    host.writeDatabases({"Beta"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Databases"));
    EXPECT_EQ(dialog.size(), QSize(410, 310));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::CustomizeWindowHint));
    EXPECT_EQ(dialog.Label1->text(), QStringLiteral("Select Which Databases You Wish To Scan:"));
    EXPECT_EQ(dialog.BtnOk->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.BitBtn2->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog.BtnOk->isDefault());

    struct Part {
        QWidget* widget;
        QRect geometry;
    };
    for (const Part& p : {Part{.widget = dialog.Label1, .geometry = {12, 12, 287, 16}},
                          Part{.widget = dialog.PickList1, .geometry = {12, 32, 297, 273}},
                          Part{.widget = dialog.BtnOk, .geometry = {316, 32, 89, 33}},
                          Part{.widget = dialog.BitBtn2, .geometry = {316, 76, 89, 33}}}) {
        SCOPED_TRACE(p.widget->objectName().toStdString());
        EXPECT_EQ(p.widget->geometry(), p.geometry);
    }
    const TPickList& list = *dialog.PickList1;
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_EQ(list.ItemHeight(), 16);
    EXPECT_EQ(list.SelectedStyle(), psCheckbox);
    EXPECT_TRUE(list.UseTabStops());
    EXPECT_TRUE(list.GetTabStops().isEmpty());
    EXPECT_EQ(list.font().pixelSize(), 13);
    EXPECT_EQ(list.fontColor(), QColor(Qt::black));
    // ItemHeight() above is the property; this checks that the row is really laid out at that
    // height.
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(), 16);
}

TEST_F(SelectDatabasesDialog, TabOrderIsListOkCancel)
{
    // One listed database is enough to enable OK. Tab passes over a disabled button, so an empty
    // table would break the expected order.
    host.writeDatabases({"Beta"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    openDialog(dialog);
    // QApplication::focusWidget() is null while none of the application's windows is active, so
    // exposure alone is not enough here.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.PickList1);
    // Three Tabs go from the list to OK, to Cancel and back to the list, which also checks that
    // the order wraps around.
    for (QWidget* next :
         {static_cast<QWidget*>(dialog.BtnOk), static_cast<QWidget*>(dialog.BitBtn2),
          static_cast<QWidget*>(dialog.PickList1)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
}

// The dialog as drawn after one entry is clicked off: every entry has its box and its name,
// and only the chosen ones a check mark. The picture is kept in artifacts/select-databases.png.
TEST_F(SelectDatabasesDialog, PictureChecksTheChosenEntriesOnly)
{
    using namespace pictures;
    host.writeDatabases({"Accounts", "Marketing", "Sales", "Support"});
    TFrmGetDatabase dialog(nullptr, kAlias, listBox1);
    openDialog(dialog);
    clickItem(*dialog.PickList1, 2);
    const QImage shot = dialog.grab().toImage();
    const QString out = QStringLiteral(VANTREL_ARTIFACTS_DIR);
    // mkpath() also succeeds when the directory is already there; save() does not create a missing
    // one.
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_TRUE(shot.save(out + QStringLiteral("/select-databases.png")));

    TPickList& list = *dialog.PickList1;
    const QColor paper = list.Color();
    const QColor base = QGuiApplication::palette().color(QPalette::Active, QPalette::Base);
    // Row rectangles are relative to the viewport but the picture covers the whole dialog, so they
    // are shifted by this offset before pixels are read.
    const QPoint origin = list.viewport()->mapTo(&dialog, QPoint(0, 0));
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const QRect entry = list.visualItemRect(list.item(row)).translated(origin);
        // The positions below derive from the row height. At 16 pixels the box spans left+2 to
        // left+15 and top+1 to top+14, which is 14 by 14 because both corners are included.
        const int h = entry.height();
        // The box: an outline in the ink colour around the base colour.
        const QRect box(QPoint(entry.left() + 2, entry.top() + 1),
                        QPoint(entry.left() + h - 1, entry.top() + h - 2));
        // For a 14-pixel box the limit is 28, while a one-pixel outline has 52 pixels, so two
        // sides alone are not enough.
        EXPECT_GT(pixelsOf(shot, box, list.fontColor()), 2 * box.width());
        // Takes off the outline, leaving 12 by 12 pixels in which anything that differs from the
        // base colour belongs to the check mark.
        const QRect inside = box.adjusted(1, 1, -1, -1);
        const int mark = inkIn(shot, inside, base);
        if (row == 2)
            EXPECT_EQ(mark, 0) << "an entry clicked off shows no check mark";
        else
            EXPECT_GT(mark, 6) << "a chosen entry shows its check mark";
        // The strip starts four pixels past the square that holds the box, at left+20 for a
        // 16-pixel row, so the box's outline is not counted as text.
        EXPECT_GT(inkIn(shot, QRect(entry.left() + h + 4, entry.top(), 60, h), paper), 10)
            << "the name is written beside the box";
    }
}

} // namespace
