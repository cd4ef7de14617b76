#pragma once

// A named grouping of studies: a saved search (rules), studies added by hand
// and studies taken out by hand. The albums are kept in Albums.json beside
// Studies.json.

#include "catalog/StudyFilters.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

struct StudyRecord;

struct StudyAlbum {
    QUuid id = QUuid::createUuid();
    QString name;
    StudyFilters rules;
    std::optional<QSet<QString>> includedStudyIDs;
    std::optional<QSet<QString>> excludedStudyIDs;
    // Whether studies that pass the rules belong to the album; nothing counts
    // as true. A new album is a hand-picked list, so it starts false.
    std::optional<bool> automaticallyIncludesMatches = false;

    bool includesMatches() const { return automaticallyIncludesMatches.value_or(true); }

    // Excluded beats everything; then the rules, then the hand-picked ids,
    // also of the studies merged into a folded worklist entry.
    bool contains(const StudyRecord &record) const;

    // Albums.json: a compact JSON array of album objects.
    static QByteArray encodeList(const std::vector<StudyAlbum> &albums);
    // Throws ImportError when the text is not such an array.
    static std::vector<StudyAlbum> decodeList(QByteArrayView json);

    friend bool operator==(const StudyAlbum &, const StudyAlbum &) = default;
};
