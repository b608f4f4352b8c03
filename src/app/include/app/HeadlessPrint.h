#pragma once

#include "startup/CommandLine.h"
#include "startup/Headless.h"

// The agenda of the current selection on stdout, in the command's format. Returns the exit
// status (NothingSelected when no event is listed); throws on errors.
int printAgenda(const QString& programDir, const CommandLine::Command& command);

// The calendar of the current selection as a PDF file ("-": stdout), also when nothing is
// selected: one page with the heading and an empty table. No Today stamp: this is an export.
// Returns the exit status; throws on errors.
int printAgendaToPdf(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile);

// The once-a-day start-up print without a window: to the default printer, or to pdfFile when
// it is not empty. Stamps Today as the window's start-up print does.
int runStartupPrint(const QString& programDir, const AgendaOptions& options,
                    const QString& pdfFile);
