#pragma once

#include "headless/CommandLine.h"

#include <QString>

// The agenda of the current selection on stdout, in the command's format. Returns the exit
// status (NothingSelected when no event is listed); throws on errors.
int printAgenda(const QString& programDir, const CommandLine::Command& command);
