#pragma once

#include <QDateTime>

bool YearIsLeap(int year);
int MonthLength(int month, int year);
QDateTime NextCalendarDay(const QDateTime& d);    // the next day at midnight
QDateTime AdvanceDays(int n, const QDateTime& d); // n <= 0: d unchanged
