// The saved-workspace decoder on arbitrary bytes. A session that decodes must
// be written so that it decodes again to the same record; the two are
// compared as written values, where a NaN field equals itself.

#include "base/ImportError.h"
#include "workspace/SavedWorkspace.h"

#include <QByteArrayView>

#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<savedworkspace::Session> session;
    try {
        session = savedworkspace::Session::fromBinary(bytes);
    } catch (const ImportError &) {
        return 0;
    }
    const PropertyList written = session->toPropertyList();
    // A failure of the second decode escapes and counts as a finding.
    const savedworkspace::Session again = savedworkspace::Session::fromBinary(written.toBinary());
    if (!(again.toPropertyList() == written))
        __builtin_trap();
    return 0;
}
