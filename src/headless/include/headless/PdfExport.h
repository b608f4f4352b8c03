#pragma once

#include "headless/HeadlessSchedule.h"

#include <QPageSize>
#include <QString>

#include <optional>

// The calendar of the current selection as a PDF file ("-": stdout), also when nothing is
// selected: one page with the heading and an empty table. No Today stamp: this is an export.
// Returns the exit status; throws on errors.
// The paper is the one given, else the locale's.
int printAgendaToPdf(const QString& programDir, const AgendaOptions& options,
                     const QString& pdfFile, std::optional<QPageSize::PageSizeId> paper = {});
