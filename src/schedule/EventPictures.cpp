/*
 * Paints a 32 by 32 pixel picture for a kind of event out of plain shapes. eventPicture prepares a
 * white image and passes its painter to the one drawing function chosen by the kind. Each drawing
 * function sets its own pen and brush, and places its shapes in absolute pixels of that image.
 */
#include "schedule/EventPictures.h"

#include <QPainter>
#include <QPolygon>

namespace {

// The classic 16-colour palette; the pictures use no other colour.
const QColor Black(0, 0, 0);
const QColor Maroon(128, 0, 0);
const QColor Navy(0, 0, 128);
const QColor Teal(0, 128, 128);
const QColor Olive(128, 128, 0);
const QColor Grey(128, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);
const QColor Green(0, 128, 0);
const QColor Yellow(255, 255, 0);
const QColor White(255, 255, 255);

void drawCall(QPainter& p)
{
    // A desk telephone: handset on top of the body, a dial in the middle.
    p.setPen(Black);
    p.setBrush(Maroon);
    p.drawRoundedRect(3, 5, 25, 6, 2, 2);
    // A one-pixel outline reaches a pixel past the given size, so the posts span y 11 to 14 and
    // touch both handset and body.
    p.drawRect(4, 11, 4, 3);
    p.drawRect(23, 11, 4, 3);
    p.setBrush(Red);
    p.drawPolygon(QPolygon({QPoint(7, 14), QPoint(24, 14), QPoint(29, 27), QPoint(2, 27)}));
    p.setBrush(White);
    p.drawEllipse(QPoint(15, 20), 5, 5);
    p.setBrush(Black);
    p.drawEllipse(QPoint(15, 20), 1, 1);
}

void drawMeeting(QPainter& p)
{
    // Two people side by side.
    p.setPen(Black);
    p.setBrush(Yellow);
    p.drawEllipse(QPoint(10, 8), 4, 4);
    p.drawEllipse(QPoint(22, 8), 4, 4);
    p.setBrush(Navy);
    p.drawRoundedRect(3, 14, 14, 15, 3, 3);
    p.setBrush(Green);
    // Overlaps the navy body from x 15 to 17, so the later one lies in front.
    p.drawRoundedRect(15, 14, 14, 15, 3, 3);
}

void drawLetter(QPainter& p)
{
    // An envelope with its flap and a stamp.
    p.setPen(Black);
    p.setBrush(White);
    p.drawRect(2, 7, 27, 18);
    p.drawPolyline(QPolygon({QPoint(2, 7), QPoint(15, 17), QPoint(29, 7)}));
    p.drawLine(2, 25, 11, 16);
    p.drawLine(29, 25, 20, 16);
    p.setBrush(Red);
    p.drawRect(23, 9, 4, 4);
}

void drawTodo(QPainter& p)
{
    // A note pad with ticked lines.
    p.setPen(Black);
    p.setBrush(White);
    p.drawRect(5, 2, 22, 28);
    p.setBrush(Silver);
    p.drawRect(5, 2, 22, 3);
    // Three lines, at y 10, 17 and 24; the last tick is teal.
    for (int y = 10; y <= 24; y += 7) {
        p.setPen(Grey);
        p.drawLine(15, y, 24, y);
        p.setPen(QPen(y == 24 ? Teal : Olive, 2));
        p.drawPolyline(QPolygon({QPoint(8, y - 1), QPoint(10, y + 1), QPoint(13, y - 3)}));
    }
}

} // namespace

QImage eventPicture(EventPicture kind)
{
    // A new QImage has uninitialised pixels, so it is filled before painting.
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(White);
    {
        // The block ends the painter before the image is returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        switch (kind) {
        case EventPicture::Call:
            drawCall(painter);
            break;
        case EventPicture::Meeting:
            drawMeeting(painter);
            break;
        case EventPicture::Letter:
            drawLetter(painter);
            break;
        case EventPicture::Todo:
            drawTodo(painter);
            break;
        }
    }
    return image;
}
