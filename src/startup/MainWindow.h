#pragma once

#include "startup/Headless.h"

#include <QWidget>

#include <memory>

// The seam between start-up and the program's windows.
std::unique_ptr<QWidget> createMainWindow();
// Message boxes and the error box of the widget platform.
void installMainWindowServices();
// The headless print modes; returns the exit status.
int runHeadlessPrint(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile, bool startupPrint);
