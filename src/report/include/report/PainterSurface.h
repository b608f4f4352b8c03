#pragma once

// A report surface that paints on a paged device (a PDF writer, a printer) whose painter
// origin is the sheet's top-left corner: full page, no margins.

#include "report/ReportSurface.h"

#include <QPainter>

class QPagedPaintDevice;

class PainterSurface : public ReportSurface {
public:
    explicit PainterSurface(QPagedPaintDevice& device);
    ~PainterSurface() override;

    void beginJob(const QString& title) override;
    void newPage() override;
    void endJob() override;
    void abortJob() override;

    QSizeF paperSize() const override;
    double dotsPerInchX() const override;
    double dotsPerInchY() const override;
    QFontMetricsF fontMetrics(const QFont& font) const override;

    void drawText(const QString& text, const QFont& font, const QColor& colour,
                  QPointF at) override;
    void drawRule(QPointF from, QPointF to, const RulePen& pen) override;
    void shadeBox(const QRectF& box, int percent) override;

protected:
    // Names the job on the device before it opens; the default names a PDF writer's document.
    virtual void nameJob(const QString& title);
    QPagedPaintDevice& device() { return m_device; }

private:
    QPointF toDevice(QPointF inches) const;
    void setPen(const QPen& pen);
    void setMode(PenMode mode);

    QPagedPaintDevice& m_device;
    QPainter m_painter;
    QFont m_lastFont;
    bool m_fontSet = false;
    QPen m_lastPen;
    bool m_penSet = false;
    PenMode m_mode = PenMode::Copy;
};
