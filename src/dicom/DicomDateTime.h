#pragma once

// Instants read from DICOM date-time texts. DICOM writes up to six fraction
// digits, so instants are kept in whole microseconds: a fraction survives a
// read, a comparison and a store exactly as written.

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

using Instant = std::chrono::sys_time<std::chrono::microseconds>;

// Seconds east of UTC of an offset text "+hhmm" / "-hhmm"; 0 (UTC) for any
// other text.
int zoneOffsetSeconds(QStringView zone);

// A DICOM date-time "yyyyMMddHHmmss[.f…][±hhmm]". A time without its own
// offset is taken in `zone` (Timezone Offset From UTC), and in UTC when that
// is empty too. A date alone, a time alone or a time without seconds gives
// nothing, as does any impossible calendar value.
std::optional<Instant> dicomDateTime(QStringView text, QStringView zone);

// "yyyyMMdd" of the calendar day of an instant in the given offset.
QString dicomDay(Instant instant, QStringView zone);

// "HH:mm:ss" of an instant's time of day in the given offset.
QString clockText(Instant instant, QStringView zone);

// Seconds from `from` to `to`, as a double.
double secondsBetween(Instant from, Instant to);
