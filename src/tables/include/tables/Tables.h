#pragma once

// The table access layer: a session with passwords and directories, tables opened by alias,
// indexes, ranges, filter lines, key search, typed fields and lookup fields. Read only.

#include "tables/Field.h"
#include "tables/FilteredTable.h"
#include "tables/Session.h"
#include "tables/Table.h"

#include "paradox/Reading.h"
#include "paradox/Table.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>
