/*
 * Tests how the guide splits a search into words, matches them and marks them in a text. Matching
 * ignores case and accents, so the folded text can differ in length from the original, while
 * highlight ranges must still count in units of the original. Ranges of several words may overlap,
 * and mergedRanges joins them for display.
 */
#include "guide/GuideQuery.h"

#include <QLocale>

#include <gtest/gtest.h>


namespace {

std::vector<QString> wordsOf(const QString &text)
{
    return GuideQuery(text).words;
}

// Takes the words as given, without the splitting that the constructor does, so a case controls
// exactly which words are highlighted.
GuideQuery queryOf(std::initializer_list<const char *> words)
{
    std::vector<QString> list;
    for (const char *word : words)
        list.push_back(QString::fromUtf8(word));
    return GuideQuery::ofWords(list);
}

// Turns ranges into text such as "(1,1)(3,1)", start and length, so that a failed comparison can
// be read directly.
std::string describe(const std::vector<TextRange> &ranges)
{
    std::string text;
    for (const TextRange &range : ranges)
        text += "(" + std::to_string(range.start) + "," + std::to_string(range.length) + ")";
    return text;
}

} // namespace

TEST(GuideQuery, SplitsAtAnyUnicodeWhitespaceAndKeepsTheWordsAsTyped)
{
    EXPECT_TRUE(GuideQuery(QStringLiteral("  \n")).isEmpty());
    EXPECT_TRUE(GuideQuery(QString()).isEmpty());
    EXPECT_TRUE(GuideQuery(QStringLiteral("\u00A0\u2003\t\r\n")).isEmpty());
    // Only whitespace separates words. The comma stays in "SUV,", and "CT" and "ct" both remain,
    // since neither case nor repetition is reduced here.
    EXPECT_EQ(wordsOf(QStringLiteral(" CT\u00A0pet\tSUV,\nct ")),
              (std::vector<QString>{QStringLiteral("CT"), QStringLiteral("pet"), QStringLiteral("SUV,"),
                                    QStringLiteral("ct")}));
    EXPECT_EQ(wordsOf(QStringLiteral("Ctrl+F")), std::vector<QString>{QStringLiteral("Ctrl+F")});
}

TEST(GuideQuery, MatchesEveryWordIgnoringCaseAndDiacritics)
{
    struct Case {
        const char *query;
        const char *haystack;
        bool matches;
    };
    // Each word must occur somewhere, in any order and also inside a longer word. An empty query
    // has no word that could fail, so it matches even an empty text.
    const Case cases[] = {
        {"", "anything", true},
        {"", "", true},
        {"resume", "Résumé of regions", true},
        {"RÉSUMÉ", "resume", true},
        {"résumé", "Re\u0301sume\u0301", true}, // decomposed haystack
        {"sag", "Sagittal planes", true},
        {"ct pet", "Blend PET over CT", true},
        {"pet ct", "PET/CT", true},
        {"ct pet", "CT only", false},
        {"ct pet", "PET alone", false},
        {"ΣΟΦΊΑ", "σοφία", true},
        {"zoom", "Zoo m", false},
        {"\u0301", "plain", true}, // a word of marks only folds to nothing
    };
    for (const Case &entry : cases)
        EXPECT_EQ(GuideQuery(QString::fromUtf8(entry.query)).matches(QString::fromUtf8(entry.haystack)), entry.matches)
            << entry.query << " in " << entry.haystack;
}

TEST(GuideQuery, MatchingDoesNotDependOnTheLocale)
{
    // The Turkish dotted and dotless i would fold differently under a Turkish
    // locale; the guide folds the same everywhere.
    const QLocale before;
    // The default locale belongs to the whole process, so it is put back at the end. The checks in
    // between use EXPECT, which lets a failing test go on to that line.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_TRUE(GuideQuery(QStringLiteral("INDEX")).matches(QStringLiteral("index")));
    EXPECT_TRUE(GuideQuery(QStringLiteral("index")).matches(QStringLiteral("INDEX")));
    QLocale::setDefault(before);
}

TEST(GuideQuery, HighlightGivesRangesOfTheOriginalText)
{
    struct Case {
        GuideQuery query;
        const char16_t *text;
        std::vector<TextRange> ranges;
    };
    // In "banana" the match at 1 uses up units 1 to 3, so the overlapping one at 3 is not
    // reported. A repeated word gives its ranges once, while "pet" and "et" keep both of theirs.
    // In the decomposed text each accent is a unit of its own, so the two marked letters start at
    // 1 and 6 with length 2.
    const Case cases[] = {
        {queryOf({"resume"}), u"Résumé", {{0, 6}}},
        {queryOf({"a"}), u"Data", {{1, 1}, {3, 1}}},
        {queryOf({"ana"}), u"banana", {{1, 3}}},
        {queryOf({"a", "a"}), u"Data", {{1, 1}, {3, 1}}},
        {queryOf({"pet", "et"}), u"PET", {{0, 3}, {1, 2}}},
        {queryOf({"sag"}), u"Sagittal", {{0, 3}}},
        {queryOf({}), u"Data", {}},
        {queryOf({"zzz"}), u"Data", {}},
        // A decomposed "é" is marked with its accent, as one character.
        {queryOf({"e"}), u"Re\u0301sume\u0301", {{1, 2}, {6, 2}}},
        {queryOf({"résumé"}), u"Re\u0301sume\u0301", {{0, 8}}},
        // Characters outside the basic plane take two units.
        {queryOf({"b"}), u"\U0001D400 ab", {{4, 1}}},
        {queryOf({"\u0301"}), u"Re\u0301sume\u0301", {}},
    };
    for (const Case &entry : cases) {
        const QString text = QString::fromUtf16(entry.text);
        EXPECT_EQ(describe(entry.query.highlight(text)), describe(entry.ranges)) << text.toStdString();
    }
}

TEST(GuideQuery, MergedRangesJoinOverlapsForDisplay)
{
    // Unsorted input is fine. (0,3) ends where (3,2) starts, so touching ranges join, and (4,3)
    // extends the result to 7. The empty range at 8 disappears, and (10,1) stays apart.
    EXPECT_EQ(describe(mergedRanges({{3, 2}, {0, 3}, {10, 1}, {4, 3}, {8, 0}})), describe({{0, 7}, {10, 1}}));
    EXPECT_TRUE(mergedRanges({}).empty());
}
