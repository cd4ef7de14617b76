/*
 * Turns the caret-marked runs of a code meaning into Unicode superscripts in one pass from left to
 * right, pair by pair.
 */
#include "dicom/CodeMeaning.h"

namespace {

// The superscript form of a digit or sign; none for anything else.
QChar superscriptOf(QChar c)
{
    static const char16_t digits[] = u"\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079";
    if (c >= u'0' && c <= u'9')
        return QChar(digits[c.unicode() - u'0']);
    if (c == u'+')
        return QChar(u'\u207a');
    if (c == u'-')
        return QChar(u'\u207b');
    return QChar();
}

QString superscripted(QStringView marked)
{
    QString raised;
    for (QChar c : marked) {
        const QChar up = superscriptOf(c);
        // One character without a superscript form leaves the whole run plain: "^18F^" gives
        // "18F", not a half-raised mix.
        if (up.isNull())
            return marked.toString();
        raised.append(up);
    }
    return raised;
}

} // namespace

QString shownCodeMeaning(const QString &meaning)
{
    QString shown;
    qsizetype at = 0;
    while (at < meaning.size()) {
        const qsizetype open = meaning.indexOf(u'^', at);
        const qsizetype close = open < 0 ? -1 : meaning.indexOf(u'^', open + 1);
        // No complete pair is left, so the rest is copied with its caret. In "F^18^" the pair is
        // found at 1 and 4, and the scan resumes at 5.
        if (close < 0) {
            shown.append(QStringView(meaning).mid(at));
            break;
        }
        shown.append(QStringView(meaning).mid(at, open - at));
        shown.append(superscripted(QStringView(meaning).mid(open + 1, close - open - 1)));
        at = close + 1;
    }
    return shown;
}
