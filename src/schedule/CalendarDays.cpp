/*
 * Steps dates forward by carrying day into month and month into year.
 */
#include "schedule/CalendarDays.h"

bool YearIsLeap(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int MonthLength(int month, int year)
{
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the array directly.
    return lengths[month - 1] + (month == 2 && YearIsLeap(year) ? 1 : 0);
}

QDateTime NextCalendarDay(const QDateTime& d)
{
    int year = d.date().year();
    int month = d.date().month();
    int day = d.date().day() + 1;
    // 31 December 2023 gives day 32, then month 13, and ends as 1 January 2024.
    if (day > MonthLength(month, year)) {
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return QDateTime(QDate(year, month, day), QTime(0, 0));
}

QDateTime AdvanceDays(int n, const QDateTime& d)
{
    QDateTime result = d;
    // With n zero or negative, d comes back with its time kept; any step sets midnight.
    for (int i = 0; i < n; ++i)
        result = NextCalendarDay(result);
    return result;
}
