/*
 * Turns DICOM date-time texts into UTC instants in whole microseconds, and instants back into day
 * and clock texts in a given offset. Parsing is strict: a malformed stamp or offset yields
 * nothing. Formatting instead carries on in UTC when the offset has the wrong length or lacks its
 * digits. Both directions share the digit helpers, which leave length checks to their callers.
 */
#include "dicom/DicomDateTime.h"

#include "base/TextFormat.h"

#include <QList>

#include <cstdio>

using namespace std::chrono;

namespace {

bool allDigits(QStringView text)
{
    // An empty text passes, so fixed-width fields have their size checked separately.
    for (QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

int digitsValue(QStringView text)
{
    // Expects digits only, few enough for an int; the fields read here have at most four.
    int value = 0;
    for (QChar c : text)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// "+hhmm" or "-hhmm" as seconds east of UTC; nothing for any other text.
std::optional<int> strictOffset(QStringView zone)
{
    if (zone.size() != 5 || (zone[0] != u'+' && zone[0] != u'-') || !allDigits(zone.mid(1)))
        return std::nullopt;
    const int hours = digitsValue(zone.mid(1, 2));
    const int minutes = digitsValue(zone.mid(3, 2));
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int sign = zone[0] == u'-' ? -1 : 1;
    return sign * (hours * 3600 + minutes * 60);
}

// Microseconds of a fraction's digits, rounded half up at the seventh digit.
std::int64_t fractionMicroseconds(QStringView piece)
{
    if (allDigits(piece)) {
        std::int64_t micro = 0;
        // Missing digits count as zeros, so "5" gives 500000; with "1234565" the seventh digit
        // lifts 123456 to 123457. Seven nines give 1000000, a full second that the caller's
        // addition carries over.
        for (int i = 0; i < 6; ++i)
            micro = micro * 10 + (i < piece.size() ? piece[i].unicode() - u'0' : 0);
        if (piece.size() > 6 && piece[6] >= u'5')
            ++micro;
        return micro;
    }
    // Anything else that still reads as a decimal "0.<piece>" counts, within a
    // second; the rest contributes nothing.
    const auto value = parseDecimal(QStringLiteral("0.") + piece.toString());
    if (!value || *value < 0 || *value >= 1)
        return 0;
    return std::int64_t(*value * 1e6 + 0.5);
}

} // namespace

int zoneOffsetSeconds(QStringView zone)
{
    if (zone.size() != 5)
        return 0;
    const QStringView hours = zone.mid(1, 2);
    const QStringView minutes = zone.mid(3, 2);
    if (!allDigits(hours) || !allDigits(minutes))
        return 0;
    const int sign = zone[0] == u'-' ? -1 : 1;
    return sign * (digitsValue(hours) * 3600 + digitsValue(minutes) * 60);
}

std::optional<Instant> dicomDateTime(QStringView text, QStringView zone)
{
    qsizetype signAt = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'+' || text[i] == u'-') {
            signAt = i;
            break;
        }
    }
    const QStringView body = signAt < 0 ? text : text.first(signAt);
    const QStringView suffix = signAt < 0 ? QStringView() : text.sliced(signAt);

    const auto pieces = body.split(u'.', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QStringView stamp = pieces.front();
    if (stamp.size() != 14 || !allDigits(stamp))
        return std::nullopt;

    // The text's own offset wins over the zone argument; a malformed one fails the whole read
    // instead of falling back.
    const QStringView zoneText = !suffix.isEmpty() ? suffix : (!zone.isEmpty() ? zone : u"+0000");
    const auto offset = strictOffset(zoneText);
    if (!offset)
        return std::nullopt;

    const year_month_day date{year(digitsValue(stamp.mid(0, 4))),
                              month(unsigned(digitsValue(stamp.mid(4, 2)))),
                              day(unsigned(digitsValue(stamp.mid(6, 2))))};
    const int h = digitsValue(stamp.mid(8, 2));
    const int m = digitsValue(stamp.mid(10, 2));
    const int s = digitsValue(stamp.mid(12, 2));
    // Rejects days such as 30 February, and also second 60, so a leap second gives nothing.
    if (!date.ok() || h > 23 || m > 59 || s > 59)
        return std::nullopt;

    // The stamp is local time, so the offset is subtracted: 120000 at +0200 becomes 10:00 UTC.
    Instant instant = sys_days(date) + hours(h) + minutes(m) + seconds(s) - seconds(*offset);
    // Empty parts were skipped above, so a stamp with a bare trailing dot has one piece and keeps
    // whole seconds.
    if (pieces.size() == 2)
        instant += microseconds(fractionMicroseconds(pieces[1]));
    return instant;
}

QString dicomDay(Instant instant, QStringView zone)
{
    const auto local = instant + seconds(zoneOffsetSeconds(zone));
    // Rounding down, not toward zero, keeps instants before 1970 on their own day.
    const year_month_day date{floor<days>(local)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02u%02u", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()));
    return QString::fromLatin1(text);
}

QString clockText(Instant instant, QStringView zone)
{
    const auto local = instant + seconds(zoneOffsetSeconds(zone));
    // Both floors round down, so the difference lies between 0 and 86399 seconds, before 1970 too.
    const auto sinceMidnight = floor<seconds>(local) - floor<days>(local);
    const hh_mm_ss clock{sinceMidnight};
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return QString::fromLatin1(text);
}

double secondsBetween(Instant from, Instant to)
{
    return double((to - from).count()) / 1e6;
}
