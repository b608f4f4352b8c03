/*
 * Checks the About box against fixed texts, sizes and pixels, and tests the two conversions
 * between date-times and packed DOS words. The fixture pins the shared date formats before a test
 * and clears them afterwards, and it can supply a program file with a chosen write time, so the
 * version line has one expected text. That time travels from the file through the dialog's
 * constructor to the label, while the conversion tests call the static functions directly. The
 * icon tests read the generated image alone, and the last test grabs a shown dialog and measures
 * what was drawn on it.
 */
#include "about/AboutBox.h"
#include "support/Pictures.h"
#include "support/PrintQString.h"

#include "platform/DateFormats.h"
#include "version/Version.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's directory or file. The
// date formats outlive the fixture and have to be put back by it.
struct AboutFixture : testing::Test {
    QTemporaryDir dir;

    AboutFixture()
    {
        // Expected texts such as 6/19/00 hold only under this short date format, so it is set
        // before a test body creates a dialog.
        DateFormats::setFormats(QStringLiteral("M/d/yy"), QStringLiteral("h:mm:ss AP"));
    }
    ~AboutFixture() override { DateFormats::setFormats(QString(), QString()); }

    // A stand-in for the program's file, last written at `written`.
    QString programFile(const QDateTime& written)
    {
        const QString path = dir.filePath(QStringLiteral("vantrel"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("program");
        file.flush(); // a later flush would stamp the file again
        // Qt sets a file time only on an open file, so this comes before the QFile goes out of
        // scope and closes.
        EXPECT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
        return path;
    }
};

TEST_F(AboutFixture, VersionLineCarriesTheProgramFilesDate)
{
    // The time of day is in the stamp too, but the version line is expected to show the date
    // alone.
    const QString path = programFile(QDateTime(QDate(2000, 6, 19), QTime(14, 35, 10)));
    TfrmAbout about(nullptr, path);
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral("Version " VANTREL_VERSION " -- 6/19/00"));
    EXPECT_EQ(about.lblProgram->text(), QStringLiteral("Vantrel Professional"));

    // Only the formats change between the two dialogs; the file stays as it was. The same day
    // turning from 6/19/00 into 19.06.2000 therefore shows that the text follows DateFormats.
    DateFormats::setFormats(QStringLiteral("dd.MM.yyyy"), QStringLiteral("HH:mm:ss"));
    TfrmAbout european(nullptr, path);
    EXPECT_EQ(european.lblVersion->text(),
              QStringLiteral("Version " VANTREL_VERSION " -- 19.06.2000"));
}

TEST_F(AboutFixture, VersionAloneWhenTheProgramFileIsMissing)
{
    // filePath() only joins the names and creates nothing, so the dialog gets a path without a
    // file. The line must then end after the version, without the " -- " separator.
    TfrmAbout about(nullptr, dir.filePath(QStringLiteral("not-there")));
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral("Version " VANTREL_VERSION));
}

TEST_F(AboutFixture, TheRunningProgramsOwnFileIsFound)
{
    // The test program is the running program here.
    TfrmAbout about(nullptr);
    // The date of the test program differs from build to build, so the check stops at the
    // separator. That is enough to tell this case from the missing file, where no separator
    // follows the version.
    EXPECT_TRUE(
        about.lblVersion->text().startsWith(QStringLiteral("Version " VANTREL_VERSION " -- ")))
        << about.lblVersion->text().toStdString();
}

// Packs a DOS stamp: the date in the high 16 bits, the time in the low 16. Arguments are not
// checked, because the tests below also need stamps with impossible values. A value must still fit
// its field, or it spills into the next one: 7 bits for the years since 1980, 4 for the month, 5
// for the day, 5 for the hour, 6 for the minute.
quint32 dosTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    const auto date = static_cast<quint32>(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are stored in steps of two to fit five bits, so 10 and 11 both become 5.
    const auto clock = static_cast<quint32>((hour << 11) | (minute << 5) | (second / 2));
    return date << 16 | clock;
}

TEST_F(AboutFixture, DosTimesOutOfRangeGiveTheFirstOfJanuary1980)
{
    // 2000-06-19 14:35:10: date (20 << 9 | 6 << 5 | 19), time (14 << 11 | 35 << 5 | 10 / 2)
    ASSERT_EQ(dosTime(2000, 6, 19, 14, 35, 10), 0x28D37465u);
    struct Case {
        const char* name;
        quint32 stamp;
        QString text;
    };
    // Each bad value still fits its bit field, so it reaches the conversion unchanged: month 13 is
    // below 16, hour 24 below 32, minute 60 below 64. One bad part discards the whole stamp, so
    // hour 24 on a valid 19 June also gives 1/1/80. For second 62 the field is filled directly: 31
    // steps of two seconds. Zero fails as well, since its month and day are both 0.
    const QList<Case> cases = {
        {.name = "valid",
         .stamp = dosTime(2000, 6, 19, 14, 35, 10),
         .text = QStringLiteral("6/19/00")},
        {.name = "last day of a leap February",
         .stamp = dosTime(2004, 2, 29),
         .text = QStringLiteral("2/29/04")},
        {.name = "the first DOS day",
         .stamp = dosTime(1980, 1, 1),
         .text = QStringLiteral("1/1/80")},
        {.name = "month 0", .stamp = dosTime(2000, 0, 19), .text = QStringLiteral("1/1/80")},
        {.name = "day 0", .stamp = dosTime(2000, 6, 0), .text = QStringLiteral("1/1/80")},
        {.name = "month 13", .stamp = dosTime(2000, 13, 1), .text = QStringLiteral("1/1/80")},
        {.name = "30 February", .stamp = dosTime(2001, 2, 30), .text = QStringLiteral("1/1/80")},
        {.name = "hour 24", .stamp = dosTime(2000, 6, 19, 24), .text = QStringLiteral("1/1/80")},
        {.name = "minute 60",
         .stamp = dosTime(2000, 6, 19, 10, 60),
         .text = QStringLiteral("1/1/80")},
        {.name = "second 62",
         .stamp = dosTime(2000, 6, 19) | 31u,
         .text = QStringLiteral("1/1/80")},
        {.name = "zero", .stamp = 0u, .text = QStringLiteral("1/1/80")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TfrmAbout::DOSTimeToDatestr(c.stamp), c.text);
    }
}

TEST_F(AboutFixture, DateTimesBecomeDosWords)
{
    struct Case {
        QDateTime time;
        quint32 stamp;
    };
    // The odd second 11 comes back as 10. The year field holds 0 to 127, so 2107 is the last year
    // that fits, and times before 1980 or after 2107 give 0. That cannot be mistaken for the first
    // DOS day, which packs to 0x00210000 because its month and day are 1.
    const QList<Case> cases = {
        {.time = QDateTime(QDate(2000, 6, 19), QTime(14, 35, 11)),
         .stamp = dosTime(2000, 6, 19, 14, 35, 10)},
        {.time = QDateTime(QDate(1980, 1, 1), QTime(0, 0)), .stamp = dosTime(1980, 1, 1)},
        {.time = QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58)),
         .stamp = dosTime(2107, 12, 31, 23, 59, 58)},
        {.time = QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59)), .stamp = 0u},
        {.time = QDateTime(QDate(2108, 1, 1), QTime(0, 0)), .stamp = 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(TfrmAbout::dateTimeToDOSTime(c.time), c.stamp);
    }
}

// The comparison is exact, so the spaces at the ends of the first two lines count, as does their
// absence after "group".
const QStringList kMemoLines = {
    QStringLiteral("This application is designed to work with Mellora Pro. Vantrel "),
    QStringLiteral("will display and print scheduled events for the days and "),
    QStringLiteral("databases you wish. It can be placed in your startup group"),
    QStringLiteral("and give you a print out of your schedule each morning."),
};

// Returns one string per paragraph of the document. Word wrap does not add blocks, so the result
// is independent of the memo's width and font.
QStringList memoLines(const QPlainTextEdit* memo)
{
    QStringList lines;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

TEST_F(AboutFixture, EditsOfTheMemoAreNotKept)
{
    {
        // The inner scope destroys this dialog before the second one is built, so the typed text
        // could only return if it had been stored outside the dialog.
        TfrmAbout about(nullptr, QString());
        EXPECT_EQ(memoLines(about.Memo1), kMemoLines);
        EXPECT_FALSE(about.Memo1->isReadOnly());
        about.show();
        // Focus and key events need a window that is really on the screen, so the typing waits for
        // it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        about.Memo1->setFocus();
        // The cursor goes to the end first; otherwise the typed words would land at the cursor's
        // old place and the endsWith check would fail.
        about.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(about.Memo1, QStringLiteral(" and more"));
        EXPECT_TRUE(about.Memo1->toPlainText().endsWith(QStringLiteral("morning. and more")));
    }
    TfrmAbout again(nullptr, QString());
    EXPECT_EQ(memoLines(again.Memo1), kMemoLines);
}

TEST_F(AboutFixture, LayoutAndTexts)
{
    TfrmAbout about(nullptr, QString());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(about.size(), QSize(439, 360));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(about.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

    struct Part {
        QWidget* widget;
        QWidget* parent;
        QRect geometry;
    };
    // Geometry is relative to the parent, so the parent is checked with it. The title at (8, 16)
    // inside a panel at (8, 8) stands at (16, 24) in the dialog.
    for (const Part& p :
         {Part{.widget = about.Panel1, .parent = &about, .geometry = {8, 8, 425, 221}},
          Part{.widget = about.ProgramIcon, .parent = about.Panel1, .geometry = {8, 8, 65, 57}},
          Part{.widget = about.lblProgram, .parent = about.Panel1, .geometry = {8, 16, 409, 16}},
          Part{.widget = about.lblVersion, .parent = about.Panel1, .geometry = {0, 36, 417, 16}},
          Part{.widget = about.Memo1, .parent = &about, .geometry = {8, 236, 425, 73}},
          Part{.widget = about.OKButton, .parent = &about, .geometry = {164, 320, 105, 33}}}) {
        SCOPED_TRACE(p.widget->objectName().toStdString());
        EXPECT_EQ(p.widget->parentWidget(), p.parent);
        EXPECT_EQ(p.widget->geometry(), p.geometry);
    }
    EXPECT_EQ(about.Panel1->frameShadow(), QFrame::Sunken);
    EXPECT_TRUE(about.lblProgram->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_TRUE(about.lblVersion->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_TRUE(about.lblProgram->font().bold());
    EXPECT_EQ(about.lblProgram->font().pixelSize(), 16);
    EXPECT_EQ(about.font().pixelSize(), 13);
    EXPECT_EQ(about.OKButton->font().pixelSize(), 11);
    EXPECT_EQ(about.Memo1->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_EQ(about.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(about.OKButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(about.OKButton->isDefault());

    // The label is 65 by 57, but its picture must keep its own 32 by 32 pixels and not be
    // stretched to fill it.
    const QImage icon = about.ProgramIcon->pixmap().toImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));
}

TEST_F(AboutFixture, OkHasTheFocusAndEnterCloses)
{
    TfrmAbout about(nullptr, QString());
    // open() returns at once, whereas exec() would block here until the dialog closed and the key
    // could not be sent.
    about.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.focusWidget(), about.OKButton);
    QTest::keyClick(about.focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(about.isVisible());
    // Escape would hide the dialog as well, but with Rejected; the result shows that Enter went
    // through OK.
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(ProgramIcon, UsesTheSixteenStandardColoursOnly)
{
    // All entries have full alpha. A partly transparent pixel is not skipped below and so fails
    // the lookup, which leaves fully clear and fully opaque as the only accepted kinds.
    const QList<QRgb> palette = {0xff000000, 0xff800000, 0xff008000, 0xff808000,
                                 0xff000080, 0xff800080, 0xff008080, 0xffc0c0c0,
                                 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
                                 0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};
    const QImage icon = programIconImage();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb rgb = icon.pixel(x, y);
            if (qAlpha(rgb) == 0)
                continue;
            ++opaque;
            EXPECT_TRUE(palette.contains(rgb)) << x << "," << y;
        }
    // Without this, a wholly transparent picture would pass, as the loop would have skipped all
    // its pixels. More than 512 of the 1024 must be drawn.
    EXPECT_GT(opaque, 32 * 32 / 2);
}

TEST(ProgramIcon, LargerSizesScaleEachPixelOfThePicture)
{
    const QImage icon = programIconImage();
    // Size 48 is no whole multiple of 32, so its blocks differ in width: pixel 0 covers column 0
    // only (1 * 48 / 32 - 1 = 0), pixel 1 covers columns 1 and 2. At 64 each block is two by two.
    for (int size : {48, 64}) {
        const QImage big = programIconImage(size);
        ASSERT_EQ(big.size(), QSize(size, size));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // The first and the last pixel of each block carry the picture's pixel.
                for (auto [bx, by] : {std::pair{x * size / 32, y * size / 32},
                                      std::pair{(x + 1) * size / 32 - 1, (y + 1) * size / 32 - 1}})
                    ASSERT_EQ(big.pixel(bx, by), icon.pixel(x, y)) << size << ": " << x << "," << y;
            }
    }
}

// The box as drawn: the icon, the two centred lines, the grey memo with text and the button.
// The picture is kept in artifacts/about.png.
TEST_F(AboutFixture, PictureShowsIconTitleVersionMemoAndButton)
{
    using namespace pictures;
    const QString path = programFile(QDateTime(QDate(2000, 6, 19), QTime(9, 0)));
    TfrmAbout about(nullptr, path);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The picture is saved before the checks on its content, so it can be looked at when one of
    // them fails.
    const QImage shot = about.grab().toImage();
    const QString out = QStringLiteral(VANTREL_ARTIFACTS_DIR);
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_TRUE(shot.save(out + QStringLiteral("/about.png")));

    ASSERT_EQ(shot.size(), QSize(439, 360));
    // Ink below means pixels that differ from a background, and for the panel and the button that
    // background is the window colour.
    const QColor face = about.palette().color(QPalette::Window);
    EXPECT_TRUE(findPicture(shot, programIconImage(), areaIn(about, *about.ProgramIcon)))
        << "the icon is not drawn in its place";

    // Both lines are drawn centred across the panel (the icon covers their left ends).
    const int iconRight = areaIn(about, *about.ProgramIcon).right();
    // Filled in loop order, title first and version second, which the comparisons after the loop
    // rely on.
    QList<QRect> inks;
    for (const QLabel* line : {about.lblProgram, about.lblVersion}) {
        SCOPED_TRACE(line->objectName().toStdString());
        const QRect area = areaIn(about, *line);
        // QRect::right() is the last column inside, so the search starts one column after it. The
        // icon spans columns 16 to 80 of the dialog and the title starts at 16, so its left edge
        // moves by 65 to column 81.
        const QRect ink =
            inkBounds(shot, area.adjusted(iconRight + 1 - area.left(), 0, 0, 0), face);
        ASSERT_FALSE(ink.isEmpty());
        // A blank column must follow the icon. Ink touching it could be text that runs on
        // underneath, and the centre measured next would then be wrong.
        EXPECT_GT(ink.left(), iconRight + 1);
        // The ink is compared with the centre of the uncut label, since the cut area has its
        // middle further right.
        EXPECT_NEAR(ink.center().x(), area.center().x(), 4);
        EXPECT_GT(ink.width(), 80);
        inks << ink;
    }
    EXPECT_GT(inks[0].width(), inks[1].width()) << "the bold title is the wider line";
    EXPECT_LT(inks[0].bottom(), inks[1].top()) << "the title stands above the version";

    // The viewport leaves out the memo's frame, whose colours would otherwise count as ink.
    const QRect memo = areaIn(about, *about.Memo1->viewport());
    EXPECT_GT(pixelsOf(shot, memo, QColor(192, 192, 192)), memo.width() * memo.height() / 2);
    EXPECT_GT(inkIn(shot, memo, QColor(192, 192, 192)), 200) << "the memo shows its text";

    // Trimming the 105 by 33 button to its middle 45 by 17 keeps the border out, so that only the
    // caption counts.
    EXPECT_GT(inkIn(shot, areaIn(about, *about.OKButton).adjusted(30, 8, -30, -8), face), 10)
        << "the button shows OK";
    // Nothing is drawn between the panel and the memo.
    EXPECT_EQ(inkIn(shot, QRect(8, 230, 425, 5), face), 0);
}

} // namespace
