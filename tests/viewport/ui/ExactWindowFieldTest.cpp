/*
 * Drives an ExactWindowField with synthetic clicks, keys and focus changes, and checks both what
 * it shows and what it asks of its owner. The fixture plays the owner: update() hands the field a
 * number, a locale and callbacks, and the callbacks log into activations and applied, beside the
 * count of beeps. A number that the field reports through apply does not come back by itself, so
 * the old display stays until a test calls update() again.
 */
#include "viewport/ui/ExactWindowField.h"

#include "support/WidgetApplication.h"

#include <QFocusEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The tests share one display with other test processes, whose windows take
// the activation at any moment. Focus changes that come from a window's
// activation are dropped here; the tests send the focus changes they mean.
class IgnoreWindowActivation final : public QObject
{
public:
    using QObject::QObject;

protected:
    // Returning true consumes the event, so the watched widget does not see it. Focus changes with
    // another reason, such as those sent by sendFocus() for the mouse or Tab, pass through.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        // The cast holds because the check above lets through just the two focus types, which Qt
        // delivers as QFocusEvent.
        return static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason;
    }
};

// Delivers the event synchronously and straight to the widget. The application's real focus does
// not move, so the outcome does not depend on which window is active.
void sendFocus(QWidget *widget, QEvent::Type type, Qt::FocusReason reason)
{
    QFocusEvent event(type, reason);
    QApplication::sendEvent(widget, &event);
}

// A field in an active window beside a button that can take the focus, with
// a log of what the field asked of its bar.
class ExactWindowFieldTest : public ::testing::Test
{
protected:
    // The application must exist before the first widget, and the filter must be in place before
    // show(), because showing a window can already hand focus to the field. A failed wait for
    // exposure skips the test body.
    void SetUp() override
    {
        widgettest::ensureApplication();
        window = std::make_unique<QWidget>();
        window->setGeometry(100, 100, 200, 80);
        auto *layout = new QVBoxLayout(window.get());
        field = new ExactWindowField(QStringLiteral("CT Only max HU"), window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(field);
        layout->addWidget(other);
        field->setBeep([this] { ++beeps; });
        // Parented to the field, so the filter lives as long as the widget it watches.
        shield = new IgnoreWindowActivation(field);
        field->installEventFilter(shield);
        update(40, QLocale(QLocale::English, QLocale::UnitedStates));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Display text and value are given apart: 40 is shown as "40.00", while an edit offers the
    // plain "40" as its placeholder. Calling this again during a test stands for the bar sending a
    // new state.
    void update(double value, const QLocale &locale, bool darkInk = false)
    {
        ExactWindowEntry::Configuration configuration;
        configuration.display = QString::number(value, 'f', 2);
        configuration.value = Decimal(value);
        configuration.label = QStringLiteral("ignored after creation");
        configuration.locale = locale;
        configuration.darkInk = darkInk;
        configuration.activate = [this] { ++activations; };
        configuration.apply = [this](Decimal v) { applied.push_back(v.value); };
        field->setConfiguration(configuration);
    }

    void click() { QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(5, field->height() / 2)); }

    // Ends the entry with Return unless another key is given. An empty text sends the closing key
    // alone.
    void type(const QString &text, int key = Qt::Key_Return)
    {
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key(key));
    }

    // Owns the field, the other line edit and the layout; the raw pointers below are valid while
    // it lives.
    std::unique_ptr<QWidget> window;
    ExactWindowField *field = nullptr;
    QLineEdit *other = nullptr;
    IgnoreWindowActivation *shield = nullptr;
    int beeps = 0;
    int activations = 0;
    // Keeps the values in order, so comparing the whole vector also shows that nothing was applied
    // twice.
    std::vector<double> applied;
};

TEST_F(ExactWindowFieldTest, ShowsTheNumberAsPlainTextWithItsHelpAndName)
{
    EXPECT_EQ(field->text(), QStringLiteral("40.00"));
    EXPECT_TRUE(field->placeholderText().isEmpty());
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->toolTip(), QStringLiteral("Click to edit. Return applies the value. Escape cancels."));
    // The name is the one given to the constructor; the different label in the configuration must
    // not replace it.
    EXPECT_EQ(field->accessibleName(), QStringLiteral("CT Only max HU"));
    EXPECT_FALSE(field->isEditingNumber());
}

TEST_F(ExactWindowFieldTest, AClickEditsOverThePlaceholderAndReturnApplies)
{
    click();
    EXPECT_TRUE(field->isEditingNumber());
    // One click counts as one activation, even though it can bring a focus change as well as a
    // press.
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("40"));
    type(QStringLiteral("-600"));
    EXPECT_EQ(applied, std::vector<double>{-600});
    EXPECT_FALSE(field->isEditingNumber());
    // Until the bar follows, the old number shows again.
    EXPECT_EQ(field->text(), QStringLiteral("40.00"));
}

TEST_F(ExactWindowFieldTest, CommaLocaleTakesTheCommaAndTheFullStop)
{
    update(2.5, QLocale(QLocale::German, QLocale::Germany));
    click();
    EXPECT_EQ(field->placeholderText(), QStringLiteral("2,5"));
    // Return ends the edit, so a second click is needed for the next entry. The full stop is the
    // German group separator, yet "12.5" must give 12.5 as "12,5" does.
    type(QStringLiteral("12,5"));
    click();
    type(QStringLiteral("12.5"));
    EXPECT_EQ(applied, (std::vector<double>{12.5, 12.5}));
}

TEST_F(ExactWindowFieldTest, RefusedEntryBeepsSelectsAndStaysEditing)
{
    click();
    // type() closes with Return, which submits the text. The refusal keeps the edit open with the
    // text selected.
    type(QStringLiteral("abc"));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(applied.empty());
    EXPECT_TRUE(field->isEditingNumber());
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
    // Typing over the selection replaces it.
    type(QStringLiteral("7"));
    EXPECT_EQ(applied, std::vector<double>{7});
}

TEST_F(ExactWindowFieldTest, EscapeBlankAndLosingFocusApplyNothing)
{
    click();
    type(QStringLiteral("7"), Qt::Key_Escape);
    EXPECT_FALSE(field->isEditingNumber());
    EXPECT_EQ(field->text(), QStringLiteral("40.00"));

    click();
    // Return on an empty entry counts as a cancel, not as a refusal like "abc": it ends the edit,
    // and the beep count below stays at zero.
    type(QString());
    EXPECT_FALSE(field->isEditingNumber());

    click();
    QTest::keyClicks(field, QStringLiteral("9"));
    sendFocus(field, QEvent::FocusOut, Qt::MouseFocusReason); // a click elsewhere
    EXPECT_FALSE(field->isEditingNumber());
    EXPECT_EQ(field->text(), QStringLiteral("40.00"));
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(ExactWindowFieldTest, KeyboardFocusAlsoBeginsEditing)
{
    sendFocus(field, QEvent::FocusIn, Qt::TabFocusReason);
    EXPECT_TRUE(field->isEditingNumber());
    EXPECT_EQ(activations, 1);
    // A window handing out its focus on activation starts no edit.
    sendFocus(field, QEvent::FocusOut, Qt::MouseFocusReason);
    // With the filter still on, the event would not reach the field and the check would pass for
    // the wrong reason. Removing it tests the field's own handling of this focus reason.
    field->removeEventFilter(shield);
    sendFocus(field, QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    EXPECT_FALSE(field->isEditingNumber());
}

TEST_F(ExactWindowFieldTest, UpdatesWhileTypingKeepTheTypedText)
{
    click();
    QTest::keyClicks(field, QStringLiteral("12"));
    // The new state is held back during the edit: the typed "12" and the placeholder from the old
    // value 40 stay. Escape then reveals 99.00, not the number the edit began with.
    update(99, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(field->text(), QStringLiteral("12"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("40"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QStringLiteral("99.00"));
}

TEST_F(ExactWindowFieldTest, DisplayInkIsWhiteOrBlackAndEditingDrawsABackground)
{
    // Over a mid grey, white and black ink and the editing background all
    // differ from the backdrop.
    QPalette grey = window->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    window->setPalette(grey);
    window->setAutoFillBackground(true);
    update(8888, QLocale(QLocale::English, QLocale::UnitedStates));
    // Grabs the field's area through the window, so that the grey painted by the parent lies
    // behind the text.
    const auto count = [this](const std::function<bool(QColor)> &matches) {
        const QImage image = window->grab(field->geometry()).toImage();
        return widgettest::countPixels(image, image.rect(), matches);
    };
    // The backdrop's 128 is neither above 220 nor below 40, so these two tests count ink and leave
    // the backdrop out.
    const auto white = [](QColor c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; };
    const auto black = [](QColor c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40; };
    EXPECT_GT(count(white), 10);
    EXPECT_EQ(count(black), 0);

    update(8888, QLocale(QLocale::English, QLocale::UnitedStates), true);
    EXPECT_GT(count(black), 10);
    EXPECT_EQ(count(white), 0);

    click();
    const QColor base = field->palette().color(QPalette::Base);
    // The fill must be well apart from the grey, with a lightness below 68 or above 188, or the
    // count below could not tell a filled field from an unfilled one.
    ASSERT_GT(std::abs(base.lightness() - 128), 60);
    const QImage editing = window->grab(field->geometry()).toImage();
    // Matches the fill within 8 steps per channel. More than half of the area must match, which
    // leaves room for the placeholder and any frame.
    const int backdrop = widgettest::countPixels(editing, editing.rect(), [base](QColor c) {
        return std::abs(c.red() - base.red()) < 8 && std::abs(c.green() - base.green()) < 8
               && std::abs(c.blue() - base.blue()) < 8;
    });
    EXPECT_GT(backdrop, editing.width() * editing.height() / 2);
}

} // namespace
