/*
 * Sets up a QPrinter for a queue or a PDF file and guards the start and the abort of a job on it.
 * The static functions build the printer, the constructor takes it over, and beginJob checks that
 * it has somewhere to print. Drawing and page breaks are not overridden, so the base class handles
 * them directly.
 */
#include "printer/PrinterSurface.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>

namespace {

void prepare(QPrinter& printer)
{
    printer.setFullPage(true);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

} // namespace

// The base class is initialised before m_printer, so *printer is read while the argument still
// owns it; the move changes the owner, not the address.
PrinterSurface::PrinterSurface(std::unique_ptr<QPrinter> printer)
    : PainterSurface(*printer), m_printer(std::move(printer))
{
}

PrinterSurface::~PrinterSurface() = default;

std::unique_ptr<QPrinter> PrinterSurface::printerNamed(const QString& name)
{
    std::unique_ptr<QPrinter> printer;
    const QPrinterInfo info =
        name.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(name);
    // A name that no queue answers to gives a null info. QPrinter then makes its own choice, so
    // the caller gets a printer in either case and beginJob reports a missing queue.
    if (info.isNull())
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    else
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    prepare(*printer);
    return printer;
}

std::unique_ptr<QPrinter> PrinterSurface::pdfPrinter(const QString& file)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    printer->setPageSize(QPageSize(QPageSize::Letter));
    prepare(*printer);
    return printer;
}

void PrinterSurface::nameJob(const QString& title)
{
    m_printer->setDocName(title);
    m_printer->setCreator(QStringLiteral("Vantrel"));
}

void PrinterSurface::beginJob(const QString& title)
{
    // Without a print queue QPrinter falls back to PDF output, which needs a file name.
    const bool noQueue = m_printer->outputFormat() == QPrinter::NativeFormat
                             ? m_printer->printerName().isEmpty()
                             : m_printer->outputFileName().isEmpty();
    if (noQueue)
        throw ReportError(NoPrintersMessage);
    PainterSurface::beginJob(title);
}

void PrinterSurface::abortJob()
{
    if (m_printer->printerState() == QPrinter::Active)
        m_printer->abort();
    PainterSurface::abortJob();
}
