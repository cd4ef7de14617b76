/*
 * Finds a study's type label by looking for keywords in its header texts, and ranks two labels
 * found earlier. The data set overload gathers the texts, joins and lower-cases them and passes
 * them to the text overload, which walks the keyword table from the top and returns the label of
 * the first hit. The row order thus settles texts that fit several types. Ranking goes by the
 * order of the enumeration's cases instead, so the two orders must be kept in step.
 */
#include "catalog/DetectedStudyType.h"

#include "dicom/Tags.h"

#include <QStringList>

namespace {

struct Keywords {
    DetectedStudyType type;
    // Refers to an array that lives as long as the row only because the table initialises it in
    // place.
    std::initializer_list<const char *> words;
};

// Lower-case keywords per type, in order of precedence. "cta" must be a whole
// word (it is inside "octahedral"); every other keyword matches inside words.
const Keywords keywordTable[] = {
    {DetectedStudyType::psma, {"psma", "piflufolastat", "gozetotide"}},
    {DetectedStudyType::fdg, {"fdg", "fluorodeoxyglucose", "fludeoxyglucose"}},
    {DetectedStudyType::parathyroid, {"parathyroid"}},
    {DetectedStudyType::cardiac, {"cardiac", "myocard", "perfusion heart", "sestamibi stress"}},
    {DetectedStudyType::cta, {"cta", "ct angio", "angiography ct"}},
    {DetectedStudyType::bone, {"bone", "skeletal", "medronate", "oxidronate", "mdp", "hdp"}},
};

// Compared by content with each keyword, so it must stay spelled as in the table; otherwise that
// keyword would match inside words too.
constexpr const char *wholeWordKeyword = "cta";

bool isWordCharacter(char32_t c)
{
    // Marks count, so a letter followed by a combining accent stays in one word. An underscore
    // does not, so "cta_head" contains the word "cta".
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return true;
    default:
        return false;
    }
}

// Whether word occurs in text as a whole word: bounded by the text's ends or
// by characters outside the Unicode letter, mark and number classes.
bool containsWord(const QString &text, QStringView word)
{
    // Whole code points are needed to classify characters that QString stores as surrogate pairs.
    const std::u32string codePoints = text.toStdU32String();
    const std::u32string target = word.toString().toStdU32String();
    std::size_t start = 0;
    // Each pass takes one run of word characters and steps over the character that ended it: "ct
    // cta" gives "ct" from 0, then "cta" from 3. Neighbouring separators give empty runs, which
    // match no keyword. The bound also keeps compare from throwing for a start past the end.
    while (start <= codePoints.size()) {
        std::size_t end = start;
        while (end < codePoints.size() && isWordCharacter(codePoints[end]))
            ++end;
        if (codePoints.compare(start, end - start, target) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

QStringList headerTexts(const Dataset &dataset)
{
    QStringList texts{dataset.string(tags::studyDescription), dataset.string(tags::seriesDescription),
                      dataset.string(tags::protocolName)};
    const auto info = dataset.items.find(tags::radiopharmaceuticalInformation);
    if (info == dataset.items.end())
        return texts;
    for (const Dataset &item : info->second) {
        texts.append(item.string(tags::radiopharmaceutical));
        const auto codes = item.items.find(tags::radiopharmaceuticalCode);
        // An item without a code sequence has already added its radiopharmaceutical text.
        if (codes == item.items.end())
            continue;
        for (const Dataset &code : codes->second)
            texts.append(code.string(tags::codeMeaning));
    }
    return texts;
}

} // namespace

std::optional<QString> detectStudyType(const QString &text)
{
    // "bone psma" gives PSMA, because that row is tried first. The search is case-sensitive, so
    // upper-case text finds nothing.
    for (const auto &row : keywordTable) {
        for (const char *keyword : row.words) {
            const QLatin1String word(keyword);
            const bool matches = word == QLatin1String(wholeWordKeyword) ? containsWord(text, QString(word))
                                                                     : text.contains(word);
            if (matches)
                return rawValue(row.type);
        }
    }
    return std::nullopt;
}

std::optional<QString> detectStudyType(const Dataset &dataset)
{
    // Joined with blanks, so that a keyword of two words may span two texts.
    return detectStudyType(headerTexts(dataset).join(u' ').toLower());
}

std::optional<QString> preferredStudyTypeLabel(const std::optional<QString> &a,
                                               const std::optional<QString> &b)
{
    // For "Bone" and "FDG" the walk meets fdg first and returns "FDG", whichever argument holds
    // it.
    for (const DetectedStudyType type : allCases<DetectedStudyType>()) {
        const QString raw = rawValue(type);
        if ((a && *a == raw) || (b && *b == raw))
            return raw;
    }
    return std::nullopt;
}
