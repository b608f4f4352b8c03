#pragma once

// The report surface on a PDF file with no printer involved: US Letter (or the size given),
// portrait, full page at 1200 dots per inch. PdfFilePrinters hands the print job this surface for
// every job, for printing without a desktop or a print queue.

#include "printing/PainterSurface.h"
#include "printing/PrintJob.h"

#include <QPageSize>
#include <QPdfWriter>

#include <memory>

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

class PdfFilePrinters : public PrinterAccess {
public:
    explicit PdfFilePrinters(QString file) : m_file(std::move(file)) {}
    std::unique_ptr<ReportSurface> currentPrinter() override;
    std::unique_ptr<ReportSurface> choosePrinter() override { return currentPrinter(); }

private:
    QString m_file;
};
