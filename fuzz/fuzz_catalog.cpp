// The catalogue (Studies.json) and album list (Albums.json) decoders on the
// same arbitrary text. A decoded catalogue must survive its own round trip.

#include "catalog/StudyAlbum.h"
#include "catalog/StudyRecord.h"
#include "base/ImportError.h"

#include <QByteArrayView>

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView json(reinterpret_cast<const char *>(data), qsizetype(size));
    // What was decoded must be written so that it reads back: a failure of the
    // second decode escapes and counts as a finding.
    std::optional<std::vector<StudyRecord>> records;
    try {
        records = StudyRecord::decodeCatalogue(json);
    } catch (const ImportError &) {
    }
    if (records && StudyRecord::decodeCatalogue(StudyRecord::encodeCatalogue(*records)).size() != records->size())
        __builtin_trap();

    std::optional<std::vector<StudyAlbum>> albums;
    try {
        albums = StudyAlbum::decodeList(json);
    } catch (const ImportError &) {
    }
    if (albums && StudyAlbum::decodeList(StudyAlbum::encodeList(*albums)).size() != albums->size())
        __builtin_trap();
    return 0;
}
