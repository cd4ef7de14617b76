/*
 * Converts between dates and the filter's text bounds, and keeps the preset and custom-range modes
 * in step with those bounds. The bounds live in the caller's StudyFilters; the object itself holds
 * just the clock and the custom flag. Presets are worked out anew from today's date on each call,
 * so whether bounds match a preset can change overnight. Call shown() when the block appears and
 * filtersChanged() after the filters change, or the flag no longer fits the bounds.
 */
#include "launcher/LauncherDates.h"

#include "catalog/StudyFilters.h"

#include <QLocale>

QString launcherDateText(const QDate &date)
{
    if (!date.isValid())
        return {};
    return QLocale::c().toString(date, QStringLiteral("yyyy-MM-dd"));
}

std::optional<QDate> launcherDate(const QString &text)
{
    // Text of the right shape that names no real day, such as "2024-02-30", gives an invalid date
    // and so none.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QDate LauncherDateFilter::systemToday()
{
    return QDate::currentDate();
}

const std::vector<QStringList> &LauncherDateFilter::presetRows()
{
    // The titles are also the keys presetRange() compares with: one changed here alone would fall
    // through to empty bounds there.
    static const std::vector<QStringList> rows{
        {allDates, QStringLiteral("Today"), QStringLiteral("Last Week")},
        {QStringLiteral("Last 2 Weeks"), QStringLiteral("Last Month"), customRange},
    };
    return rows;
}

// An empty function is replaced by the system clock, since calling it would throw.
LauncherDateFilter::LauncherDateFilter(Clock today) : today_(today ? std::move(today) : Clock(systemToday)) {}

QString LauncherDateFilter::todayText() const
{
    return launcherDateText(today_());
}

LauncherDateRange LauncherDateFilter::presetRange(const QString &title) const
{
    // Both ends count: on 2024-03-10 "Last Week" starts at 2024-03-04, seven days with today. A
    // month back is cut to that month's length, so 2024-03-31 gives 2024-02-29.
    const QDate today = today_();
    QDate since;
    if (title == QStringLiteral("Today"))
        since = today;
    else if (title == QStringLiteral("Last Week"))
        since = today.addDays(-6);
    else if (title == QStringLiteral("Last 2 Weeks"))
        since = today.addDays(-13);
    else if (title == QStringLiteral("Last Month"))
        since = today.addMonths(-1);
    else
        return {};
    // Where the calendar cannot go back that far, the range starts today.
    if (!since.isValid())
        since = today;
    return {launcherDateText(since), launcherDateText(today)};
}

bool LauncherDateFilter::isSelected(const QString &title, const StudyFilters &filters) const
{
    if (title == customRange)
        return custom_;
    return !custom_ && presetRange(title) == LauncherDateRange{filters.since, filters.until};
}

void LauncherDateFilter::choose(const QString &title, StudyFilters &filters)
{
    custom_ = title == customRange;
    if (!custom_) {
        const LauncherDateRange range = presetRange(title);
        filters.since = range.since;
        filters.until = range.until;
        return;
    }
    const QString today = todayText();
    // Bounds already set are kept. From is filled first, because Through then takes the later of
    // From and today: a From of 2030-01-01 in 2024 gives Through the same day, not an earlier one.
    if (filters.since.isEmpty())
        filters.since = filters.until.isEmpty() ? today : filters.until;
    if (filters.until.isEmpty())
        filters.until = std::max(filters.since, today);
}

QDate LauncherDateFilter::fromDate(const StudyFilters &filters) const
{
    return launcherDate(filters.since).value_or(today_());
}

QDate LauncherDateFilter::throughDate(const StudyFilters &filters) const
{
    return launcherDate(filters.until).value_or(today_());
}

void LauncherDateFilter::pickFrom(const QDate &date, StudyFilters &filters) const
{
    const QString text = launcherDateText(date);
    if (text.isEmpty())
        return;
    filters.since = text;
    // An empty Through sorts before any date, so it is filled as well and the range becomes that
    // one day.
    if (filters.until < filters.since)
        filters.until = text;
}

void LauncherDateFilter::pickThrough(const QDate &date, StudyFilters &filters) const
{
    const QString text = launcherDateText(date);
    if (text.isEmpty())
        return;
    filters.until = text;
    // An empty From is never the greater text, so it stays open here.
    if (filters.until < filters.since)
        filters.since = text;
}

void LauncherDateFilter::shown(const StudyFilters &filters)
{
    const LauncherDateRange bounds{filters.since, filters.until};
    // Assumes custom until a preset matches; "All Dates" matches two empty bounds. A "Last Week"
    // set yesterday shows as custom today.
    custom_ = true;
    for (const QStringList &row : presetRows())
        for (const QString &title : row)
            if (title != customRange && presetRange(title) == bounds)
                custom_ = false;
}

void LauncherDateFilter::filtersChanged(const StudyFilters &filters)
{
    if (filters.since.isEmpty() && filters.until.isEmpty())
        custom_ = false;
}
