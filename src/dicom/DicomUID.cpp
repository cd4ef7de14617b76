/*
 * Checks the form of DICOM UIDs and makes new ones under the 2.25 root, from a random UUID or from
 * a hash of a study's ID. Both makers reduce their source to 16 bytes and share one conversion,
 * which writes them as a single decimal number.
 */
#include "dicom/DicomUID.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>

bool isValidUID(const QString &text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    qsizetype componentStart = 0;
    // Runs one step past the end so that the last component is checked like the others; "1.02" and
    // "1..2" fail, "1.0" passes.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'.') {
            const qsizetype length = i - componentStart;
            if (length == 0 || (length > 1 && text[componentStart] == u'0'))
                return false;
            componentStart = i + 1;
        } else if (text[i] < u'0' || text[i] > u'9') {
            return false;
        }
    }
    return true;
}

QString uidFromBytes(const std::array<std::uint8_t, 16> &bytes)
{
    // Repeated division of the big-endian byte string by ten.
    std::array<std::uint8_t, 16> number = bytes;
    const auto isZero = [&] {
        return std::all_of(number.begin(), number.end(), [](std::uint8_t b) { return b == 0; });
    };
    QString digits;
    // Each pass yields the lowest digit: 256 gives 6, then 5, then 2. Testing after the pass lets
    // zero still produce "0".
    do {
        unsigned remainder = 0;
        for (std::uint8_t &byte : number) {
            const unsigned value = remainder * 256 + byte;
            byte = std::uint8_t(value / 10);
            remainder = value % 10;
        }
        digits.prepend(QChar(u'0' + remainder));
    } while (!isZero());
    return QStringLiteral("2.25.") + digits;
}

QString randomUID()
{
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(reinterpret_cast<const std::uint8_t *>(raw.constData()), bytes.size(), bytes.begin());
    return uidFromBytes(bytes);
}

QString exportStudyUID(const QString &studyID)
{
    if (isValidUID(studyID))
        return studyID;
    // Hashing gives the same ID the same UID each time, so separately exported files of one study
    // still match.
    const QByteArray digest = QCryptographicHash::hash(studyID.toUtf8(), QCryptographicHash::Sha256);
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(reinterpret_cast<const std::uint8_t *>(digest.constData()), bytes.size(), bytes.begin());
    return uidFromBytes(bytes);
}
