// The binary property-list reader on arbitrary bytes. Whatever it accepts
// must be written so that it reads back as the same value.

#include "base/PropertyList.h"

#include <QByteArrayView>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto value = PropertyList::fromBinary(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!value)
        return 0;
    const auto again = PropertyList::fromBinary(value->toBinary());
    if (!again || !(*again == *value))
        __builtin_trap();
    (void)value->toJson();
    return 0;
}
