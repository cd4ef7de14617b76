/*
 * Composes a text line for each radiopharmaceutical item of a PT or NM data set, with tracer,
 * nuclide, dose, clock times and uptake. The acquisition day and time are settled once and passed
 * to the composition of each item's line. A part that cannot be formed is left out, so incomplete
 * data shorten a line instead of suppressing it. Clock texts need only two leading digits, while
 * the uptake needs full instants and is stricter.
 */
#include "volume/TracerFooter.h"

#include "dicom/CodeMeaning.h"
#include "dicom/Tags.h"
#include "base/TextFormat.h"
#include "volume/TracerAdministration.h"

namespace {

const QString separator = QStringLiteral("   \u00b7   ");

// The leading run of characters with a numeric value.
QString leadingDigits(const QString &text)
{
    qsizetype length = 0;
    while (length < text.size() && text[length].isNumber())
        ++length;
    return text.left(length);
}

} // namespace

namespace TracerFooter {

QString clock(const QString &time)
{
    // Reading stops at the first character that is not a number, so "101530.25" gives 10:15:30
    // without its fraction.
    const QString digits = leadingDigits(time).left(6);
    if (digits.size() < 2)
        return {};
    QStringList pairs;
    for (qsizetype i = 0; i < digits.size(); i += 2)
        pairs.append(digits.mid(i, 2));
    return pairs.join(u':');
}

std::optional<Instant> instant(const QString &day, const QString &time, const QString &zone)
{
    if (day.size() != 8 || time.size() < 4)
        return std::nullopt;
    const QString digits = leadingDigits(time);
    if (digits.size() != 4 && digits.size() != 6)
        return std::nullopt;
    // Missing seconds are inserted before whatever follows the digits, so "1015+0100" becomes
    // "101500+0100" and the offset keeps its place at the end.
    const QString text = day + digits + (digits.size() == 4 ? QStringLiteral("00") : QString())
        + time.mid(digits.size());
    return dicomDateTime(text, zone);
}

QString codeText(Tag sequence, const Dataset &item)
{
    const auto found = item.items.find(sequence);
    if (found == item.items.end() || found->second.empty())
        return {};
    // Only the first item of the sequence is used; its code value stands in when the meaning is
    // empty.
    const Dataset &code = found->second.front();
    const QString meaning = code.string(tags::codeMeaning);
    return meaning.isEmpty() ? code.string(tags::codeValue) : meaning;
}

std::optional<QString> line(const Dataset &item, const Dataset &dataset, const QString &time,
                            const QString &day, const QString &zone)
{
    QStringList parts;
    QString pharmaceutical = item.string(tags::radiopharmaceutical);
    if (pharmaceutical.isEmpty())
        pharmaceutical = codeText(tags::radiopharmaceuticalCode, item);
    if (!pharmaceutical.isEmpty())
        parts.append(shownCodeMeaning(pharmaceutical));
    const QString nuclide = codeText(tags::radionuclideCode, item);
    if (!nuclide.isEmpty())
        parts.append(shownCodeMeaning(nuclide));
    if (const auto dose = administeredDoseMBq(dataset, item))
        parts.append(QStringLiteral("Dose %1 MBq / %2 mCi").arg(formatFixed(*dose, 2), formatFixed(*dose / 37, 2)));

    const QString startStamp = item.string(tags::radiopharmaceuticalStartDateTime);
    // A full date and time starts with an eight-digit day, so the clock part begins at index 8. A
    // stamp holding only a day leaves this empty and the injected time is omitted.
    const QString start =
        startStamp.isEmpty() ? item.string(tags::radiopharmaceuticalStartTime) : startStamp.mid(8);
    const QString injected = clock(start);
    if (!injected.isEmpty())
        parts.append(QStringLiteral("Injected ") + injected);
    const QString acquired = clock(time);
    if (!acquired.isEmpty())
        parts.append(QStringLiteral("Acquired ") + acquired);

    // Two times of day alone still give an interval: place both on one day.
    const QString acquisitionDay = day.isEmpty() && startStamp.isEmpty() ? QStringLiteral("20000101") : day;
    // When the injection is dated but the acquisition day is unknown, the day stays empty,
    // instant() returns nothing and no uptake is shown.
    const auto acquisitionInstant = instant(acquisitionDay, time, zone);
    // This local hides the function of the same name declared in TracerAdministration.h. An
    // undated start borrows the acquisition day and may be moved back one day below.
    auto injectionInstant = instant(startStamp.isEmpty() ? acquisitionDay : startStamp.left(8), start, zone);
    if (injectionInstant && acquisitionInstant && startStamp.isEmpty() && *injectionInstant > *acquisitionInstant)
        *injectionInstant -= std::chrono::days(1);
    // A dated injection later than the acquisition is not shifted, so it gives no uptake.
    if (injectionInstant && acquisitionInstant && *injectionInstant <= *acquisitionInstant) {
        const double minutes = secondsBetween(*injectionInstant, *acquisitionInstant) / 60;
        parts.append(QStringLiteral("Uptake %1 min").arg(formatFixed(minutes, 1)));
    }

    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(separator);
}

QStringList lines(const Dataset &dataset, const QString &acquisition)
{
    const QString modality = dataset.string(tags::modality);
    if (modality != u"PT" && modality != u"NM")
        return {};
    // The caller's stamp wins over the stored date-time, which wins over the separate date and
    // time. Day and time are taken from the same choice, so two sources are not mixed.
    const QString stamp = acquisition.isEmpty() ? dataset.string(tags::acquisitionDateTime) : acquisition;
    const QString day = stamp.isEmpty() ? dataset.string(tags::acquisitionDate) : stamp.left(8);
    const QString time = stamp.isEmpty() ? dataset.string(tags::acquisitionTime) : stamp.mid(8);
    const QString zone = dataset.string(tags::timezoneOffset);

    static const std::vector<Dataset> oneEmptyItem(1);
    const auto found = dataset.items.find(tags::radiopharmaceuticalInformation);
    const auto &items = found == dataset.items.end() || found->second.empty() ? oneEmptyItem : found->second;
    QStringList result;
    for (const Dataset &item : items)
        if (const auto text = line(item, dataset, time, day, zone))
            result.append(*text);
    return result;
}

} // namespace TracerFooter
