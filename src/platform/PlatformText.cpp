/*
 * Rewrites display strings by plain text replacement: design wording into this platform's words,
 * and ampersands to and from their doubled form.
 */
#include "platform/PlatformText.h"

QString platformText(QString designText)
{
    for (const PlatformWord &word : platformWords)
        designText.replace(QString::fromUtf8(word.design), QString::fromUtf8(word.here));
    return designText;
}

QString buttonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString shownText(QString text)
{
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}
