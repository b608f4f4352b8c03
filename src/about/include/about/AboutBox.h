#pragma once

// The about box: program icon, name, a version line with the date of the program's own file,
// and a short description.

#include <QDialog>
#include <QImage>

#include <vector>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* owner);
    // The version line carries the date of `programFile` instead of the running program's.
    TfrmAbout(QWidget* owner, const QString& programFile);

    // The date of an MS-DOS date/time word (date in the high 16 bits) in the short date format;
    // 1 January 1980 for a word that is no valid date, "01/01/1980" when formatting fails.
    static QString DOSTimeToDatestr(quint32 dosTime);
    // Local time as an MS-DOS date/time word (two-second resolution); 0 outside 1980-2107.
    static quint32 dateTimeToDOSTime(const QDateTime& time);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* lblProgram;
    QLabel* lblVersion;
    QPlainTextEdit* Memo1;
    QPushButton* OKButton;

private:
    void FormCreate(const QString& programFile);
};

// The program's 32 x 32, 16-colour icon (the About box's picture, the window's icon and the
// desktop's), as filled rectangles on its 32 x 32 grid, later ones over earlier ones.
struct IconRect {
    int x, y, w, h;
    QRgb colour;
};
const std::vector<IconRect>& programIconRects();
// The icon at size x size pixels (32 is its own size; others scale each of its pixels).
QImage programIconImage(int size = 32);
// The icon as a scalable SVG document.
QByteArray programIconSvg();
