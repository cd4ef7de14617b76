/*
 * Derives the day, minute and phase label of a series from dataset attributes, combines such
 * records, and turns them into display text and JSON. The constructor walks date, time and label
 * sources in a fixed order and takes the first usable one, with the helpers above it doing the
 * parsing. Merging compares days as text, which gives the order in time because the constructor
 * stores them as eight digits, year first. An unknown minute stays distinct from midnight
 * throughout, also in the JSON, where its key is left out.
 */
#include "dicom/AcquisitionInfo.h"

#include "dicom/Tags.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// Cuts a date-time at its first non-number, which drops a fraction or UTC offset:
// "20240131143005.5+0100" becomes "20240131143005".
QString leadingNumerals(const QString &text)
{
    qsizetype length = 0;
    while (length < text.size() && text[length].isNumber())
        ++length;
    return text.left(length);
}

// True for empty text as well, so the caller tests the length first.
bool isNumeral(const QString &text)
{
    for (QChar c : text)
        if (!c.isNumber())
            return false;
    return true;
}

// A base-10 integer with an optional sign, ASCII digits only.
std::optional<int> integer(QStringView text)
{
    int sign = 1;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        sign = text.front() == u'-' ? -1 : 1;
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return sign * value;
}

// Reads the first four characters as hours and minutes and ignores the rest: "143005" gives 14 *
// 60 + 30 = 870. Slices of two characters also keep integer() far from overflow.
std::optional<std::int64_t> minuteOfDay(const QString &candidate)
{
    if (candidate.size() < 4)
        return std::nullopt;
    const auto hours = integer(QStringView(candidate).mid(0, 2));
    const auto minutes = integer(QStringView(candidate).mid(2, 2));
    if (!hours || !minutes || *hours < 0 || *hours > 23 || *minutes < 0 || *minutes > 59)
        return std::nullopt;
    return std::int64_t(*hours) * 60 + *minutes;
}

// Lower case, cut at everything but letters, marks and numbers, single blanks.
QString normalizedWords(const QString &text)
{
    QStringList pieces;
    QString piece;
    for (QChar c : text.toLower()) {
        // Marks belong to the word, so a combining accent does not split it.
        if (c.isLetter() || c.isMark() || c.isNumber()) {
            piece.append(c);
        } else if (!piece.isEmpty()) {
            pieces.append(piece);
            piece.clear();
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces.join(u' ');
}

QString capitalized(const QString &word)
{
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// The first rule that hits wins: "Delayed blood pool" gives "Blood Pool", not "Delayed".
QString phaseLabel(const QString &text, bool isCT)
{
    const QString words = normalizedWords(text);
    if (words.isEmpty())
        return {}; // no keyword, and the time-point pattern needs a digit
    // The blank that ends "ac bp " requires a further word after it.
    if (words.contains(u"blood pool") || words.contains(u"bloodpool") || (isCT && words.startsWith(u"ac bp ")))
        return QStringLiteral("Blood Pool");
    for (const QString &word : words.split(u' ', Qt::SkipEmptyParts))
        if (word == u"early" || word == u"delayed" || word == u"late")
            return capitalized(word);
    // Runs on the normalized words, so "Phase_2" matches as "phase 2", while "phase2" and "phase
    // 2a" do not.
    static const QRegularExpression timePoint(QStringLiteral("\\b(time ?point|phase) [0-9]+\\b"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    const auto match = timePoint.match(words);
    if (!match.hasMatch())
        return {};
    QStringList parts = match.captured(0).split(u' ');
    for (QString &part : parts)
        part = capitalized(part);
    return parts.join(u' ');
}

} // namespace

AcquisitionInfo::AcquisitionInfo(const Dataset &dataset, const QString &dateTime)
{
    const QString stamp = dateTime.isEmpty() ? dataset.string(tags::acquisitionDateTime) : dateTime;
    const QString digits = leadingNumerals(stamp);

    // A truncated stamp such as "202401" fails the length test below, and the next source gets its
    // turn.
    const QString days[] = {digits.left(8), dataset.string(tags::acquisitionDate),
                            dataset.string(tags::seriesDate), dataset.string(tags::studyDate)};
    for (const QString &candidate : days) {
        if (candidate.size() == 8 && isNumeral(candidate)) {
            day = candidate;
            break;
        }
    }

    // Chosen independently of the day, so the two may come from different attributes.
    const QString times[] = {digits.size() > 8 ? digits.mid(8) : QString(), dataset.string(tags::acquisitionTime),
                             dataset.string(tags::seriesTime)};
    for (const QString &candidate : times) {
        // Tests whether a value exists, not whether it is non-zero, so midnight (0) ends the
        // search too.
        if ((minute = minuteOfDay(candidate)))
            break;
    }

    QString timePoint = dataset.string(tags::timePointDescription);
    if (timePoint.isEmpty())
        timePoint = dataset.string(tags::timePointID);
    // An explicit time point is kept verbatim, without the normalizing and keyword search that
    // descriptions go through.
    if (!timePoint.isEmpty()) {
        label = timePoint;
        return;
    }
    const bool isCT = dataset.string(tags::modality) == u"CT";
    label = phaseLabel(dataset.string(tags::seriesDescription), isCT);
    if (label.isEmpty())
        label = phaseLabel(dataset.string(tags::protocolName), isCT);
}

void AcquisitionInfo::merge(const AcquisitionInfo &other)
{
    // Labels are merged regardless of time, so the order of the merge calls decides which one
    // stays.
    if (label.isEmpty())
        label = other.label;

    bool otherIsEarlier = false;
    if (day != other.day) {
        // An empty day sorts after every day.
        otherIsEarlier = !other.day.isEmpty() && (day.isEmpty() || other.day < day);
    } else {
        // Within one day a missing minute sorts last; on a tie the present pair stays.
        otherIsEarlier = other.minute && (!minute || *other.minute < *minute);
    }
    // Both fields move together, even if the earlier day has no minute: keeping the old minute
    // would pair it with a day it was not recorded for.
    if (otherIsEarlier) {
        day = other.day;
        minute = other.minute;
    }
}

QString AcquisitionInfo::displayText() const
{
    QStringList parts;
    // fromJson accepts a day of any length, so the length is checked before slicing.
    if (day.size() == 8)
        parts.append(day.left(4) + u'-' + day.mid(4, 2) + u'-' + day.mid(6, 2));
    if (minute) {
        // Integer division as written, also for minutes outside one day that
        // only a hand-edited catalogue can hold.
        const std::int64_t value = *minute;
        parts.append(QStringLiteral("%1:%2")
                         .arg(value / 60, 2, 10, QLatin1Char('0'))
                         .arg(value % 60, 2, 10, QLatin1Char('0')));
    }
    return parts.join(u" \u00b7 ");
}

QJsonObject AcquisitionInfo::toJson() const
{
    QJsonObject object{{QStringLiteral("day"), day}, {QStringLiteral("label"), label}};
    if (minute)
        object.insert(QStringLiteral("minute"), qint64(*minute));
    return object;
}

std::optional<AcquisitionInfo> AcquisitionInfo::fromJson(const QJsonObject &object)
{
    const QJsonValue dayValue = object.value(QStringLiteral("day"));
    const QJsonValue labelValue = object.value(QStringLiteral("label"));
    const QJsonValue minuteValue = object.value(QStringLiteral("minute"));
    if (!dayValue.isString() || !labelValue.isString())
        return std::nullopt;
    AcquisitionInfo info(dayValue.toString(), std::nullopt, labelValue.toString());
    // The counterpart of toJson leaving the key out: no minute is valid, a minute of another type
    // is not.
    if (minuteValue.isUndefined() || minuteValue.isNull())
        return info;
    if (!minuteValue.isDouble())
        return std::nullopt;
    const double number = minuteValue.toDouble();
    // Whole numbers within the exactly representable range only.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    // The checks above keep this cast defined: their bound, 2^53, lies well inside the 64-bit
    // range.
    info.minute = std::int64_t(number);
    return info;
}
