/*
 * Lays out a fixed dialog with the program's name and version, and draws the program's icon. The
 * constructor that takes a file path builds the widgets and calls FormCreate last, since that
 * needs the labels to exist. The file's time is packed into a DOS word and unpacked again into
 * text, so the date shown keeps to that format's range. One list of rectangles feeds both the
 * painted image and the SVG document, so a change to it changes both.
 */
#include "about/AboutBox.h"

#include "platform/DateFormats.h"
#include "platform/System.h"
#include "version/Version.h"

#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {

// Sized in pixels, not points, so that text keeps to the dialog's fixed geometry. The weight only
// decides bold or not: DemiBold, say, comes out as normal.
QFont pixelFont(const QString& family, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(weight == QFont::Bold);
    return font;
}

void centreOnScreen(QWidget* window, const QWidget* owner)
{
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // Takes the window's current size, so the call has to follow setFixedSize. For 439 x 360 in an
    // available area of 1920 x 1080 at the origin, the corner lands at 740, 360.
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* owner) : TfrmAbout(owner, SystemServices::programPath()) {}

TfrmAbout::TfrmAbout(QWidget* owner, const QString& programFile)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("About"));
    // The widgets below are placed by hand, with no layout to move them; the lowest, the button,
    // ends at 320 + 33 = 353.
    setFixedSize(439, 360);
    setFont(pixelFont(QStringLiteral("Arial"), 13));
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    black.setColor(QPalette::Text, Qt::black);
    setPalette(black);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(8, 8, 425, 221);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 65, 57);
    ProgramIcon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ProgramIcon->setPixmap(QPixmap::fromImage(programIconImage()));

    lblProgram = new QLabel(Panel1);
    lblProgram->setObjectName(QStringLiteral("lblProgram"));
    lblProgram->setGeometry(8, 16, 409, 16);
    lblProgram->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Liberation Sans (fonts-liberation2, a dependency) for the system faces of the original.
    lblProgram->setFont(pixelFont(QStringLiteral("Liberation Sans"), 16, QFont::Bold));

    lblVersion = new QLabel(Panel1);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(0, 36, 417, 16);
    lblVersion->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(8, 236, 425, 73);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette silver = Memo1->palette();
    silver.setColor(QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    Memo1->setPalette(silver);
    Memo1->setPlainText(
        QStringLiteral("This application is designed to work with Mellora Pro. Vantrel \n"
                       "will display and print scheduled events for the days and \n"
                       "databases you wish. It can be placed in your startup group\n"
                       "and give you a print out of your schedule each morning."));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(164, 320, 105, 33);
    OKButton->setFont(pixelFont(QStringLiteral("Liberation Sans"), 11));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(Memo1, OKButton);
    // The memo comes first in the tab order; with the focus there, Enter would go to its text
    // instead of the default button.
    OKButton->setFocus();
    centreOnScreen(this, owner);

    FormCreate(programFile);
}

// A file time outside 1980-2107 becomes the word 0, whose month 0 and day 0 are no date, and so
// shows as 1 January 1980.
void TfrmAbout::FormCreate(const QString& programFile)
{
    const std::optional<QDateTime> written = SystemServices::fileModificationTime(programFile);
    // Without the program's file there is no date to show; the version alone still says what
    // is running.
    if (written)
        lblVersion->setText(QStringLiteral("Version " VANTREL_VERSION " -- ") +
                            DOSTimeToDatestr(dateTimeToDOSTime(*written)));
    else
        lblVersion->setText(QStringLiteral("Version " VANTREL_VERSION));
    lblProgram->setText(QStringLiteral("Vantrel Professional"));
}

QString TfrmAbout::DOSTimeToDatestr(quint32 dosTime)
{
    // The high half holds seven bits of year from 1980, four of month and five of day: 0x5D95
    // gives 46, 12 and 21, or 21 December 2026.
    const quint32 dosDate = dosTime >> 16;
    const int year = static_cast<int>(dosDate >> 9) + 1980;
    const int month = static_cast<int>((dosDate >> 5) & 0x0F);
    const int day = static_cast<int>(dosDate & 0x1F);
    const int hour = static_cast<int>((dosTime >> 11) & 0x1F);
    const int minute = static_cast<int>((dosTime >> 5) & 0x3F);
    // Stored in steps of two seconds: 5 stands for 10, while 30 and 31 give 60 and 62, which the
    // check below rejects.
    const int second = static_cast<int>(dosTime & 0x1F) * 2;

    // The time is not shown, but an impossible one condemns the whole word, so even a good date
    // beside it is dropped.
    QDate date(year, month, day);
    if (!date.isValid() || !QTime::isValid(hour, minute, second))
        date = QDate(1980, 1, 1);
    const QString text = DateFormats::formatShortDate(date);
    return text.isEmpty() ? QStringLiteral("01/01/1980") : text;
}

quint32 TfrmAbout::dateTimeToDOSTime(const QDateTime& time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Seven bits of year reach 1980 + 127 = 2107; a later year would overflow the date's 16 bits,
    // and an earlier one would be negative.
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107)
        return 0;
    const auto date = static_cast<quint32>(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    const auto clock =
        static_cast<quint32>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    return date << 16 | clock;
}

const std::vector<IconRect>& programIconRects()
{
    // A calendar sheet with a check mark, in colours of the standard 16-colour palette; later
    // rectangles cover earlier ones.
    static const std::vector<IconRect> rects = [] {
        constexpr QRgb black = 0xff000000, white = 0xffffffff, red = 0xffff0000,
                       maroon = 0xff800000, grey = 0xff808080, silver = 0xffc0c0c0,
                       navy = 0xff000080, green = 0xff008000;
        std::vector<IconRect> r = {
            {4, 5, 25, 25, grey},  // shadow
            {2, 3, 25, 25, black}, // outline
            {3, 4, 23, 23, white}, // sheet
            {3, 4, 23, 6, red},    // heading band
            {3, 9, 23, 1, maroon},
        };
        for (int x : {7, 20}) { // rings
            r.push_back({x, 1, 2, 5, silver});
            r.push_back({x, 1, 1, 5, black});
        }
        for (int row = 0; row < 4; ++row) // day grid
            for (int col = 0; col < 5; ++col)
                r.push_back(
                    {5 + col * 4, 12 + row * 4, 3, 2, row == 1 && col == 2 ? navy : silver});
        // check mark over the grid
        for (int i = 0; i < 4; ++i)
            r.push_back({9 + i, 18 + i, 2, 3, green});
        // The short stroke ends at 12, 21; the long one climbs from 13, 20 to 22, 11, a column and
        // a row at each step.
        for (int i = 0; i < 10; ++i)
            r.push_back({13 + i, 20 - i, 2, 3, green});
        return r;
    }();
    return rects;
}

QImage programIconImage(int size)
{
    // Each icon pixel becomes a block of whole pixels, so a larger icon keeps the crisp edges.
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the rectangles leave part of the grid uncovered.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Scales edges rather than widths, so that neighbouring rectangles meet without a gap: at size
    // 48, units 3, 4 and 5 fall at 4, 6 and 7. The - 1 below is needed because a QRect's corner
    // points are inclusive. Below 32 a narrow strip can vanish: at 16, units 20 and 21 both fall
    // at 10.
    const auto edge = [size](int unit) { return unit * size / 32; };
    for (const IconRect& r : programIconRects())
        p.fillRect(
            QRect(QPoint(edge(r.x), edge(r.y)), QPoint(edge(r.x + r.w) - 1, edge(r.y + r.h) - 1)),
            QColor::fromRgba(r.colour));
    return image;
}

QByteArray programIconSvg()
{
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
                     "viewBox=\"0 0 32 32\" shape-rendering=\"crispEdges\">\n";
    // name() gives #rrggbb without the alpha, which loses nothing while the list's colours are all
    // opaque.
    for (const IconRect& r : programIconRects())
        svg +=
            QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"%5\"/>\n")
                .arg(r.x)
                .arg(r.y)
                .arg(r.w)
                .arg(r.h)
                .arg(QColor::fromRgba(r.colour).name())
                .toLatin1();
    svg += "</svg>\n";
    return svg;
}
