#include "printdevice/QtPrinterAccess.h"

#include "printdevice/PrinterSurface.h"

#include <QPrintDialog>
#include <QPrinter>

QtPrinterAccess::QtPrinterAccess(QWidget* dialogParent, DialogRunner runDialog)
    : m_parent(dialogParent), m_runDialog(std::move(runDialog))
{
    if (!m_runDialog) {
        m_runDialog = [this](QPrinter& printer) {
            QPrintDialog dialog(&printer, m_parent);
            return dialog.exec() == QDialog::Accepted;
        };
    }
}

std::unique_ptr<ReportSurface> QtPrinterAccess::currentPrinter()
{
    return std::make_unique<PrinterSurface>(PrinterSurface::printerNamed(m_current));
}

std::unique_ptr<ReportSurface> QtPrinterAccess::choosePrinter()
{
    std::unique_ptr<QPrinter> shown = PrinterSurface::printerNamed(m_current);
    if (!m_runDialog(*shown))
        return nullptr;
    // The job prints on the printer as the dialog left it (copies, range, duplex, paper), but
    // upright: the calendar is laid out for a portrait sheet.
    shown->setPageOrientation(QPageLayout::Portrait);
    if (shown->outputFormat() == QPrinter::NativeFormat)
        m_current = shown->printerName();
    return std::make_unique<PrinterSurface>(std::move(shown));
}
