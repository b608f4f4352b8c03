#pragma once

// Printers that hand the print job a PDF file surface for every job, for printing without a
// desktop or a print queue.

#include "report/PdfFileSurface.h"
#include "report/PrintJob.h"

#include <memory>

class PdfFilePrinters : public PrinterAccess {
public:
    explicit PdfFilePrinters(QString file) : m_file(std::move(file)) {}
    std::unique_ptr<ReportSurface> currentPrinter() override
    {
        return std::make_unique<PdfFileSurface>(m_file);
    }
    std::unique_ptr<ReportSurface> choosePrinter() override { return currentPrinter(); }

private:
    QString m_file;
};
