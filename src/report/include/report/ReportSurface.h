#pragma once

// The device side of the report printer: pages measured in inches, texts placed by the left
// end of their baseline, rules drawn along edges. Backends: a QPainter on a paged device
// (printer or PDF) and a recorder for tests.

#include "platform/ProgramError.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// An error that ends a print job and reaches the code that started it.
class ReportError : public ProgramError {
public:
    using ProgramError::ProgramError;
};

inline constexpr const char* NoPrintersMessage = "No printers are defined, aborting print job.";

// How a pen combines with what is already on the page.
enum class PenMode { Copy, Xor, Not };

struct RuleWidth {
    enum Unit { DevicePixels, Inches };
    double value = 1;
    Unit unit = DevicePixels;

    friend bool operator==(const RuleWidth&, const RuleWidth&) = default;
};

struct RulePen {
    QColor colour = Qt::black;
    Qt::PenStyle style = Qt::SolidLine;
    RuleWidth width;
    PenMode mode = PenMode::Copy;
};

class ReportSurface {
public:
    virtual ~ReportSurface() = default;

    // Opens the device for a job whose first page is then current; throws ReportError when there
    // is nothing to print on.
    virtual void beginJob(const QString& title) = 0;
    virtual void newPage() = 0;
    virtual void endJob() = 0;
    // After an error: closes the device, dropping what the device allows to drop.
    virtual void abortJob() = 0;

    virtual QSizeF paperSize() const = 0; // inches
    virtual double dotsPerInchX() const = 0;
    virtual double dotsPerInchY() const = 0;
    // Metrics of the font as the device draws it, in device pixels.
    virtual QFontMetricsF fontMetrics(const QFont& font) const = 0;

    // `at` is the left end of the baseline, in inches.
    virtual void drawText(const QString& text, const QFont& font, const QColor& colour,
                          QPointF at) = 0;
    // A rule is centred on the line from `from` to `to` (inches), with square ends half its
    // width long, so the sides of a box meet at its corners.
    virtual void drawRule(QPointF from, QPointF to, const RulePen& pen) = 0;
    // Fills a box with grey: 0 is none, 100 black.
    virtual void shadeBox(const QRectF& box, int percent) = 0;
};
