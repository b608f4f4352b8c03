#pragma once

// A report surface that draws nothing and lists every text, rule and shaded box with its page,
// in inches, so tests can check positions exactly. Fonts are measured as a device of the given
// resolution would draw them.

#include "report/ReportSurface.h"

#include <QImage>
#include <QList>

struct RecordedText {
    int page;
    QString text;
    QString face;
    double points;
    bool bold;
    QColor colour;
    double x; // left end of the baseline
    double baseline;
    double width; // advance
};

struct RecordedRule {
    int page;
    QPointF from;
    QPointF to;
    RulePen pen;
};

struct RecordedShade {
    int page;
    QRectF box;
    int percent;
};

class RecordingSurface : public ReportSurface {
public:
    explicit RecordingSurface(QSizeF paperInches = QSizeF(8.5, 11), int dotsPerInch = 1200);

    // A surface with no device behind it: beginJob fails as a job without a printer does.
    void setNoPrinter(bool none) { m_noPrinter = none; }

    void beginJob(const QString& title) override;
    void newPage() override;
    void endJob() override;
    void abortJob() override;

    QSizeF paperSize() const override { return m_paper; }
    double dotsPerInchX() const override { return m_dpi; }
    double dotsPerInchY() const override { return m_dpi; }
    QFontMetricsF fontMetrics(const QFont& font) const override;

    void drawText(const QString& text, const QFont& font, const QColor& colour,
                  QPointF at) override;
    void drawRule(QPointF from, QPointF to, const RulePen& pen) override;
    void shadeBox(const QRectF& box, int percent) override;

    const QList<RecordedText>& texts() const { return m_texts; }
    const QList<RecordedRule>& rules() const { return m_rules; }
    const QList<RecordedShade>& shades() const { return m_shades; }
    QString title() const { return m_title; }
    int pageCount() const { return m_pages; }
    bool begun() const { return m_begun; }
    bool ended() const { return m_ended; }
    bool aborted() const { return m_aborted; }

private:
    QSizeF m_paper;
    int m_dpi;
    QImage m_metricDevice; // carries the resolution for font metrics
    bool m_noPrinter = false;
    QString m_title;
    int m_pages = 0;
    bool m_begun = false, m_ended = false, m_aborted = false;
    QList<RecordedText> m_texts;
    QList<RecordedRule> m_rules;
    QList<RecordedShade> m_shades;
};
