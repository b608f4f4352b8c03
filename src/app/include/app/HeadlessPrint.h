#pragma once

#include "startup/Headless.h"

// The calendar of the current selection as a PDF file (no Today stamp: this is an export).
// Returns the exit status; throws on errors.
int printAgendaToPdf(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile);

// The once-a-day start-up print without a window: to the default printer, or to pdfFile when
// it is not empty. Stamps Today as the window's start-up print does.
int runStartupPrint(const QString& programDir, const AgendaOptions& options,
                    const QString& pdfFile);
