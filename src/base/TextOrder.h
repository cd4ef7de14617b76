#pragma once

// The catalogue's comparisons of texts. Order is by Unicode code point after
// NFC normalisation, so that canonically equivalent texts compare equal and
// characters outside the Basic Multilingual Plane sort after U+FFFF
// (QString::compare alone compares UTF-16 units, which puts them between
// U+D7FF and U+E000).

#include <QCollator>
#include <QStringView>

// Negative, zero or positive as a sorts before, equal to or after b.
int comparePlainOrder(QStringView a, QStringView b);

inline bool plainLess(QStringView a, QStringView b)
{
    return comparePlainOrder(a, b) < 0;
}

// Compares two texts by Unicode code point (not by UTF-16 unit, which would put
// characters beyond U+FFFF before U+E000 … U+FFFF); no normalisation.
bool codePointLess(QStringView a, QStringView b);

// Whether text contains part as a substring ignoring case; diacritics count
// ("grün" is not in "GRUN" but is in "GRÜN"). An empty part is contained in
// every text.
bool containsIgnoringCase(QStringView text, QStringView part);

// Whether the two whole texts are equal ignoring case.
bool sameIgnoringCase(QStringView a, QStringView b);

// The localized standard comparison of names shown to the user: the user's
// locale (English when the process runs in the C locale, which has no
// collation rules and would ignore numeric mode), letter case folded, digit
// runs compared by value.
QCollator standardCollator();
