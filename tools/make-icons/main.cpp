// make-icons DIR: writes the program's icon as the desktop wants it, DIR/vantrel.svg and
// DIR/vantrel.png (48 x 48), from the same picture as the About box.

#include "about/AboutBox.h"

#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: make-icons DIR\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QFile svg(dir + QStringLiteral("/vantrel.svg"));
    if (!svg.open(QIODevice::WriteOnly) || svg.write(programIconSvg()) < 0 || !svg.flush()) {
        std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    const QString png = dir + QStringLiteral("/vantrel.png");
    if (!programIconImage(48).save(png, "PNG")) {
        std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(png));
        return 1;
    }
    return 0;
}
