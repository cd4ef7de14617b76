/*
 * Builds a QFont from a theme font, registering the theme's family substitutions before the first
 * font is made.
 */
#include "app/ui/ShellFont.h"

#include <QGuiApplication>
#include <QScreen>

#include <mutex>

namespace {

void installFontSubstitutions()
{
    static std::once_flag once;
    // Qt's substitution table is process-wide and insertSubstitution adds to it, so once is
    // enough.
    std::call_once(once, [] {
        for (const FontSubstitution &substitution : fontSubstitutions)
            QFont::insertSubstitution(QString::fromLatin1(substitution.family),
                                      QString::fromLatin1(substitution.substitute));
    });
}

} // namespace

QFont shellFont(const WorkstationFont &font)
{
    installFontSubstitutions();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // At 96 dots per inch, 11.5 becomes 8.625 points, which Qt renders as 11.5 logical pixels.
    const double dotsPerInch = screen ? screen->logicalDotsPerInchY() : 96.0;
    QFont result(QString::fromLatin1(font.family));
    // Point sizes are fractional; pixel sizes are not (11.5 is a design size).
    result.setPointSizeF(font.pointSize * 72.0 / dotsPerInch);
    return result;
}
