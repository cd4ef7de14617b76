/*
 * Drives an entry field for an exact window value through its edit cycle and checks what reaches
 * the bar. A description handed over by update must come first; begin then opens the edit and
 * calls activate, and pressReturn reads the text in the description's locale. A readable number
 * goes to apply and closes the edit, a blank text closes it without applying, and any other text
 * is refused with the edit left open. The fixture logs both callbacks, so tests can count
 * activations and see the applied values.
 */
#include "viewport/ExactWindowEntry.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using Outcome = ExactWindowEntry::ReturnOutcome;

const QLocale german(QLocale::German, QLocale::Germany);
const QLocale english(QLocale::English, QLocale::UnitedStates);

// An entry over a value with a log of what it asked of the bar.
struct EntryFixture {
    ExactWindowEntry entry;
    int activations = 0;
    std::vector<double> applied;

    ExactWindowEntry::Configuration configuration(double value, const QLocale &locale)
    {
        ExactWindowEntry::Configuration made;
        made.display = QStringLiteral("shown");
        made.value = Decimal(value);
        made.label = QStringLiteral("CT Only max HU");
        made.locale = locale;
        // Both callbacks capture this, so a fixture has to stay where it was built: those of a
        // copy would still log into the first one.
        made.activate = [this] { ++activations; };
        made.apply = [this](Decimal v) { applied.push_back(v.value); };
        return made;
    }

    explicit EntryFixture(double value = 40, const QLocale &locale = english)
    {
        // begin refuses an entry without a description, so one is set before any test step.
        entry.update(configuration(value, locale));
    }
};

TEST(ExactWindowEntry, ReturnAppliesWhatReadsAsAFiniteNumberInTheLocale)
{
    struct Case {
        const char *text;
        QLocale locale;
        std::optional<double> applied; // nothing: refused
    };
    // Group separators are refused in both locales, as 1.234,5 in German and 1,000 in English
    // show. The point works as a decimal sign in German too, but the comma does not in English.
    // Whitespace may surround a number but not split it, and 1e400 lies beyond the range of a
    // double, so it has no finite value to apply.
    const Case cases[] = {
        {"12,5", german, 12.5},
        {"12.5", german, 12.5},
        {"1.234,5", german, std::nullopt},
        {"12,5", english, std::nullopt},
        {"12.5", english, 12.5},
        {" 1e3\n", english, 1000},
        {"\t-600 ", english, -600},
        {"+5", english, 5},
        {"abc", english, std::nullopt},
        {"inf", english, std::nullopt},
        {"nan", english, std::nullopt},
        {"0x1p3", english, std::nullopt},
        {"1e400", english, std::nullopt},
        {"1 000", english, std::nullopt},
        {"1,000", english, std::nullopt},
        {"--5", english, std::nullopt},
        {"5 5", english, std::nullopt},
    };
    for (const Case &c : cases) {
        EntryFixture fixture(40, c.locale);
        ASSERT_TRUE(fixture.entry.begin());
        const auto outcome = fixture.entry.pressReturn(QString::fromUtf8(c.text));
        if (c.applied) {
            EXPECT_EQ(outcome, Outcome::applied) << c.text;
            // Has to be fatal, because front() on an empty vector is undefined.
            ASSERT_EQ(fixture.applied.size(), 1u) << c.text;
            EXPECT_DOUBLE_EQ(fixture.applied.front(), *c.applied) << c.text;
            EXPECT_FALSE(fixture.entry.isEditing()) << c.text;
        } else {
            EXPECT_EQ(outcome, Outcome::refused) << c.text;
            EXPECT_TRUE(fixture.applied.empty()) << c.text;
            EXPECT_TRUE(fixture.entry.isEditing()) << c.text;
        }
    }
}

TEST(ExactWindowEntry, EmptyReturnAndEscapeEndWithoutApplying)
{
    for (const char *blank : {"", "  ", "\n"}) {
        EntryFixture fixture;
        fixture.entry.begin();
        EXPECT_EQ(fixture.entry.pressReturn(QString::fromUtf8(blank)), Outcome::ended);
        EXPECT_FALSE(fixture.entry.isEditing());
        EXPECT_TRUE(fixture.applied.empty());
    }
    // Escape and a lost focus end the edit, even over a valid "7".
    EntryFixture fixture;
    fixture.entry.begin();
    fixture.entry.end();
    EXPECT_FALSE(fixture.entry.isEditing());
    EXPECT_TRUE(fixture.applied.empty());
}

TEST(ExactWindowEntry, BeginActivatesOnceAndNeedsADescription)
{
    ExactWindowEntry bare;
    EXPECT_FALSE(bare.begin());
    EXPECT_FALSE(bare.isEditing());
    // Without a description Return is left to the field.
    EXPECT_EQ(bare.pressReturn(u"5"), std::nullopt);

    EntryFixture fixture;
    EXPECT_TRUE(fixture.entry.begin());
    // A second begin during an edit returns false and must not call activate again.
    EXPECT_FALSE(fixture.entry.begin());
    EXPECT_EQ(fixture.activations, 1);
}

TEST(ExactWindowEntry, UpdatesWhileEditingAreKeptButNotShown)
{
    EntryFixture fixture;
    EXPECT_TRUE(fixture.entry.update(fixture.configuration(41, english)));
    fixture.entry.begin();
    EXPECT_FALSE(fixture.entry.update(fixture.configuration(99, english)));
    EXPECT_TRUE(fixture.entry.isEditing());
    // The newest description applies: the bar may have been rebuilt.
    EXPECT_EQ(fixture.entry.configuration()->value, Decimal(99));
    fixture.entry.end();
    // The value 99 is already stored, yet update returns true again: the result follows the edit
    // state, not whether the value differs.
    EXPECT_TRUE(fixture.entry.update(fixture.configuration(99, english)));
}

TEST(ExactWindowEntry, PlaceholderIsTheExactValueInPlainNotation)
{
    struct Case {
        double value;
        QLocale locale;
        const char *text;
    };
    // Large and small values are written out without exponent or grouping, with the decimal sign
    // of the locale.
    const Case cases[] = {
        {40, english, "40"},
        {2.5, german, "2,5"},
        {-160, english, "-160"},
        {0.1, english, "0.1"},
        {1e21, english, "1000000000000000000000"},
        {-0.000125, german, "-0,000125"},
    };
    for (const Case &c : cases) {
        EntryFixture fixture(c.value, c.locale);
        EXPECT_EQ(fixture.entry.placeholder(), QString::fromUtf8(c.text)) << c.value;
    }
    // The largest double has 309 digits before the point; here it only matters that some text
    // comes back.
    EXPECT_FALSE(ExactWindowEntry::plainText(Decimal(std::numeric_limits<double>::max()), english).isEmpty());
}

} // namespace
