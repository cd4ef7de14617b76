#include "dicom/FileBytes.h"
#include "base/ImportError.h"
#include "support/DicomTools.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace dicomtest;

TEST(FileBytes, ReadsWholeFilesOfEverySize)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4096), std::size_t(1 << 20) + 3}) {
        SCOPED_TRACE(size);
        Bytes content(size);
        for (std::size_t i = 0; i < size; ++i)
            content[i] = std::uint8_t(i * 131 + 7);
        const QString path = writeFile(folder, QStringLiteral("file.bin"), content);
        const SharedBytes bytes = readFileBytes(path);
        ASSERT_EQ(bytes.size(), size);
        EXPECT_TRUE(std::equal(content.begin(), content.end(), bytes.begin()));
        // The buffer outlives every copy of the view that shares it.
        const SharedBytes tail = bytes.slice(size / 2, size - size / 2);
        EXPECT_EQ(tail.owner(), bytes.owner());
    }
}

TEST(FileBytes, ReadsFilesWhoseSizeIsNotKnownInAdvance)
{
    // Kernel files report a size of 0 and must be read to their end.
    const QString path = QStringLiteral("/proc/self/mountinfo");
    const auto expected = readFile(path);
    ASSERT_TRUE(expected.has_value());
    ASSERT_FALSE(expected->empty());
    const SharedBytes bytes = readFileBytes(path);
    // The two reads may differ only if mounts changed in between; compare a prefix.
    ASSERT_GT(bytes.size(), 0u);
    const std::size_t common = std::min(bytes.size(), expected->size()) / 2;
    EXPECT_TRUE(std::equal(expected->begin(), expected->begin() + std::ptrdiff_t(common), bytes.begin()));
}

TEST(FileBytes, FailsWithAMessageForWhatIsNotAReadableFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString &path : {folder.filePath(QStringLiteral("missing.dcm")), folder.path(), QString()}) {
        SCOPED_TRACE(path.toStdString());
        try {
            readFileBytes(path);
            FAIL() << "no error";
        } catch (const ImportError &error) {
            EXPECT_EQ(error.message, "Cannot read file");
        }
    }
}
