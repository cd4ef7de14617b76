/*
 * Checks how the guide marks search hits. The HTML made from a text and its ranges is parsed back
 * by QTextDocument, so the tests compare the characters and marks a reader would see, not the
 * markup. The marker colour is held to bounds.
 */
#include "guide/ui/GuideStyle.h"

#include "support/WidgetApplication.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

struct Fragment {
    QString text;
    bool marked;

    bool operator==(const Fragment &) const = default;
};

// A fragment is a run of characters in one format, so a mark starts or ends one. Any background
// brush counts as marked, whatever its colour.
std::vector<Fragment> fragments(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    std::vector<Fragment> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            found.push_back({it.fragment().text(), it.fragment().charFormat().background().style() != Qt::NoBrush});
    return found;
}

} // namespace

TEST(GuideStyle, MarkedTextKeepsEveryCharacterAndMarksOnlyTheRanges)
{
    widgettest::ensureApplication();
    const QString text = QStringLiteral("a <b>Data</b> & \"x\"");
    const std::vector<Fragment> expected = {
        {QStringLiteral("a"), true}, {QStringLiteral(" <b>D"), false},
        {QStringLiteral("a"), true}, {QStringLiteral("t"), false},
        {QStringLiteral("a"), true}, {QStringLiteral("</b> & \"x\""), false},
    };
    // The upper-case query must hit the lower-case letters, and the tag-like text must come back
    // as characters, which needs escaping.
    EXPECT_EQ(fragments(GuideStyle::markedHtml(text, GuideQuery(QStringLiteral("A")).highlight(text))), expected);
    // Ranges past the end or overlapping are clipped and joined.
    EXPECT_EQ(fragments(GuideStyle::markedHtml(QStringLiteral("abc"), {{1, 1}, {1, 10}})),
              std::vector<Fragment>({{QStringLiteral("a"), false}, {QStringLiteral("bc"), true}}));
}

TEST(GuideStyle, TheMarkerIsYellowAtAThirdOpacity)
{
    widgettest::ensureApplication();
    const QColor marker = GuideStyle::highlight();
    EXPECT_GT(marker.red(), 200);
    EXPECT_GT(marker.green(), 180);
    EXPECT_LT(marker.blue(), 60);
    EXPECT_NEAR(marker.alphaF(), 0.34, 0.01);
}
