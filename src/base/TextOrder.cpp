#include "base/TextOrder.h"

#include <QLocale>
#include <QString>

namespace {

// No code unit below U+0300 is a combining mark or a decomposable character
// whose NFC form differs, so such texts are already normalised.
bool isTriviallyNormalized(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x300)
            return false;
    return true;
}

// Maps a UTF-16 unit so that comparing mapped units gives code-point order:
// surrogates (U+D800...U+DFFF) stand for code points above U+FFFF and must
// sort after U+E000...U+FFFF.
char32_t codePointRank(char16_t unit)
{
    if (unit < 0xD800)
        return unit;
    return unit >= 0xE000 ? char32_t(unit) - 0x800 : char32_t(unit) + 0x2000;
}

int compareUnits(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointRank(x) < codePointRank(y) ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

QString normalized(QStringView text)
{
    return text.toString().normalized(QString::NormalizationForm_C);
}

// The code point starting at i, moving i past it; a lone surrogate stands
// for itself.
char32_t codePointAt(QStringView text, qsizetype &i)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        const char32_t point = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
        i += 2;
        return point;
    }
    ++i;
    return unit;
}

} // namespace

int comparePlainOrder(QStringView a, QStringView b)
{
    if (isTriviallyNormalized(a) && isTriviallyNormalized(b))
        return compareUnits(a, b);
    return compareUnits(normalized(a), normalized(b));
}

bool containsIgnoringCase(QStringView text, QStringView part)
{
    if (part.isEmpty())
        return true;
    if (isTriviallyNormalized(text) && isTriviallyNormalized(part))
        return text.contains(part, Qt::CaseInsensitive);
    return QStringView(normalized(text)).contains(normalized(part), Qt::CaseInsensitive);
}

bool sameIgnoringCase(QStringView a, QStringView b)
{
    if (isTriviallyNormalized(a) && isTriviallyNormalized(b))
        return a.compare(b, Qt::CaseInsensitive) == 0;
    return QStringView(normalized(a)).compare(normalized(b), Qt::CaseInsensitive) == 0;
}

bool codePointLess(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = codePointAt(a, i);
        const char32_t y = codePointAt(b, j);
        if (x != y)
            return x < y;
    }
    return i >= a.size() && j < b.size();
}

QCollator standardCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator{locale};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}
