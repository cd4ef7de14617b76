/*
 * Builds the label of a shortcut from a key stroke: the key's own text is settled first, and a key
 * that has none ends the work before any modifier is added.
 */
#include "preferences/KeyShortcut.h"

#include <QList>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace {

// A key text is one user-perceived character: "é" written as e plus a
// combining accent is one key text.
bool isSingleGrapheme(const QString &text)
{
    if (text.isEmpty())
        return false;
    // The first boundary after the start must be the end of the text: for "AB" it is 1 while the
    // size is 2, so the text is refused.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype firstEnd = finder.toNextBoundary();
    return firstEnd == text.size();
}

} // namespace

bool containsControlCharacters(const QString &text)
{
    // Goes by code points, so a character stored as a surrogate pair is judged as one.
    for (const uint ucs4 : text.toUcs4()) {
        const auto category = QChar::category(ucs4);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

std::optional<QString> shortcutDescription(const KeyStroke &stroke)
{
    QString key;
    switch (stroke.key) {
    case KeyStroke::Key::deleteBackward:
    case KeyStroke::Key::deleteForward:
        key = QStringLiteral("\u232B");
        break;
    case KeyStroke::Key::escape:
        key = QStringLiteral("Esc");
        break;
    case KeyStroke::Key::arrow:
        return std::nullopt;
    case KeyStroke::Key::character: {
        // Upper-cased before the test, because that can lengthen the text: "ß" becomes "SS" and
        // gets no label.
        const QString upper = stroke.characters.toUpper();
        if (!isSingleGrapheme(upper) || containsControlCharacters(upper))
            return std::nullopt;
        key = upper;
        break;
    }
    }
    // Control and command held with "k" give "⌃⌘K".
    QString text;
    if (stroke.control)
        text += QStringLiteral("\u2303");
    if (stroke.option)
        text += QStringLiteral("\u2325");
    if (stroke.shift)
        text += QStringLiteral("\u21E7");
    if (stroke.command)
        text += QStringLiteral("\u2318");
    return text + key;
}
