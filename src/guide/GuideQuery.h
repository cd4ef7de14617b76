#pragma once

// The words of the guide's search field, how a text matches them and where
// they stand in a text to be marked. Comparison ignores case and diacritics
// and never depends on the locale: both sides are decomposed, stripped of
// their non-spacing marks and case-folded.

#include <QString>

#include <vector>

// A run of UTF-16 code units of the original text.
struct TextRange {
    int start = 0;
    int length = 0;

    bool operator==(const TextRange &) const = default;
};

struct GuideQuery {
    // In the order typed; duplicates stay; never empty, never holding
    // whitespace.
    std::vector<QString> words;

    GuideQuery() = default;
    // Splits at every Unicode whitespace character (no-break spaces and line
    // breaks included) and keeps the words as typed.
    explicit GuideQuery(const QString &text);
    static GuideQuery ofWords(std::vector<QString> words);

    bool isEmpty() const { return words.empty(); }

    // True when every word occurs somewhere in the haystack, also inside a
    // longer word; the empty query matches everything.
    bool matches(const QString &haystack) const;

    // The ranges of the text to mark: for each word in turn, every occurrence
    // from the start, the next search beginning right after the last one found.
    // Ranges of one word never overlap; those of different words may; a word
    // given twice adds nothing. A range
    // covers the non-spacing marks that follow its last letter, so a
    // decomposed "é" is marked whole.
    std::vector<TextRange> highlight(const QString &text) const;
};

// The ranges as the marked text shows them: sorted, with overlapping and
// touching ranges joined and empty ones left out.
std::vector<TextRange> mergedRanges(std::vector<TextRange> ranges);
