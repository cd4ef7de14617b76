/*
 * Hashes bytes or text with SHA-256 and spells the digest in lower-case hexadecimal, the single
 * string being the joined list of byte pairs.
 */
#include "base/Hashing.h"

#include <QCryptographicHash>

#include <cstdint>

QString sha256Hex(QByteArrayView bytes)
{
    return hexPairs(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)).join(QString());
}

QString sha256Hex(const QString &text)
{
    return sha256Hex(QByteArrayView(text.toUtf8()));
}

QStringList hexPairs(QByteArrayView digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    QStringList pairs;
    pairs.reserve(digest.size());
    for (const char byte : digest) {
        // Where char is signed, a byte above 0x7F would give a negative index; 0xA7 gives
        // digits[10] and digits[7], "a7".
        const auto value = std::uint8_t(byte);
        const char pair[2] = {digits[value >> 4], digits[value & 0x0F]};
        pairs.append(QString::fromLatin1(pair, 2));
    }
    return pairs;
}
