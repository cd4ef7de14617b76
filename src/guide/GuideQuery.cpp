#include "guide/GuideQuery.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <utility>

namespace {

// A text as it is compared, with the original code units each of its units
// came from.
struct FoldedText {
    QString folded;
    std::vector<int> originStart; // per unit of folded
    std::vector<int> originEnd;   // per unit of folded, one past the last
};

bool isDropped(char32_t codePoint)
{
    return QChar::category(codePoint) == QChar::Mark_NonSpacing;
}

// Decomposes, drops non-spacing marks and case-folds one code point at a time,
// so every folded unit knows where it came from. A dropped mark widens the unit
// before it, which keeps the mark inside any range that ends on its letter.
FoldedText fold(const QString &text)
{
    FoldedText result;
    result.folded.reserve(text.size());
    result.originStart.reserve(text.size());
    result.originEnd.reserve(text.size());
    int index = 0;
    while (index < text.size()) {
        const QChar first = text.at(index);
        // ASCII has nothing to decompose and folds by A-Z alone; it is most of
        // every haystack, and the haystacks are searched at each keystroke.
        if (first.unicode() < 0x80) {
            const char16_t unit = first.unicode();
            result.folded.append(QChar(unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit));
            result.originStart.push_back(index);
            result.originEnd.push_back(index + 1);
            ++index;
            continue;
        }
        const bool pair = index + 1 < text.size() && first.isHighSurrogate() && text.at(index + 1).isLowSurrogate();
        const int width = pair ? 2 : 1;
        const QString decomposed = text.mid(index, width).normalized(QString::NormalizationForm_D);
        for (const char32_t codePoint : QStringView(decomposed).toUcs4()) {
            if (isDropped(codePoint)) {
                if (!result.originEnd.empty())
                    result.originEnd.back() = index + width;
                continue;
            }
            const QString unit = QString::fromUcs4(&codePoint, 1).toCaseFolded();
            for (const QChar folded : unit) {
                result.folded.append(folded);
                result.originStart.push_back(index);
                result.originEnd.push_back(index + width);
            }
        }
        index += width;
    }
    return result;
}

} // namespace

GuideQuery::GuideQuery(const QString &text)
{
    QString word;
    for (const QChar character : text) {
        if (character.isSpace()) {
            if (!word.isEmpty())
                words.push_back(std::exchange(word, QString()));
        } else {
            word.append(character);
        }
    }
    if (!word.isEmpty())
        words.push_back(word);
}

GuideQuery GuideQuery::ofWords(std::vector<QString> words)
{
    GuideQuery query;
    query.words = std::move(words);
    return query;
}

bool GuideQuery::matches(const QString &haystack) const
{
    if (words.empty())
        return true;
    const QString folded = fold(haystack).folded;
    for (const QString &word : words)
        if (!folded.contains(fold(word).folded))
            return false;
    return true;
}

std::vector<TextRange> GuideQuery::highlight(const QString &text) const
{
    std::vector<TextRange> ranges;
    if (words.empty())
        return ranges;
    const FoldedText haystack = fold(text);
    std::vector<QString> searched;
    for (const QString &word : words) {
        const QString needle = fold(word).folded;
        // A word of marks only folds to nothing: it matches everywhere and
        // marks nothing. A word given twice marks what it marked already.
        if (needle.isEmpty() || std::find(searched.begin(), searched.end(), needle) != searched.end())
            continue;
        searched.push_back(needle);
        qsizetype from = 0;
        while (true) {
            const qsizetype found = haystack.folded.indexOf(needle, from);
            if (found < 0)
                break;
            const qsizetype last = found + needle.size() - 1;
            const int start = haystack.originStart[found];
            ranges.push_back({start, haystack.originEnd[last] - start});
            from = found + needle.size();
        }
    }
    return ranges;
}

std::vector<TextRange> mergedRanges(std::vector<TextRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange &a, const TextRange &b) { return a.start < b.start; });
    std::vector<TextRange> merged;
    for (const TextRange &range : ranges) {
        if (range.length <= 0)
            continue;
        if (!merged.empty() && range.start <= merged.back().start + merged.back().length) {
            TextRange &last = merged.back();
            last.length = std::max(last.start + last.length, range.start + range.length) - last.start;
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}
