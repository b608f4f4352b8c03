#pragma once

// The printers of the system as the print job sees them: the current printer and the print
// dialog. The job prints on the printer as the dialog left it (copies, collation, page range,
// paper, orientation, duplex, colour), and a chosen queue stays the current printer for later
// jobs, which take its settings afresh from its driver. A PDF file chosen in the dialog is the
// output of that job only.

#include "report/PrintJob.h"

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

class QtPrinterAccess : public PrinterAccess {
public:
    // Shows a dialog on the printer and returns whether the operator confirmed it.
    using DialogRunner = std::function<bool(QPrinter& printer)>;

    explicit QtPrinterAccess(QWidget* dialogParent = nullptr, DialogRunner runDialog = {});

    std::unique_ptr<ReportSurface> currentPrinter() override;
    std::unique_ptr<ReportSurface> choosePrinter() override;

    // Empty: the system's default printer.
    QString currentPrinterName() const { return m_current; }

private:
    QWidget* m_parent;
    DialogRunner m_runDialog;
    QString m_current;
};
