/*
 * Draws a report through one QPainter onto a paged Qt device, taking positions in inches and
 * turning them into device dots just before each drawing call. A job runs from beginJob through
 * drawing and page changes to endJob, or to abortJob when it fails. Between calls the font, pen
 * and composition mode last given to the painter are remembered, so that a repeated setting costs
 * only a comparison. beginJob resets that memory, because a painter begun anew starts from its own
 * defaults.
 */
#include "report/PainterSurface.h"

#include <QPagedPaintDevice>
#include <QPdfWriter>

#include <algorithm>

PainterSurface::PainterSurface(QPagedPaintDevice& device) : m_device(device) {}

PainterSurface::~PainterSurface()
{
    // QPainter::end warns when the painter is not active, as after endJob.
    if (m_painter.isActive())
        m_painter.end();
}

void PainterSurface::nameJob(const QString& title)
{
    // For a device that is not a QPdfWriter the cast gives null and the title is not used here.
    if (auto* writer = dynamic_cast<QPdfWriter*>(&m_device))
        writer->setTitle(title);
}

void PainterSurface::beginJob(const QString& title)
{
    nameJob(title);
    if (!m_painter.begin(&m_device))
        throw ReportError("The print job could not be started on the output device.");
    m_fontSet = false;
    m_penSet = false;
    m_mode = PenMode::Copy;
}

void PainterSurface::newPage()
{
    m_device.newPage();
}

void PainterSurface::endJob()
{
    // The device's last pages and its trailer are written here.
    if (!m_painter.end())
        throw ReportError("The output device did not take the end of the print job.");
}

void PainterSurface::abortJob()
{
    if (m_painter.isActive())
        m_painter.end();
}

QSizeF PainterSurface::paperSize() const
{
    // fullRect is the whole sheet with its margins, in the page's orientation.
    return m_device.pageLayout().fullRect(QPageLayout::Inch).size();
}

double PainterSurface::dotsPerInchX() const
{
    return m_device.logicalDpiX();
}

double PainterSurface::dotsPerInchY() const
{
    return m_device.logicalDpiY();
}

QFontMetricsF PainterSurface::fontMetrics(const QFont& font) const
{
    return QFontMetricsF(font, &m_device);
}

QPointF PainterSurface::toDevice(QPointF inches) const
{
    return {inches.x() * dotsPerInchX(), inches.y() * dotsPerInchY()};
}

void PainterSurface::drawText(const QString& text, const QFont& font, const QColor& colour,
                              QPointF at)
{
    if (!m_fontSet || !(font == m_lastFont)) {
        m_painter.setFont(font);
        m_lastFont = font;
        m_fontSet = true;
    }
    // Text is filled with the pen's colour and nothing else of it, so a solid rule pen of the
    // same colour serves: rules and texts alternate on a page, and each pen change costs.
    if (!m_penSet || m_lastPen.color() != colour || m_lastPen.style() != Qt::SolidLine)
        setPen(QPen(colour));
    // The point is the left end of the text's baseline, not the top of its box.
    m_painter.drawText(toDevice(at), text);
}

void PainterSurface::drawRule(QPointF from, QPointF to, const RulePen& pen)
{
    // A width in inches is scaled by the finer of the two resolutions: 0.01 in at 600 dpi is 6
    // dots. A result under one dot, such as 0.6, is raised to 1.
    const double width = pen.width.unit == RuleWidth::DevicePixels
                             ? pen.width.value
                             : pen.width.value * std::max(dotsPerInchX(), dotsPerInchY());
    setPen(QPen(pen.colour, std::max(width, 1.0), pen.style, Qt::SquareCap, Qt::MiterJoin));
    setMode(pen.mode);
    m_painter.drawLine(toDevice(from), toDevice(to));
    // Text and shading set no mode of their own, so the rule's mode must not outlast the rule.
    setMode(PenMode::Copy);
}

void PainterSurface::setPen(const QPen& pen)
{
    // Changing the painter's state costs more than comparing it.
    if (!m_penSet || !(pen == m_lastPen)) {
        m_painter.setPen(pen);
        m_lastPen = pen;
        m_penSet = true;
    }
}

void PainterSurface::setMode(PenMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    switch (mode) {
    case PenMode::Copy:
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case PenMode::Xor:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    case PenMode::Not:
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    }
}

void PainterSurface::shadeBox(const QRectF& box, int percent)
{
    // 25 percent gives level 0.75, a light grey; 0 is white and 100 black.
    const double level = 1.0 - std::clamp(percent, 0, 100) / 100.0;
    m_painter.fillRect(QRectF(toDevice(box.topLeft()), toDevice(box.bottomRight())),
                       QColor::fromRgbF(float(level), float(level), float(level)));
}
