/*
 * Writes text to the system clipboard under a given type, reads it back to learn whether it was
 * held, and counts the clipboard's change signals.
 */
#include "platform/ui/ClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

ClipboardPasteboard::ClipboardPasteboard()
{
    // With no clipboard nothing is connected and the count stays 0.
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        QObject::connect(clipboard, &QClipboard::dataChanged, &context_, [this] { ++changes_; });
}

ClipboardPasteboard::~ClipboardPasteboard() = default;

void ClipboardPasteboard::clear()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->clear(QClipboard::Clipboard);
}

bool ClipboardPasteboard::setString(const QString &text, const QString &type)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Checked before the QMimeData is made, which would otherwise be left without an owner.
    if (!clipboard)
        return false;
    const QByteArray bytes = text.toUtf8();
    auto *entry = new QMimeData;
    entry->setData(type, bytes);
    clipboard->setMimeData(entry, QClipboard::Clipboard); // the clipboard owns it now

    // A display that denies the selection leaves the clipboard with someone
    // else's content (or none).
    const QMimeData *held = clipboard->mimeData(QClipboard::Clipboard);
    // The bytes are compared too, since another owner's entry may have the same type.
    return held && held->hasFormat(type) && held->data(type) == bytes;
}
