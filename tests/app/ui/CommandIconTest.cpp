/*
 * Renders the toolbar faces into images and judges them by their pixels. Each face is placed on a
 * plate of known background and text colour, grabbed, and then either sampled at fixed points for
 * plate and rim or counted over the icon's area for strokes. Colours are compared with tolerances,
 * because blending and antialiasing shift them slightly. Selection and hover change the same face
 * in place, so an image has to be grabbed again after each change.
 */
#include "app/ui/CommandIcon.h"

#include "app/WorkCommand.h"
#include "app/ui/PatientPrivacyGlyph.h"
#include "platform/ui/AssetImage.h"
#include "preferences/ui/WorkstationStyle.h"
#include "support/WidgetApplication.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A face on a plate of a known colour, drawn the way the window draws it.
struct Plate {
    // The window owns the face once the constructor has parented it, which is why the tests create
    // faces with a bare new and do not delete them.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget *face = nullptr;

    Plate(QWidget *widget, QColor background, QColor text)
    {
        // The palette is set before the face is added and shown, so the face takes its light or
        // dark appearance from this plate and not from the system.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, text);
        window->setPalette(palette);
        window->setAutoFillBackground(true);
        auto *row = new QHBoxLayout(window.get());
        // Without margins the face fills the plate and no border of the window enters the layout.
        row->setContentsMargins(0, 0, 0, 0);
        widget->setParent(window.get());
        row->addWidget(widget);
        face = widget;
        window->show();
    }

    // Takes a new picture on each call, so call it after the state change under test. The fixed
    // format makes later pixel reads uniform.
    QImage image() const
    {
        return face->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }
};

const QColor dark(20, 20, 20);
const QColor light(240, 240, 240);

using widgettest::channelDistance;

// Nearer to the accent's hue than the plate: compares the pixel's offset from
// the plate with the accent's.
bool leansTowards(QColor pixel, QColor plate, QColor accent)
{
    const double dr = pixel.redF() - plate.redF(), dg = pixel.greenF() - plate.greenF(),
                 db = pixel.blueF() - plate.blueF();
    const double ar = accent.redF() - plate.redF(), ag = accent.greenF() - plate.greenF(),
                 ab = accent.blueF() - plate.blueF();
    // The cosine of the angle between the two offsets, so only direction counts and a faint tint
    // passes too. On a plate of (20, 20, 20) with accent (20, 20, 220), the pixel (20, 20, 60)
    // gives 1 and passes; white gives about 0.58 and fails.
    const double dot = dr * ar + dg * ag + db * ab;
    const double lengths = std::sqrt((dr * dr + dg * dg + db * db) * (ar * ar + ag * ag + ab * ab));
    // A pixel equal to the plate has no direction; the length check rejects it and avoids dividing
    // by zero.
    return lengths > 0 && dot / lengths > 0.9;
}

// Sends the enter or leave event directly, so the result does not depend on where the real pointer
// is.
void hover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

} // namespace

TEST(CommandIcon, EveryCommandIconResolvesToAnImageWithPixels)
{
    widgettest::ensureApplication();
    for (const WorkCommand command : allCases<WorkCommand>()) {
        const QImage image = AssetImage::image(iconName(command), QSizeF(30, 30), Qt::black)
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << iconName(command).toStdString();
        // Counting pixels that are more than half opaque catches an asset that loads but is blank,
        // which the null check would miss.
        EXPECT_GT(widgettest::countPixels(image, image.rect(), [](QColor p) { return p.alpha() > 128; }), 30)
            << iconName(command).toStdString();
    }
}

TEST(CommandIcon, PlainFaceIsTheIconAlone)
{
    widgettest::ensureApplication();
    auto *icon = new CommandIcon("tool-fit");
    Plate plate(icon, dark, Qt::white);
    EXPECT_EQ(icon->size(), QSize(39, 35));
    const QImage image = plate.image();
    // The corners and the rim show the plate.
    EXPECT_LE(channelDistance(image.pixelColor(2, 2), dark), 3);
    EXPECT_LE(channelDistance(image.pixelColor(19, 0), dark), 3);
    // The icon is light grey (0.93) on the dark plate, never the accent.
    const int grey = widgettest::countPixels(image, QRect(4, 2, 30, 30), [](QColor p) {
        // 0.93 of 255 is about 237, so 200 leaves room for antialiasing. Nearly equal channels
        // make it a grey and rule out a tinted stroke.
        return p.red() > 200 && std::abs(p.red() - p.green()) <= 2 && std::abs(p.green() - p.blue()) <= 2;
    });
    EXPECT_GT(grey, 20);
}

TEST(CommandIcon, IconGreyFollowsTheAppearance)
{
    widgettest::ensureApplication();
    auto *icon = new CommandIcon("tool-fit");
    Plate plate(icon, light, Qt::black);
    EXPECT_FALSE(isDarkAppearance(*icon));
    const QImage image = plate.image();
    // Dark grey (0.18 ≈ 46) strokes on the light plate.
    const int darkGrey = widgettest::countPixels(image, QRect(4, 2, 30, 30), [](QColor p) {
        return p.red() < 70 && std::abs(p.red() - p.blue()) <= 2;
    });
    EXPECT_GT(darkGrey, 20);
    // The first argument decides: when true the accent is returned, otherwise the last one picks
    // the light grey for a dark appearance or the dark grey for a light one.
    EXPECT_EQ(SidebarIconView::tint(false, Qt::red, true), QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    EXPECT_EQ(SidebarIconView::tint(false, Qt::red, false), QColor::fromRgbF(0.18f, 0.18f, 0.18f));
    EXPECT_EQ(SidebarIconView::tint(true, Qt::red, false), QColor(Qt::red));
}

TEST(CommandIcon, SelectedFaceHasAnAccentPlateRimAndIcon)
{
    widgettest::ensureApplication();
    auto *icon = new CommandIcon("tool-fit");
    Plate plate(icon, dark, Qt::white);
    icon->setSelected(true);
    // The accent is read at run time, so the checks compare against it and hold no fixed colour.
    const QColor accent = currentAccentColor();
    const QImage image = plate.image();
    // The rim (1 wide, accent at 0.43) along the top edge.
    const QColor rim = image.pixelColor(19, 0);
    EXPECT_TRUE(leansTowards(rim, dark, accent));
    EXPECT_GT(channelDistance(rim, dark), 40);
    // Inside the rim the plate is only faintly tinted (0.1).
    const QColor inside = image.pixelColor(2, 17);
    EXPECT_TRUE(leansTowards(inside, dark, accent));
    // Both blends start from the same dark plate, so the weaker one, 0.1 against 0.43, has to stay
    // closer to it.
    EXPECT_LT(channelDistance(inside, dark), channelDistance(rim, dark));
    // The icon in the accent.
    const int accented = widgettest::countPixels(image, QRect(4, 2, 30, 30),
                                                 [&](QColor p) { return channelDistance(p, accent) <= 12; });
    EXPECT_GT(accented, 20);
    EXPECT_EQ(icon->accessibleDescription(), "Selected");
}

TEST(CommandIcon, HoverShowsAFaintPlateUntilThePointerLeaves)
{
    widgettest::ensureApplication();
    auto *icon = new CommandIcon("tool-fit");
    Plate plate(icon, dark, Qt::white);
    hover(icon, true);
    EXPECT_TRUE(icon->isHovered());
    const QColor hovered = plate.image().pixelColor(2, 17);
    // White at 0.08 over the dark plate: a little lighter, no rim.
    EXPECT_GT(hovered.lightness(), dark.lightness() + 10);
    // White at 0.08 over 20 gives 20 + 0.08 × 235, about 39, which lies between the bounds of 30
    // and 50.
    EXPECT_LT(hovered.lightness(), dark.lightness() + 30);
    // The top edge matches the inside of the plate, so hovering fills the face without drawing a
    // border.
    EXPECT_LE(channelDistance(plate.image().pixelColor(19, 0), hovered), 6) << "the rim belongs to the selection";
    hover(icon, false);
    EXPECT_FALSE(icon->isHovered());
    EXPECT_LE(channelDistance(plate.image().pixelColor(2, 17), dark), 3);
    // Selected wins over hover.
    icon->setSelected(true);
    hover(icon, true);
    // A hover plate would be neutral white, with equal offsets in all channels; leaning to the
    // accent shows that the selected plate is the one drawn.
    EXPECT_TRUE(leansTowards(plate.image().pixelColor(2, 17), dark, currentAccentColor()));
}

TEST(CommandIcon, PrivacyToggleShowsTheDrawnGlyph)
{
    widgettest::ensureApplication();
    auto *icon = new CommandIcon(patientPrivacyAsset);
    Plate plate(icon, dark, Qt::white);
    const QImage image = plate.image();
    // Its stroke, in the light icon grey, where the slash crosses the middle.
    const int drawn = widgettest::countPixels(image, QRect(4, 2, 30, 30),
                                              [](QColor p) { return p.lightness() > 120; });
    EXPECT_GT(drawn, 25);
    // The same frame through an unknown name draws nothing.
    auto *missing = new CommandIcon("tool-noSuchThing");
    // Serves as the control: if an empty face also differed from the plate, the count above would
    // prove nothing about the glyph.
    Plate empty(missing, dark, Qt::white);
    EXPECT_EQ(widgettest::countPixels(empty.image(), QRect(0, 0, 39, 35),
                                      [](QColor p) { return channelDistance(p, dark) > 3; }),
              0);
}

TEST(CommandIcon, OptionsButtonShowsTheChevron)
{
    widgettest::ensureApplication();
    auto *options = new CommandOptionsButton("Measure");
    Plate plate(options, dark, Qt::white);
    EXPECT_EQ(options->size(), QSize(16, 35));
    EXPECT_EQ(options->accessibleName(), "Measure options");
    const QImage image = plate.image();
    // A small light chevron in the middle, nothing near the ends.
    EXPECT_GT(widgettest::countPixels(image, QRect(3, 12, 10, 11), [](QColor p) { return p.lightness() > 120; }),
              6);
    EXPECT_EQ(widgettest::countPixels(image, QRect(0, 0, 16, 8), [](QColor p) { return channelDistance(p, dark) > 3; }),
              0);
}
