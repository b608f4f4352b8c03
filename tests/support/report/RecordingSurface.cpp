/*
 * Keeps what a report draws as lists instead of drawing it, each entry stamped with the page count
 * at that moment. beginJob() sets the count to 1 and newPage() raises it, so entries drawn before
 * beginJob() carry page 0.
 */
#include "support/RecordingSurface.h"

#include <cmath>

RecordingSurface::RecordingSurface(QSizeF paperInches, int dotsPerInch)
    : m_paper(paperInches), m_dpi(dotsPerInch), m_metricDevice(1, 1, QImage::Format_Mono)
{
    // Dots per inch become dots per metre: 1200 / 0.0254 rounds to 47244.
    const int dotsPerMetre = int(std::lround(dotsPerInch / 0.0254));
    m_metricDevice.setDotsPerMeterX(dotsPerMetre);
    m_metricDevice.setDotsPerMeterY(dotsPerMetre);
}

void RecordingSurface::beginJob(const QString& title)
{
    // Thrown before any state changes, so begun() stays false.
    if (m_noPrinter)
        throw ReportError(NoPrintersMessage);
    m_title = title;
    m_begun = true;
    m_pages = 1;
}

void RecordingSurface::newPage()
{
    ++m_pages;
}

void RecordingSurface::endJob()
{
    m_ended = true;
}

void RecordingSurface::abortJob()
{
    m_aborted = true;
}

QFontMetricsF RecordingSurface::fontMetrics(const QFont& font) const
{
    return QFontMetricsF(font, &m_metricDevice);
}

void RecordingSurface::drawText(const QString& text, const QFont& font, const QColor& colour,
                                QPointF at)
{
    // The advance is in device dots; dividing by the resolution gives inches.
    const double width = fontMetrics(font).horizontalAdvance(text) / m_dpi;
    m_texts.append(RecordedText{m_pages, text, font.family(), font.pointSizeF(), font.bold(),
                                colour, at.x(), at.y(), width});
}

void RecordingSurface::drawRule(QPointF from, QPointF to, const RulePen& pen)
{
    m_rules.append(RecordedRule{m_pages, from, to, pen});
}

void RecordingSurface::shadeBox(const QRectF& box, int percent)
{
    m_shades.append(RecordedShade{m_pages, box, percent});
}
