/*
 * Creates the TFrmCheck window behind a plain QWidget pointer, installs the widget dialogs, and
 * sends a windowless print to one of two routines according to startupPrint.
 */
#include "startup/MainWindow.h"

#include "platform/WidgetDialogs.h"
#include "schedule/Checkm.h"
#include "startup/HeadlessPrint.h"

std::unique_ptr<QWidget> createMainWindow()
{
    return std::make_unique<TFrmCheck>();
}

void installMainWindowServices()
{
    installWidgetDialogs();
}

int runHeadlessPrint(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile, bool startupPrint)
{
    if (startupPrint)
        return runStartupPrint(programDir, options, pdfFile);
    return printAgendaToPdf(programDir, options, pdfFile);
}
