/*
 * Turns study ids into the bytes of a drag and back into a set, which drops their order and any
 * duplicates.
 */
#include "launcher/AlbumDrop.h"

#include <QStringDecoder>

namespace AlbumDrop {

QByteArray encode(const QStringList &studyIDs)
{
    QByteArray payload;
    for (const QString &id : studyIDs) {
        payload += id.toUtf8();
        payload += '\n';
    }
    return payload;
}

QSet<QString> decode(const QByteArray &payload)
{
    QSet<QString> ids;
    for (const QByteArray &line : payload.split('\n')) {
        // The newline after the last id leaves an empty last piece: "a\nb\n" splits into three.
        if (line.isEmpty())
            continue;
        // A new decoder for each line keeps one bad line's error from rejecting the next.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        const QString id = utf8(line);
        if (!utf8.hasError())
            ids.insert(id);
    }
    return ids;
}

bool accepts(bool fromThisProcess, const QStringList &formats)
{
    return fromThisProcess && formats.contains(QString::fromLatin1(mimeFormat));
}

} // namespace AlbumDrop
