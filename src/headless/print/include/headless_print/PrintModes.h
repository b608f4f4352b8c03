#pragma once

// The headless print modes, which print to a queue through Qt's print support.

#include "headless/HeadlessSchedule.h"

#include <QPageSize>
#include <QString>

#include <optional>

// Where a headless print goes: a PDF file when one is named, else a print queue (the default
// queue when none is named). The paper is the queue's own, or the locale's for a PDF, unless
// one is given.
struct PrintTarget {
    QString pdfFile = {};
    QString printer = {};
    std::optional<QPageSize::PageSizeId> paper = {};
};

// The once-a-day start-up print without a window, as the window's show step ends: nothing when
// EVENT.DB is empty or AutoPrint is not "TRUE"; else the day is claimed in the settings file and
// printed when not yet printed today. Ends with one line on stderr saying what it did. Returns
// the exit status: 1 when the settings file cannot be written (nothing printed).
int runStartupPrint(const QString& programDir, const AgendaOptions& options,
                    const PrintTarget& target);

// The Print button without a window: prints the selection now on the target and stamps Today.
// Returns 3 when nothing is selected.
int runPrint(const QString& programDir, const AgendaOptions& options, const PrintTarget& target);
