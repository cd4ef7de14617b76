// The binary property-list reader on arbitrary bytes, and the records of the
// annotation store read from what it accepts. Whatever the reader accepts
// must be written so that it reads back as the same value; a record that is
// accepted must be written so that it reads back as the same record.

#include "base/ImportError.h"
#include "base/PropertyList.h"
#include "measure/SavedAnnotation.h"
#include "measure/StudyAnnotations.h"

#include <QByteArrayView>

#include <cstdint>

namespace {

template <typename Record>
void checkRecord(const PropertyList &value)
{
    PropertyList written;
    try {
        written = Record::fromPropertyList(value).toPropertyList();
    } catch (const ImportError &) {
        return;
    }
    const auto bytes = PropertyList::fromBinary(written.toBinary());
    if (!bytes)
        __builtin_trap();
    // Compared as written values: NaN fields equal themselves there.
    if (!(Record::fromPropertyList(*bytes).toPropertyList() == written))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = PropertyList::fromBinary(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!value)
        return 0;
    const auto again = PropertyList::fromBinary(value->toBinary());
    if (!again || !(*again == *value))
        __builtin_trap();
    (void)value->toJson();
    checkRecord<SavedAnnotation>(*value);
    checkRecord<SavedTracer>(*value);
    checkRecord<StudyAnnotations::Box>(*value);
    return 0;
}
