#pragma once

// The report surface on a PDF file with no printer involved: US Letter (or the size given),
// portrait, full page at 1200 dots per inch.

#include "report/PainterSurface.h"

#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>

#include <memory>
#include <optional>

// A PDF's paper: the one given, else the locale's (A4 outside the US and Canada).
QPageSize::PageSizeId pdfPaper(std::optional<QPageSize::PageSizeId> paper,
                               const QLocale& locale = QLocale::system());

class PdfFileSurface : public PainterSurface {
public:
    explicit PdfFileSurface(const QString& file, int dotsPerInch = 1200,
                            QPageSize::PageSizeId paper = QPageSize::Letter);
    ~PdfFileSurface() override;

    // Fails with a message naming the file when it cannot be written.
    void beginJob(const QString& title) override;

private:
    // Created before the painter surface uses it.
    struct Writer {
        explicit Writer(const QString& file) : writer(file) {}
        QPdfWriter writer;
    };
    PdfFileSurface(std::unique_ptr<Writer> writer, const QString& file, int dotsPerInch,
                   QPageSize::PageSizeId paper);

    std::unique_ptr<Writer> m_writer;
    QString m_file;
};
