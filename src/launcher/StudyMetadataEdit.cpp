/*
 * Turns what the user typed about a study into header corrections that can be written as DICOM.
 * The constructor fills each field from prefill, the setters change fields and date, and overrides
 * compares the fields with prefill again to find the edits. Edits are trimmed, normalised where
 * age or modality needs it, laid over the record's stored corrections and checked together by
 * writable. The first failed check ends the save with its message and no corrections.
 */
#include "launcher/StudyMetadataEdit.h"

#include "dicom/Tags.h"
#include "launcher/LauncherDates.h"
#include "preferences/KeyShortcut.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace studymetadataedit {

// Characters as the user counts them: code points, not UTF-16 units.
qsizetype characterCount(const QString &text)
{
    return qsizetype(text.toUcs4().size());
}

} // namespace studymetadataedit

const QStringList MetadataEdit::keys = {patientName, age, sex, patientID, modality, studyType, comment};

MetadataEdit::MetadataEdit(StudyRecord record, QDate today, std::optional<QString> personName)
    : record_(std::move(record)), personName_(std::move(personName))
{
    // prefill reads record_ and personName_, so both must be initialised before this loop.
    for (const QString &key : keys)
        fields_[key] = prefill(key);
    const std::optional<QDate> stored = launcherDate(record_.date);
    scanDate_ = stored ? *stored : today;
}

QString MetadataEdit::prefill(const QString &key) const
{
    const StudyRecord &record = record_;
    if (key == patientName) {
        if (record.metadataOverride && record.metadataOverride->patient)
            return *record.metadataOverride->patient;
        // The files' name is taken only if it matches the catalogue once its carets become blanks:
        // "A^B" matches "A B" and is shown as "A^B". If the catalogue holds another name, that one
        // wins.
        if (personName_ && QString(*personName_).replace(u'^', u' ') == record.patient)
            return *personName_;
        return record.patient;
    }
    if (key == age)
        return record.age;
    if (key == sex)
        return record.sex.value_or(QString());
    if (key == patientID)
        return record.patientID;
    if (key == modality)
        return record.modalityText();
    if (key == studyType)
        return record.studyType();
    if (key == comment)
        return record.comment;
    return {};
}

QString MetadataEdit::field(const QString &key) const
{
    const auto found = fields_.find(key);
    return found == fields_.end() ? QString() : found->second;
}

void MetadataEdit::setField(const QString &key, const QString &text)
{
    fields_[key] = text;
}

void MetadataEdit::setScanDate(const QDate &date)
{
    // Setting the date already shown is no edit, so a widget echoing its value doesn't mark the
    // date for saving.
    if (date == scanDate_)
        return;
    scanDate_ = date;
    dateChanged_ = true;
}

bool MetadataEdit::offersUseScanDate() const
{
    return record_.date.isEmpty() && !dateChanged_;
}

void MetadataEdit::useScanDate()
{
    // Marks the date without changing it, which also makes offersUseScanDate false from then on.
    dateChanged_ = true;
}

std::vector<std::pair<QString, QString>> MetadataEdit::sexChoices() const
{
    std::vector<std::pair<QString, QString>> choices;
    const QString current = field(sex);
    // A value outside the four standard ones gets its own entry, so opening the form can show it
    // without replacing it.
    if (current != u"" && current != u"F" && current != u"M" && current != u"O")
        choices.emplace_back(current, current);
    choices.emplace_back(QStringLiteral("Unspecified"), QString());
    choices.emplace_back(QStringLiteral("Female"), QStringLiteral("F"));
    choices.emplace_back(QStringLiteral("Male"), QStringLiteral("M"));
    choices.emplace_back(QStringLiteral("Other"), QStringLiteral("O"));
    return choices;
}

// Plain numbers become years: "54" gives "054Y" and "+7" gives "007Y". "006m" passes as "006M",
// but "6M" lacks its three digits and is refused. "-5" turns into "-05Y" and "1000" stays as
// typed, so both fail the final pattern. Empty text is accepted and returned empty, which lets the
// user blank the age.
std::optional<QString> MetadataEdit::normalisedAge(const QString &trimmed)
{
    QString value = trimmed.toUpper();
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (number.match(value).hasMatch()) {
        bool ok = false;
        const long long years = value.toLongLong(&ok);
        // A number too large to read is no number below 1000 either.
        if (ok && years < 1000) {
            char text[32];
            std::snprintf(text, sizeof text, "%03lldY", years);
            value = QString::fromLatin1(text);
        }
    }
    static const QRegularExpression dicomAge(QStringLiteral("^[0-9]{3}[DWMY]$"));
    if (!value.isEmpty() && !dicomAge.match(value).hasMatch())
        return std::nullopt;
    return value;
}

// One bad piece refuses the whole text, while empty text gives an empty list. "PTCT, ct" is split
// and expanded to PT, CT, CT, sorted to CT, CT, PT and reduced to CT, PT.
std::optional<QStringList> MetadataEdit::modalityCodes(const QString &trimmed)
{
    static const QRegularExpression separators(QStringLiteral("[\\s/,;+\\\\]+"));
    static const QRegularExpression code(QStringLiteral("^[A-Z0-9_]{1,16}$"));
    QStringList codes;
    for (const QString &piece : trimmed.toUpper().split(separators, Qt::SkipEmptyParts)) {
        if (!code.match(piece).hasMatch())
            return std::nullopt;
        if (piece == u"PTCT")
            codes << QStringLiteral("PT") << QStringLiteral("CT");
        else
            codes << piece;
    }
    // Sorted by character code, not by the locale's collation.
    std::sort(codes.begin(), codes.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

bool MetadataEdit::writable(const StudyHeaderOverrides &overrides)
{
    for (const auto &[tag, edit] : overrides.dicomEdits()) {
        if (edit.vr == u"LT") {
            if (studymetadataedit::characterCount(edit.value) > 10240)
                return false;
        } else if (edit.vr == u"PN") {
            // The limit of 64 applies to each "=" separated group of a name, not to the whole
            // value.
            for (const QString &group : edit.value.split(u'='))
                if (studymetadataedit::characterCount(group) > 64)
                    return false;
        } else if (edit.vr != u"CS") {
            if (studymetadataedit::characterCount(edit.value) > 64)
                return false;
        }
        // A backslash separates the values of a multi-valued DICOM element. Modalities in Study
        // may hold several values; in the other edits it would split one text into several.
        if (tag != tags::modalitiesInStudy && edit.value.contains(u'\\'))
            return false;
        if (containsControlCharacters(edit.value))
            return false;
    }
    return true;
}

std::optional<QString> MetadataEdit::cellRefusal(const QString &key, const QString &text)
{
    // A lone surrogate would be written as no character at all.
    if (!text.isValidUtf16())
        return brokenTextMessage;
    // Only the one text is put into otherwise empty corrections, so the record's other values
    // can't cause a refusal. A key other than these two sets nothing.
    StudyHeaderOverrides value;
    if (key == studyType)
        value.type = text;
    else if (key == comment)
        value.comment = text;
    if (!writable(value))
        return limitMessage;
    return std::nullopt;
}

MetadataEdit::Result MetadataEdit::overrides() const
{
    // Starting from the stored corrections keeps those whose fields were left alone.
    StudyHeaderOverrides result = record_.metadataOverride.value_or(StudyHeaderOverrides{});
    const auto edited = [this](const QString &key) -> std::optional<QString> {
        // The comparison uses the untrimmed text, so an added trailing blank counts as an edit,
        // though the blank is then trimmed off. A cleared field yields an empty text, not none,
        // and is stored as an empty correction.
        const QString text = field(key);
        if (text == prefill(key))
            return std::nullopt;
        return text.trimmed();
    };
    if (const auto value = edited(patientName))
        result.patient = *value;
    if (const auto value = edited(age)) {
        const std::optional<QString> stored = normalisedAge(*value);
        if (!stored)
            return {std::nullopt, ageMessage};
        result.age = *stored;
    }
    if (const auto value = edited(sex))
        result.sex = *value;
    if (const auto value = edited(patientID))
        result.patientID = *value;
    if (const auto value = edited(studyType))
        result.type = *value;
    if (const auto value = edited(comment))
        result.comment = *value;
    if (dateChanged_)
        result.date = launcherDateText(scanDate_);
    if (const auto value = edited(modality)) {
        const std::optional<QStringList> codes = modalityCodes(*value);
        if (!codes)
            return {std::nullopt, modalityMessage};
        result.modalities = *codes;
    }
    // Checks the merged result, so a stored correction carried over can also refuse the save.
    if (!writable(result))
        return {std::nullopt, limitMessage};
    return {result, {}};
}
