/*
 * Checks that shownCodeMeaning turns digits and signs between a pair of carets into superscripts
 * and drops the carets.
 */
#include "dicom/CodeMeaning.h"

#include <gtest/gtest.h>

TEST(CodeMeaning, MarkedDigitsAndSignsBecomeSuperscriptsAndNoCaretIsLeft)
{
    struct Case {
        const char16_t *meaning;
        const char16_t *shown;
    };
    // A marked part with a letter, as in 99m, loses its carets but stays on the line. A caret
    // without a partner is kept, and an empty pair vanishes.
    const Case cases[] = {
        {u"^18^Fluorine", u"\u00b9\u2078Fluorine"},
        {u"Fludeoxyglucose F^18^", u"Fludeoxyglucose F\u00b9\u2078"},
        {u"^99m^Technetium", u"99mTechnetium"},                 // a letter: the carets go, the text stays
        {u"^68^Ga-PSMA-11 and ^177^Lu", u"\u2076\u2078Ga-PSMA-11 and \u00b9\u2077\u2077Lu"},
        {u"Ion ^2+^", u"Ion \u00b2\u207a"},
        {u"Fluorine-18", u"Fluorine-18"},
        {u"a ^ caret alone", u"a ^ caret alone"},
        {u"^^", u""},
        {u"", u""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shownCodeMeaning(QString::fromUtf16(c.meaning)), QString::fromUtf16(c.shown))
            << QString::fromUtf16(c.meaning).toStdString();
}
