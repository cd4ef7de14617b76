/*
 * Switches the whole application between two fixed palettes on Qt's Fusion style and the look it
 * started with. The starting style and palette are captured once, on the first call, so that call
 * needs a live QApplication and must come before other code changes either. A theme string that
 * matches neither known name, an empty one included, brings the captured look back.
 */
#include "app/ui/ApplicationTheme.h"

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace {

QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2a, 0x2a, 0x2c);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xea, 0xea, 0xea);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x42));
    palette.setColor(QPalette::Mid, QColor(0x38, 0x38, 0x38));
    palette.setColor(QPalette::Dark, QColor(0x1a, 0x1a, 0x1a));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x5a, 0xa0, 0xff));
    // The calls above set a role in every colour group, disabled included, so this grey has to
    // come after them.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return palette;
}

QPalette lightPalette()
{
    // A temporary style, made only to read its palette and freed on return; if the factory gives
    // null, a default palette is the base.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = fusion ? fusion->standardPalette() : QPalette();
    palette.setColor(QPalette::Window, QColor(0xec, 0xec, 0xec));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xd0));
    return palette;
}

struct PlatformLook {
    // Kept as a name because QApplication deletes its old style object when another is set.
    QString style;
    QPalette palette;
};

// What the platform chose before the first change, to return to it.
const PlatformLook &platformLook()
{
    static const PlatformLook look{QApplication::style()->name(), QApplication::palette()};
    return look;
}

} // namespace

void applyApplicationTheme(const QString &theme)
{
    // Taken before any branch, so the first call records the look before setStyle can replace it.
    const PlatformLook &platform = platformLook();
    if (theme == QLatin1String("Dark Mode") || theme == QLatin1String("Light Mode")) {
        // Going from dark to light finds Fusion already set and changes only the palette.
        if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(theme == QLatin1String("Dark Mode") ? darkPalette() : lightPalette());
        return;
    }
    QApplication::setStyle(platform.style);
    QApplication::setPalette(platform.palette);
}
