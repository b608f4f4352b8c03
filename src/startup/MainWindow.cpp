#include "startup/MainWindow.h"

#include <QLabel>

#include <stdexcept>

std::unique_ptr<QWidget> createMainWindow()
{
    auto window = std::make_unique<QLabel>(QStringLiteral("Vantrel Professional"));
    window->setWindowTitle(QStringLiteral("Vantrel Professional"));
    window->resize(624, 450);
    return window;
}

void installMainWindowServices() {}

int runHeadlessPrint(const QString&, const AgendaOptions&, const QString&, bool)
{
    throw std::runtime_error("printing is not available in this build");
}
