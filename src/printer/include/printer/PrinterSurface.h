#pragma once

// The report surface on a printer: a real print queue or a PDF file, full page, no margins,
// portrait, at the printer's high resolution.

#include "printing/PainterSurface.h"

#include <QPrinter>

#include <memory>

class PrinterSurface : public PainterSurface {
public:
    explicit PrinterSurface(std::unique_ptr<QPrinter> printer);
    ~PrinterSurface() override;

    // A printer set up for the report: the system's default queue when `name` is empty.
    static std::unique_ptr<QPrinter> printerNamed(const QString& name);
    // A printer writing a US Letter PDF file.
    static std::unique_ptr<QPrinter> pdfPrinter(const QString& file);

    QPrinter& printer() { return *m_printer; }

    // Fails with "No printers are defined, aborting print job." when there is no queue to print
    // on and no file to write.
    void beginJob(const QString& title) override;
    void abortJob() override;

protected:
    void nameJob(const QString& title) override;

private:
    std::unique_ptr<QPrinter> m_printer;
};
