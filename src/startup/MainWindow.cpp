#include "startup/MainWindow.h"

#include "platform/WidgetDialogs.h"
#include "schedule/Checkm.h"

#include <stdexcept>

std::unique_ptr<QWidget> createMainWindow()
{
    return std::make_unique<TFrmCheck>();
}

void installMainWindowServices()
{
    installWidgetDialogs();
}

int runHeadlessPrint(const QString&, const AgendaOptions&, const QString&, bool)
{
    throw std::runtime_error("printing is not available in this build");
}
