#pragma once

// The report printer: regions, lines, fonts, pens and tab stops in inches from the sheet's
// top-left corner, over a ReportSurface. Every page starts with the region on the whole sheet.
// Line n of the region is the band from top + (n-1)/LinesPerInch to top + n/LinesPerInch; text
// sits on a baseline at the band's bottom less the font's descent.

#include "report/ReportSurface.h"

#include <QFont>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Passed for a tab stop's position: continue at the previous stop's right edge. Passed for a
// side or the shade of NextTabStop: as the stop defines it.
inline constexpr int TabDefault = -32768;

enum class Justify { Centre, Left, Right, Block };

enum TabSide : unsigned {
    SideLeft = 1,
    SideRight = 2,
    SideTop = 4,
    SideBottom = 8,
    AllSides = SideLeft | SideRight | SideTop | SideBottom
};

class ReportPrinter {
public:
    explicit ReportPrinter(ReportSurface& surface);

    // Events of a job, in the order RunReport calls them. OnPrintPage returns true when another
    // page is needed; the page number it is given may be changed, and is not read back.
    std::function<void()> OnBeforePrint;
    std::function<void(ReportPrinter&)> OnPrintHeader;
    std::function<bool(ReportPrinter&, int& pageNum)> OnPrintPage;
    std::function<void(ReportPrinter&)> OnPrintFooter;

    QString Title = QStringLiteral("ReportPrinter Report"); // the job's name
    int LinesPerInch = 6;

    // Opens the device, then OnBeforePrint; page 1 with OnPrintHeader; OnPrintPage until it
    // returns false, each page ended with OnPrintFooter. Any error aborts the device's job and
    // goes on to the caller.
    void RunReport();

    double RegionLeft() const { return m_left; }
    double RegionTop() const { return m_top; }
    double RegionRight() const { return m_right; }
    double RegionBottom() const { return m_bottom; }
    // A cursor outside the new limit moves onto it.
    void setRegionLeft(double inches);
    void setRegionTop(double inches);
    void setRegionRight(double inches);
    void setRegionBottom(double inches);

    double PaperWidth() const;
    double PaperHeight() const;
    int PageNumber() const { return m_page; }

    void ChooseFont(const QString& face, double points); // plain, black
    void ChooseBold(bool on);
    void ChoosePen(const QColor& colour, Qt::PenStyle style, int widthPixels, PenMode mode);
    QFont font() const { return m_font; }

    void GotoFirstLine();
    int LineNum() const; // 1 = the region's first line
    double LineTop() const { return m_lineTop; }
    double LineHeight() const { return 1.0 / LinesPerInch; }
    double CursorX() const;
    // The current line plus the whole lines below it down to the region's bottom.
    int LinesRemaining() const;

    void DropTabStops();
    void RestartTabStops();
    // margin in hundredths of an inch, applied inside both sides of the box; sides a TabSide
    // mask; shade a grey percentage (0 none).
    void AddTabStop(double position, Justify justify, double width, int margin, unsigned sides,
                    int shade);
    // Moves to the next stop (the first after a new line, none after the last) and draws its box
    // on the current line. Each side: TabDefault draws it with the current pen when the stop has
    // that side; 0 leaves it out; any other value draws it solid black, positive in device
    // pixels, negative in hundredths of an inch.
    void NextTabStop(int left = TabDefault, int right = TabDefault, int top = TabDefault,
                     int bottom = TabDefault, int shade = TabDefault);

    // Each TAB moves to the next stop as NextTabStop(); each piece is justified in the current
    // stop's box inset by its margin, or put at the cursor when there is no current stop.
    void PutText(const QString& text);
    // PutText, then the next line; never a new page.
    void PutLine(const QString& text);
    void PutCentred(const QString& text, double x);
    // On the region's last line, justified across the region's width.
    void PutFooterLine(const QString& text, Justify justify);

private:
    struct TabStop {
        double left;
        double width;
        Justify justify;
        double margin; // inches
        unsigned sides;
        int shade;
    };

    void startPage();
    void newLine();
    void putPiece(const QString& text);
    void setCursor(double x) const;
    double textWidth(const QString& text) const;
    double baseline(double bandBottom) const;
    void drawSide(int argument, unsigned side, const TabStop& stop, QPointF from, QPointF to);

    ReportSurface& m_surface;
    double m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    double m_lineTop = 0;
    mutable double m_cursorX = 0;
    // The text last put at m_cursorX, whose width moves the cursor once somebody asks: left-
    // aligned texts in a stop are never measured.
    mutable QString m_cursorAfter;
    mutable QFont m_cursorFont;
    int m_page = 0;
    QFont m_font;
    mutable std::optional<QFontMetricsF> m_metrics; // of m_font on the surface
    RulePen m_pen;
    std::vector<TabStop> m_tabs;
    int m_tab = -1; // index of the current stop; -1 before the first, size() after the last
};
