#pragma once

// Study rows dragged onto an album tab. The drag carries the studies' ids as
// UTF-8 text, one per line, under a format only this program offers; a tab
// takes such a drag only when it started in this process. The widget passes
// whether it did, so the rule holds without a real drag.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace AlbumDrop {

inline constexpr const char *mimeFormat = "local.tarnwell.album-study";

QByteArray encode(const QStringList &studyIDs);
// The ids of the payload, one per line; a line that is not valid UTF-8 and
// empty lines are skipped.
QSet<QString> decode(const QByteArray &payload);
// Whether a tab takes the drag at all (and marks itself as its target).
bool accepts(bool fromThisProcess, const QStringList &formats);

} // namespace AlbumDrop
