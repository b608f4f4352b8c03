/*
 * Prints a report by recording it first and replaying it at the end. beginJob starts the job with
 * one empty page in m_pages, the drawing calls and newPage fill that list, and endJob asks
 * deviceOrder which pages to send, how often and in what order, then runs their stored calls on
 * the base class. abortJob drops the recording. Drawing needs a beginJob before it, because it
 * adds to the last page in the list.
 */
#include "printdevice/PrinterSurface.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>

#include <algorithm>

namespace {

void prepare(QPrinter& printer)
{
    // Full page mode comes before the margins: in the standard mode Qt refuses margins below the
    // printer's own minimum, so the zeros could be turned down.
    printer.setFullPage(true);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

} // namespace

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
    // The base class goes first, so if it throws, the recording is left as it was. The list then
    // starts with one page, so the first page needs no newPage call.
    PainterSurface::beginJob(title);
    m_pages.assign(1, {});
}

void PrinterSurface::abortJob()
{
    m_pages.clear();
    if (m_printer->printerState() == QPrinter::Active)
        m_printer->abort();
    PainterSurface::abortJob();
}

void PrinterSurface::newPage()
{
    m_pages.emplace_back();
}

void PrinterSurface::drawText(const QString& text, const QFont& font, const QColor& colour,
                              QPointF at)
{
    // The arguments are captured by value because the call runs only in endJob, when the caller's
    // objects may be gone. The qualified name reaches the base class drawing; a plain virtual call
    // would record again.
    m_pages.back().push_back(
        [this, text, font, colour, at] { PainterSurface::drawText(text, font, colour, at); });
}

void PrinterSurface::drawRule(QPointF from, QPointF to, const RulePen& pen)
{
    m_pages.back().push_back([this, from, to, pen] { PainterSurface::drawRule(from, to, pen); });
}

void PrinterSurface::shadeBox(const QRectF& box, int percent)
{
    m_pages.back().push_back([this, box, percent] { PainterSurface::shadeBox(box, percent); });
}

std::vector<int> PrinterSurface::deviceOrder(const QPrinter& printer, int pages)
{
    std::vector<int> wanted;
    const bool ranged =
        printer.printRange() == QPrinter::PageRange && !printer.pageRanges().isEmpty();
    for (int page = 1; page <= pages; ++page)
        if (!ranged || printer.pageRanges().contains(page))
            wanted.push_back(page);
    // A queue that makes copies also takes care of their order.
    if (printer.supportsMultipleCopies())
        return wanted;
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(wanted.begin(), wanted.end());
    // With pages 1 to 3, two copies and last page first, wanted is 3 2 1: collated this gives 3 2
    // 1 3 2 1, uncollated 3 3 2 2 1 1. A copy count below one still prints once.
    const int copies = std::max(1, printer.copyCount());
    std::vector<int> order;
    order.reserve(wanted.size() * static_cast<std::size_t>(copies));
    if (printer.collateCopies()) {
        for (int copy = 0; copy < copies; ++copy)
            order.insert(order.end(), wanted.begin(), wanted.end());
    } else {
        for (int page : wanted)
            order.insert(order.end(), static_cast<std::size_t>(copies), page);
    }
    return order;
}

void PrinterSurface::endJob()
{
    const std::vector<int> order = deviceOrder(*m_printer, static_cast<int>(m_pages.size()));
    if (order.empty()) {
        // A page range that holds none of the job's pages: nothing goes to the device.
        abortJob();
        return;
    }
    bool first = true;
    for (int page : order) {
        // A break goes between two pages only, so the output neither starts nor ends with an empty
        // sheet.
        if (!first)
            PainterSurface::newPage();
        first = false;
        for (const auto& draw : m_pages[static_cast<std::size_t>(page - 1)])
            draw();
    }
    m_pages.clear();
    PainterSurface::endJob();
}
