/*
 * Pairs DICOM transfer syntaxes with their UID strings and tells by case order alone whether pixel
 * data is encapsulated, so a case appended to the enum counts as encapsulated.
 */
#pragma once

#include "base/RawValue.h"

// Case order matters: every case after bigEndian is encapsulated.
enum class TransferSyntax {
    implicitLE,
    explicitLE,
    deflated,
    bigEndian,
    baseline,
    extended,
    lossless,
    losslessSV1,
    jpegLS,
    jpegLSNear,
    j2kLossless,
    j2k,
    rle,
};

template <>
struct RawValues<TransferSyntax> {
    // The length is written out: a row too many fails to compile, while a count too high leaves a
    // trailing implicitLE pair with a null string.
    static constexpr std::array<std::pair<TransferSyntax, const char *>, 13> table{{
        {TransferSyntax::implicitLE, "1.2.840.10008.1.2"},
        {TransferSyntax::explicitLE, "1.2.840.10008.1.2.1"},
        {TransferSyntax::deflated, "1.2.840.10008.1.2.1.99"},
        {TransferSyntax::bigEndian, "1.2.840.10008.1.2.2"},
        {TransferSyntax::baseline, "1.2.840.10008.1.2.4.50"},
        {TransferSyntax::extended, "1.2.840.10008.1.2.4.51"},
        {TransferSyntax::lossless, "1.2.840.10008.1.2.4.57"},
        {TransferSyntax::losslessSV1, "1.2.840.10008.1.2.4.70"},
        {TransferSyntax::jpegLS, "1.2.840.10008.1.2.4.80"},
        {TransferSyntax::jpegLSNear, "1.2.840.10008.1.2.4.81"},
        {TransferSyntax::j2kLossless, "1.2.840.10008.1.2.4.90"},
        {TransferSyntax::j2k, "1.2.840.10008.1.2.4.91"},
        {TransferSyntax::rle, "1.2.840.10008.1.2.5"},
    }};
};

constexpr bool isEncapsulated(TransferSyntax syntax)
{
    // Strict comparison keeps bigEndian itself out; baseline, the next case, is the first to give
    // true.
    return caseIndex(syntax) > caseIndex(TransferSyntax::bigEndian);
}
