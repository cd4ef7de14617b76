#pragma once

// The system clipboard (QClipboard, Clipboard mode) as the region pasteboard.
// Qt keeps no change count, so this one counts the clipboard's dataChanged
// signals from its creation: Qt sends one for each write of this program and
// for each new owner elsewhere, which is all the region clipboard needs to
// notice that its marker entry has been replaced.
//
// Needs a QGuiApplication; main thread only.

#include "platform/RegionPasteboard.h"

#include <QObject>

class ClipboardPasteboard final : public RegionPasteboard
{
public:
    ClipboardPasteboard();
    ~ClipboardPasteboard() override;

    void clear() override;
    // The string goes under the type as UTF-8 bytes; a write that the
    // clipboard does not hold afterwards counts as refused.
    bool setString(const QString &text, const QString &type) override;
    std::int64_t changeCount() const override { return changes_; }

private:
    QObject context_; // ends the connection with this object
    std::int64_t changes_ = 0;
};
