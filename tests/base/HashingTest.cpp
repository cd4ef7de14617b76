/*
 * Checks the SHA-256 text of a string against known digests, and the splitting of a digest into
 * hex pairs against that same text, so the two helpers have to agree.
 */
#include "base/Hashing.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

TEST(Hashing, Sha256IsLowerCaseHexOfTheUtf8Bytes)
{
    EXPECT_EQ(sha256Hex(QString()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const QString accented = QString::fromUtf8("\xC3\xA9");
    EXPECT_EQ(sha256Hex(accented), sha256Hex(QByteArrayView("\xC3\xA9")));
    // The single byte E9 is the Latin-1 form of the same letter, so equal digests here would mean
    // that the text was not hashed as UTF-8.
    EXPECT_NE(sha256Hex(accented), sha256Hex(QByteArrayView("\xE9")));
    EXPECT_STREQ(annotationsFolderName, "Annotations Ovira");
}

TEST(Hashing, HexPairsAreTheDigestBytesAndJoinToTheHexText)
{
    const QByteArray digest = QCryptographicHash::hash("abc", QCryptographicHash::Sha256);
    const QStringList pairs = hexPairs(digest);
    ASSERT_EQ(pairs.size(), 32);
    EXPECT_EQ(pairs.front(), "ba");
    EXPECT_EQ(pairs.back(), "ad");
    EXPECT_EQ(pairs.join(QString()), sha256Hex(QStringLiteral("abc")));
    // Small and large bytes keep their leading zero and stay lower case.
    EXPECT_EQ(hexPairs(QByteArrayView("\x00\x0A\xF0\xFF", 4)), (QStringList{"00", "0a", "f0", "ff"}));
}
