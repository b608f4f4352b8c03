#pragma once

#include "startup/CommandLine.h"
#include "startup/Headless.h"

#include <QLocale>
#include <QPageSize>

#include <optional>

// The one way a headless run tells its operator something: "vantrel: MESSAGE" on stderr. Its
// errors, the line that ends a print, a message box's text and a failed settings write all go
// through here.
void tellOperator(const QString& message);

// The agenda of the current selection on stdout, in the command's format. Returns the exit
// status (NothingSelected when no event is listed); throws on errors.
int printAgenda(const QString& programDir, const CommandLine::Command& command);

// The calendar of the current selection as a PDF file ("-": stdout), also when nothing is
// selected: one page with the heading and an empty table. No Today stamp: this is an export.
// Returns the exit status; throws on errors.
// The paper is the one given, else the locale's.
int printAgendaToPdf(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile, std::optional<QPageSize::PageSizeId> paper = {});

// Where a headless print goes: a PDF file when one is named, else a print queue (the default
// queue when none is named). The paper is the queue's own, or the locale's for a PDF, unless
// one is given.
struct PrintTarget {
    QString pdfFile = {};
    QString printer = {};
    std::optional<QPageSize::PageSizeId> paper = {};
};

// A PDF's paper: the one given, else the locale's (A4 outside the US and Canada).
QPageSize::PageSizeId pdfPaper(std::optional<QPageSize::PageSizeId> paper,
                               const QLocale& locale = QLocale::system());

// The once-a-day start-up print without a window, as the window's show step ends: nothing when
// EVENT.DB is empty or AutoPrint is not "TRUE"; else the day is claimed in the settings file and
// printed when not yet printed today. Ends with one line on stderr saying what it did. Returns
// the exit status: 1 when the settings file cannot be written (nothing printed).
int runStartupPrint(const QString& programDir, const AgendaOptions& options,
                    const PrintTarget& target);
int runStartupPrint(const QString& programDir, const AgendaOptions& options,
                    const QString& pdfFile);

// The Print button without a window: prints the selection now on the target and stamps Today.
// Returns 3 when nothing is selected.
int runPrint(const QString& programDir, const AgendaOptions& options, const PrintTarget& target);
