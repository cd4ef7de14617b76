/*
 * Rewrites a text by applying each platformWords pair in table order.
 */
#include "base/PlatformWords.h"

QString desktopWords(QString text)
{
    for (const PlatformWord &word : platformWords)
        text.replace(QString::fromUtf8(word.foreign), QString::fromUtf8(word.local));
    return text;
}
