/*
 * Checks how raw element bytes held in a Dataset turn into strings, floats, 16-bit integers and a
 * frame count, and how transfer syntax identifiers are looked up. Most cases build a one-element
 * Dataset in memory and call a single accessor, so no DICOM file is parsed.
 */
#include "dicom/Dataset.h"
#include "base/ImportError.h"
#include "support/DicomBuilder.h"

#include <gtest/gtest.h>

namespace {

// A plain literal passed as bytes ends at its first NUL, so values containing one need a
// std::string with an explicit length.
Dataset withValue(Tag tag, const std::string &bytes, TransferSyntax syntax = TransferSyntax::explicitLE)
{
    Dataset dataset;
    dataset.syntax = syntax;
    dataset.values[tag] = SharedBytes::copyOf(bytes.data(), bytes.size());
    return dataset;
}

constexpr Tag patientName = 0x00100010;

} // namespace

TEST(DatasetString, TrimsPaddingAndKeepsInteriorBackslashes)
{
    EXPECT_EQ(withValue(patientName, std::string("Doe^Jane \0", 10)).string(patientName), "Doe^Jane");
    EXPECT_EQ(withValue(patientName, "  1.5 \\ 2 ").string(patientName), "1.5 \\ 2");
    EXPECT_EQ(Dataset().string(patientName), "");
}

TEST(DatasetString, ReadsLatin1UnlessTheTagIsOverriddenAsUtf8)
{
    EXPECT_EQ(withValue(patientName, "\xE9").string(patientName), QString(QChar(0xE9)));
    Dataset twoBytes = withValue(patientName, "\xC3\xA9");
    // Without the override each byte becomes one Latin-1 character, hence two. The override is
    // consulted on reading, so inserting it afterwards changes the result.
    EXPECT_EQ(twoBytes.string(patientName).size(), 2);
    twoBytes.utf8Overrides.insert(patientName);
    EXPECT_EQ(twoBytes.string(patientName), QString(QChar(0xE9)));
    Dataset invalid = withValue(patientName, "\xFF\xFE");
    invalid.utf8Overrides.insert(patientName);
    // Malformed UTF-8 yields an empty string, with no fallback to Latin-1.
    EXPECT_EQ(invalid.string(patientName), "");
}

TEST(DatasetFloats, DropsPartsThatAreNotFiniteNumbers)
{
    const Tag tag = 0x00280030;
    // The parts are 1.5, abc, an empty one and 2e1; dropping the middle two shifts later values to
    // lower indexes.
    EXPECT_EQ(withValue(tag, "1.5\\abc\\\\2e1").floats(tag), (std::vector<float>{1.5f, 20.f}));
    EXPECT_EQ(withValue(tag, "inf\\nan\\3").floats(tag), (std::vector<float>{3.f}));
    // 1e99 is dropped because it exceeds the float range.
    EXPECT_EQ(withValue(tag, " +0.5 \\-2\\1,5\\1e99").floats(tag), (std::vector<float>{0.5f, -2.f}));
    EXPECT_EQ(withValue(tag, "7").floatValue(tag), 7.f);
    EXPECT_FALSE(Dataset().floatValue(tag).has_value());
}

TEST(DatasetUint16s, ReadsInTheDatasetByteOrder)
{
    const Tag tag = 0x00280010;
    // Little endian reads 01 02 as 0x0201 = 513; big endian reads it as 0x0102 = 258.
    EXPECT_EQ(withValue(tag, "\x01\x02\x03\x04").uint16s(tag), (std::vector<std::uint16_t>{513, 1027}));
    EXPECT_EQ(withValue(tag, "\x01\x02\x03\x04", TransferSyntax::bigEndian).uint16s(tag),
              (std::vector<std::uint16_t>{258, 772}));
    // An odd length rejects the whole value, including the complete first pair.
    EXPECT_TRUE(withValue(tag, "\x01\x02\x03").uint16s(tag).empty());
    EXPECT_FALSE(withValue(tag, "\x01\x02\x03").uint16(tag).has_value());
}

TEST(DatasetFrameCount, AcceptsOneTo2048)
{
    const Tag frames = 0x00280008;
    EXPECT_EQ(Dataset().frameCount(), 1);
    EXPECT_EQ(withValue(frames, "2048").frameCount(), 2048);
    EXPECT_EQ(withValue(frames, "+12 ").frameCount(), 12);
    for (const char *bad : {"2049", "0", "-1", "1.0", "1a", "99999999999999999999", "1 2"}) {
        try {
            withValue(frames, bad).frameCount();
            // Reached only when nothing was thrown; the failure is non-fatal, so the remaining
            // inputs still run.
            ADD_FAILURE() << bad;
        } catch (const ImportError &error) {
            EXPECT_EQ(error.message, "Invalid or oversized frame count") << bad;
        }
    }
}

TEST(TransferSyntaxTable, LooksUpExactUidsAndOrdersEncapsulation)
{
    EXPECT_EQ(fromRawValue<TransferSyntax>(u"1.2.840.10008.1.2.4.50"), TransferSyntax::baseline);
    EXPECT_FALSE(fromRawValue<TransferSyntax>(u"1.2.840.10008.1.2.4.50 ").has_value());
    EXPECT_FALSE(fromRawValue<TransferSyntax>(u"").has_value());
    EXPECT_FALSE(isEncapsulated(TransferSyntax::bigEndian));
    EXPECT_TRUE(isEncapsulated(TransferSyntax::baseline));
    EXPECT_TRUE(isEncapsulated(TransferSyntax::rle));
    EXPECT_EQ(allCases<TransferSyntax>().size(), 13u);
}
