#pragma once

// The report surface on a printer: a real print queue or a PDF file, full page, no margins,
// at the printer's high resolution. What the print dialog chose on the printer is carried out:
// only the pages of its page range are printed; copies, collation and reverse order are left
// to a print queue that makes copies itself and made here for one that does not (a PDF file).
// So the pages of a job are kept until it ends and then put on the device.

#include "report/PainterSurface.h"

#include <QPrinter>

#include <functional>
#include <memory>
#include <vector>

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
    void newPage() override;
    void endJob() override;
    void abortJob() override;

    void drawText(const QString& text, const QFont& font, const QColor& colour,
                  QPointF at) override;
    void drawRule(QPointF from, QPointF to, const RulePen& pen) override;
    void shadeBox(const QRectF& box, int percent) override;

    // The job's pages (numbered from 1) in the order they go to the device, for a job of
    // `pages` pages printed with the printer's page range, copies, collation and page order.
    static std::vector<int> deviceOrder(const QPrinter& printer, int pages);

protected:
    void nameJob(const QString& title) override;

private:
    using Page = std::vector<std::function<void()>>;

    std::unique_ptr<QPrinter> m_printer;
    std::vector<Page> m_pages;
};
