/*
 * Checks UIDs made of 2.25 and one decimal number, built from 16 raw bytes, at random or from a
 * study identifier, along with the rule for what counts as a valid UID. Fixed values pin the byte
 * conversion, while derived study UIDs are compared with a Python computation, so python3 must be
 * runnable. isValidUID has its own table and also judges the random and derived results.
 */
#include "dicom/DicomUID.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

TEST(DicomUID, BytesBecomeOneDecimalNumberWithoutLeadingZeros)
{
    std::array<std::uint8_t, 16> zero{};
    EXPECT_EQ(uidFromBytes(zero), QStringLiteral("2.25.0"));
    std::array<std::uint8_t, 16> one{};
    // The bytes form a big-endian number: index 15 is the lowest byte, so a 1 there is 1, while a
    // 1 at index 0 is worth 2^(15 * 8) = 2^120.
    one[15] = 1;
    EXPECT_EQ(uidFromBytes(one), QStringLiteral("2.25.1"));
    std::array<std::uint8_t, 16> highest{};
    highest.fill(0xFF);
    // 2^128 − 1: the longest form, still within 64 characters.
    EXPECT_EQ(uidFromBytes(highest), QStringLiteral("2.25.340282366920938463463374607431768211455"));
    std::array<std::uint8_t, 16> first{};
    first[0] = 1;
    EXPECT_EQ(uidFromBytes(first), QStringLiteral("2.25.1329227995784915872903807060280344576")) << "2^120";
}

TEST(DicomUID, RandomUIDsAreValidAndNeverRepeat)
{
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString uid = randomUID();
        EXPECT_TRUE(uid.startsWith(QStringLiteral("2.25."))) << uid.toStdString();
        EXPECT_TRUE(isValidUID(uid)) << uid.toStdString();
        // The set drops duplicates, so a single repeat would leave fewer than 200 entries.
        seen.insert(uid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(ExportStudyUID, KeepsValidUIDsAndDerivesTheRestFromSHA256)
{
    EXPECT_EQ(exportStudyUID(QStringLiteral("1.2.840.10008.1")), QStringLiteral("1.2.840.10008.1"));

    // An independent computation of the decimal value of the digest's first 16 bytes.
    for (const QString &id : {QStringLiteral("/data/studies/Ann Smith"), QStringLiteral("1.02.3"),
                              QStringLiteral("Grün/ü")}) {
        // "1.02.3" looks like a UID, but its leading zero makes it invalid, so it is hashed like a
        // path. Python's encode() yields UTF-8, which the non-ASCII identifier depends on.
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import hashlib,sys; print('2.25.%d' % int.from_bytes("
                                     "hashlib.sha256(sys.argv[1].encode()).digest()[:16], 'big'))"),
                      id});
        ASSERT_TRUE(python.waitForFinished(30000));
        const QString expected = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
        const QString uid = exportStudyUID(id);
        EXPECT_EQ(uid, expected) << id.toStdString();
        EXPECT_TRUE(isValidUID(uid));
    }
}

TEST(ExportStudyUID, ValidUIDsAreDigitsAndDotsWithoutLeadingZeros)
{
    // The last two rows straddle the length limit: 2 + 62 = 64 characters pass, 65 do not.
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("1.2.840.10008"), true},
        {QStringLiteral("0.1.0"), true},
        {QStringLiteral("1.02"), false},
        {QStringLiteral("1..2"), false},
        {QStringLiteral(".1"), false},
        {QStringLiteral("1."), false},
        {QStringLiteral(""), false},
        {QStringLiteral("1.2a"), false},
        {QStringLiteral("/tmp/study"), false},
        {QStringLiteral("1.") + QString(62, u'2'), true},
        {QStringLiteral("1.") + QString(63, u'2'), false},
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(isValidUID(text), valid) << text.toStdString();
}
