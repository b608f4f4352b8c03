/*
 * Lays out a report in inches, line by line, and passes its text, rules and shading to a
 * ReportSurface. RunReport drives the job: for each page it calls the header, page and footer
 * callbacks, which write through this object, until the page callback returns false. The writing
 * methods share the region, the current line's top, the cursor, the tab stops and the font. A new
 * page resets the region and the cursor but keeps font, pen and tab stops, so a callback that
 * needs particular ones must choose them itself.
 */
#include "report/ReportPrinter.h"

#include "platform/StopSignals.h"

#include <cmath>

namespace {

// Positions computed by adding line heights must still count a line that ends exactly on the
// region's bottom.
constexpr double Tolerance = 1e-9;

} // namespace

ReportPrinter::ReportPrinter(ReportSurface& surface) : m_surface(surface)
{
    ChooseFont(QStringLiteral("Arial"), 10);
}

void ReportPrinter::RunReport()
{
    // beginJob and endJob stand outside the try, so abortJob follows only a failure between the
    // two.
    m_surface.beginJob(Title);
    try {
        m_page = 1;
        startPage();
        if (OnBeforePrint)
            OnBeforePrint();
        for (;;) {
            if (OnPrintHeader)
                OnPrintHeader(*this);
            // The callback gets a copy, so nothing it does to the number can disturb m_page.
            int pageNum = m_page;
            // Without a page callback the report is a single page of header and footer.
            const bool more = OnPrintPage ? OnPrintPage(*this, pageNum) : false;
            if (OnPrintFooter)
                OnPrintFooter(*this);
            if (!more)
                break;
            // Checked only between pages: the page in hand is finished, footer included, before
            // the job is aborted.
            if (const int signal = StopSignals::stopSignal())
                throw ReportError(std::string("The print was stopped by ") +
                                  StopSignals::signalName(signal) + ".");
            m_surface.newPage();
            ++m_page;
            startPage();
        }
    } catch (...) {
        m_surface.abortJob();
        throw;
    }
    m_surface.endJob();
}

void ReportPrinter::startPage()
{
    const QSizeF paper = m_surface.paperSize();
    m_left = 0;
    m_top = 0;
    m_right = paper.width();
    m_bottom = paper.height();
    // Must come after the region is set, since it takes the first line and the cursor from m_top
    // and m_left.
    GotoFirstLine();
}

double ReportPrinter::CursorX() const
{
    // The width of the last text is measured only when the cursor is asked for, as most lines
    // never need it. The text keeps its own font, since another may have been chosen since.
    // Clearing it afterwards keeps the width from being added twice: a start of 1.0 with a text
    // 0.5 wide gives 1.5 on this call and on the next.
    if (!m_cursorAfter.isEmpty()) {
        m_cursorX += m_cursorFont == m_font
                         ? textWidth(m_cursorAfter)
                         : m_surface.fontMetrics(m_cursorFont).horizontalAdvance(m_cursorAfter) /
                               m_surface.dotsPerInchX();
        m_cursorAfter.clear();
    }
    return m_cursorX;
}

void ReportPrinter::setCursor(double x) const
{
    m_cursorX = x;
    m_cursorAfter.clear();
}

void ReportPrinter::setRegionLeft(double inches)
{
    m_left = inches;
    // The cursor moves only if the new edge would leave it outside the region; the other three
    // setters follow the same rule.
    if (CursorX() < inches)
        setCursor(inches);
}

void ReportPrinter::setRegionTop(double inches)
{
    m_top = inches;
    if (m_lineTop < inches)
        m_lineTop = inches;
}

void ReportPrinter::setRegionRight(double inches)
{
    m_right = inches;
    if (CursorX() > inches)
        setCursor(inches);
}

void ReportPrinter::setRegionBottom(double inches)
{
    m_bottom = inches;
    if (m_lineTop > inches)
        m_lineTop = inches;
}

double ReportPrinter::PaperWidth() const
{
    return m_surface.paperSize().width();
}

double ReportPrinter::PaperHeight() const
{
    return m_surface.paperSize().height();
}

// Also turns bold off, so ChooseBold has to come after it. Both drop the cached metrics, which
// belong to the old font.
void ReportPrinter::ChooseFont(const QString& face, double points)
{
    m_font = QFont(face);
    m_font.setPointSizeF(points);
    m_font.setBold(false);
    m_font.setItalic(false);
    m_font.setUnderline(false);
    m_font.setStrikeOut(false);
    m_metrics.reset();
}

void ReportPrinter::ChooseBold(bool on)
{
    m_font.setBold(on);
    m_metrics.reset();
}

void ReportPrinter::ChoosePen(const QColor& colour, Qt::PenStyle style, int widthPixels,
                              PenMode mode)
{
    m_pen = RulePen{colour, style, RuleWidth{double(widthPixels), RuleWidth::DevicePixels}, mode};
}

void ReportPrinter::GotoFirstLine()
{
    m_lineTop = m_top;
    setCursor(m_left);
    m_tab = -1;
}

int ReportPrinter::LineNum() const
{
    return int(std::floor((m_lineTop - m_top) / LineHeight() + Tolerance)) + 1;
}

int ReportPrinter::LinesRemaining() const
{
    // Only whole lines count: 0.5 in left at a height of 0.2 gives 2. A line top already below the
    // region's bottom gives 0, not a negative count.
    const double lines = std::floor((m_bottom - m_lineTop) / LineHeight() + Tolerance);
    return lines > 0 ? int(lines) : 0;
}

void ReportPrinter::newLine()
{
    // Nothing here stops at the region's bottom; a page callback has LinesRemaining to tell it
    // when to end the page.
    m_lineTop += LineHeight();
    setCursor(m_left);
    m_tab = -1;
}

void ReportPrinter::DropTabStops()
{
    m_tabs.clear();
    m_tab = -1;
}

void ReportPrinter::RestartTabStops()
{
    // Goes back to before the first stop but keeps the list, so the next tab enters the first box
    // again.
    m_tab = -1;
}

void ReportPrinter::AddTabStop(double position, Justify justify, double width, int margin,
                               unsigned sides, int shade)
{
    double left = position;
    // Without a position the box starts where the last one ends: after a stop at 1.0 with width
    // 2.5 it starts at 3.5. The first one starts at the region's left edge as it is now.
    if (position == TabDefault)
        left = m_tabs.empty() ? m_left : m_tabs.back().left + m_tabs.back().width;
    // The margin comes in hundredths of an inch: 5 becomes 0.05.
    m_tabs.push_back(TabStop{left, width, justify, margin / 100.0, sides, shade});
}

void ReportPrinter::NextTabStop(int left, int right, int top, int bottom, int shade)
{
    // m_tab can reach one past the last stop and stays there. Further tabs then draw nothing and
    // leave the cursor alone, and text goes at the cursor.
    if (m_tab < int(m_tabs.size()))
        ++m_tab;
    if (m_tab >= int(m_tabs.size()))
        return;
    const TabStop& stop = m_tabs[std::size_t(m_tab)];
    const double x0 = stop.left;
    const double x1 = stop.left + stop.width;
    const double y0 = m_lineTop;
    const double y1 = m_lineTop + LineHeight();
    setCursor(x0);

    const int grey = shade == TabDefault ? stop.shade : shade;
    // Shading comes before the sides, which would otherwise be painted over.
    if (grey > 0)
        m_surface.shadeBox(QRectF(QPointF(x0, y0), QPointF(x1, y1)), grey);
    drawSide(left, SideLeft, stop, {x0, y0}, {x0, y1});
    drawSide(right, SideRight, stop, {x1, y0}, {x1, y1});
    drawSide(top, SideTop, stop, {x0, y0}, {x1, y0});
    drawSide(bottom, SideBottom, stop, {x0, y1}, {x1, y1});
}

void ReportPrinter::drawSide(int argument, unsigned side, const TabStop& stop, QPointF from,
                             QPointF to)
{
    if (argument == 0)
        return;
    // Tested before the sign, since TabDefault is no width. Otherwise 0 draws nothing, a positive
    // number is device pixels and a negative one hundredths of an inch, so -3 gives 0.03 in.
    if (argument == TabDefault) {
        if (stop.sides & side)
            m_surface.drawRule(from, to, m_pen);
        return;
    }
    RulePen solid;
    solid.width = argument > 0 ? RuleWidth{double(argument), RuleWidth::DevicePixels}
                               : RuleWidth{-argument / 100.0, RuleWidth::Inches};
    m_surface.drawRule(from, to, solid);
}

void ReportPrinter::PutText(const QString& text)
{
    // Each tab character enters the next stop's box: "A\tB" writes A, moves on one stop and writes
    // B. A leading tab gives an empty piece, which draws nothing.
    qsizetype start = 0;
    for (;;) {
        const qsizetype tab = text.indexOf(QLatin1Char('\t'), start);
        putPiece(text.mid(start, tab < 0 ? -1 : tab - start));
        if (tab < 0)
            break;
        NextTabStop();
        start = tab + 1;
    }
}

void ReportPrinter::putPiece(const QString& text)
{
    if (text.isEmpty())
        return;
    double x = 0;
    // Inside a box the text is placed by the box and not by the cursor. For a stop at 1.0, width
    // 2.0 and margin 0.05, a text 0.5 wide starts at 1.05 left, 2.45 right and 1.75 centred.
    if (m_tab >= 0 && m_tab < int(m_tabs.size())) {
        const TabStop& stop = m_tabs[std::size_t(m_tab)];
        const double boxLeft = stop.left + stop.margin;
        const double boxRight = stop.left + stop.width - stop.margin;
        switch (stop.justify) {
        case Justify::Left:
        case Justify::Block: // one piece has no gaps to spread
            x = boxLeft;
            break;
        case Justify::Right:
            x = boxRight - textWidth(text);
            break;
        case Justify::Centre:
            x = (boxLeft + boxRight - textWidth(text)) / 2;
            break;
        }
    } else {
        x = CursorX();
    }
    m_surface.drawText(text, m_font, Qt::black, {x, baseline(m_lineTop + LineHeight())});
    // Only the start and the text are kept; CursorX adds the width when asked.
    m_cursorX = x;
    m_cursorAfter = text;
    m_cursorFont = m_font;
}

void ReportPrinter::PutLine(const QString& text)
{
    PutText(text);
    newLine();
}

void ReportPrinter::PutCentred(const QString& text, double x)
{
    // x is the middle of the text, and the cursor stays where it was.
    m_surface.drawText(text, m_font, Qt::black,
                       {x - textWidth(text) / 2, baseline(m_lineTop + LineHeight())});
}

void ReportPrinter::PutFooterLine(const QString& text, Justify justify)
{
    const double width = textWidth(text);
    double x = m_left;
    if (justify == Justify::Centre)
        x = (m_left + m_right - width) / 2;
    else if (justify == Justify::Right)
        x = m_right - width;
    // Sits on the region's bottom whatever the current line, and moves neither line nor cursor.
    m_surface.drawText(text, m_font, Qt::black, {x, baseline(m_bottom)});
}

double ReportPrinter::textWidth(const QString& text) const
{
    if (!m_metrics)
        m_metrics.emplace(m_surface.fontMetrics(m_font));
    // The metrics are in device dots: 300 dots at 600 dpi make 0.5 in.
    return m_metrics->horizontalAdvance(text) / m_surface.dotsPerInchX();
}

double ReportPrinter::baseline(double bandBottom) const
{
    if (!m_metrics)
        m_metrics.emplace(m_surface.fontMetrics(m_font));
    // Raises the baseline by the font's descent, so that letters reaching below it end at the
    // band's bottom.
    return bandBottom - m_metrics->descent() / m_surface.dotsPerInchY();
}
