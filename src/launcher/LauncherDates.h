#pragma once

// The "Scan Date" block of the launcher's filters, without its widgets: the
// date texts every launcher date is written in, the preset ranges ("Today",
// "Last Week", ...) and the custom-range rules of the From and Through
// pickers. The bounds are "yyyy-MM-dd" texts, so comparing them as plain text
// orders them by date; an empty text sets no bound. "Today" comes from a
// clock the owner passes in, so the rules can be checked on any day.

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct StudyFilters;

// "yyyy-MM-dd" of the Gregorian date, with ASCII digits whatever the locale;
// the empty text for an invalid date.
QString launcherDateText(const QDate &date);
// The date of such a text; none when the text is not one.
std::optional<QDate> launcherDate(const QString &text);

struct LauncherDateRange {
    QString since;
    QString until;
    friend bool operator==(const LauncherDateRange &, const LauncherDateRange &) = default;
};

class LauncherDateFilter
{
public:
    using Clock = std::function<QDate()>;
    // The local calendar day now.
    static QDate systemToday();

    static inline const QString allDates = QStringLiteral("All Dates");
    static inline const QString customRange = QStringLiteral("Custom Range");
    // The preset titles by row, left to right.
    static const std::vector<QStringList> &presetRows();

    explicit LauncherDateFilter(Clock today = systemToday);

    // The bounds a preset sets with today's date; empty for "All Dates" and
    // "Custom Range" (and any other title).
    LauncherDateRange presetRange(const QString &title) const;
    QString todayText() const;

    // The custom-range mode: the pickers show and "Custom Range" is selected.
    bool custom() const { return custom_; }
    bool isSelected(const QString &title, const StudyFilters &filters) const;
    void choose(const QString &title, StudyFilters &filters);
    // What the pickers show: the bound's date, else today.
    QDate fromDate(const StudyFilters &filters) const;
    QDate throughDate(const StudyFilters &filters) const;
    // A picked From date; Through follows when it would lie before it.
    void pickFrom(const QDate &date, StudyFilters &filters) const;
    // A picked Through date; From follows when it is set and lies after it.
    void pickThrough(const QDate &date, StudyFilters &filters) const;
    // The block is shown: custom unless the bounds are those of a preset now.
    void shown(const StudyFilters &filters);
    // The filter changed: both bounds empty ends the custom range.
    void filtersChanged(const StudyFilters &filters);

private:
    Clock today_;
    bool custom_ = false;
};
