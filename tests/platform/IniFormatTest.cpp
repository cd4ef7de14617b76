// The defaults file's text against Qt's QSettings, which wrote and read it
// before: files QSettings wrote (and files edited by hand) read here as
// QSettings reads them, and what is written here QSettings reads back as the
// very text that was written.

#include "platform/IniFormat.h"

#include "support/TestFiles.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

QString settingsFile(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("Tarnwell.ini"));
}

using testfiles::fileBytes;

// A void helper, as the ASSERT macro requires; a failure ends this function and not the test that
// called it.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    ASSERT_TRUE(testfiles::writeFileBytes(path, bytes));
}

// Every key and its text as QSettings reads the file, the way the program
// took values from it: a list joined by ",", anything else as its text,
// nothing for a value of no type.
IniFormat::Entries readBySettings(const QString &path)
{
    // This is the reference that the tests compare against. A stored list of "a" and "b, c"
    // becomes the text "a,b, c", so the bounds between its items are no longer visible.
    IniFormat::Entries entries;
    QSettings settings(path, QSettings::IniFormat);
    for (const QString &key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        if (!value.isValid())
            continue;
        entries[key] = value.metaType().id() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                                          : value.toString();
    }
    return entries;
}

std::string shown(const QString &text)
{
    QString escaped;
    for (const QChar c : text)
        escaped += c.unicode() < 0x20 || c.unicode() >= 0x7F ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'))
                                                             : QString(c);
    return escaped.toStdString();
}

// Texts that every escape and quoting rule of the format meets.
const QStringList trickyTexts{
    QString(),
    QStringLiteral("plain"),
    QStringLiteral("  leading and trailing  "),
    QStringLiteral("\ttab"),
    QStringLiteral("a, b, c"),
    QStringLiteral("semi;colon"),
    QStringLiteral("equals=sign"),
    QStringLiteral("\"quoted\" and \\back\\slashed\\"),
    QStringLiteral("line\nbreak\r\nand more"),
    QStringLiteral("@String(x), \"quoted\"; = \n\t  spaced  "),
    QStringLiteral("@ByteArray(not bytes)"),
    QStringLiteral("@@two marks"),
    QStringLiteral("@Invalid()"),
    QStringLiteral("@"),
    QString::fromUtf16(u"nul\0after and \0" u"12 digits", 25),
    QString::fromUtf16(u"\x01" u"2a\x1F" u"F bell\a back\b form\f vtab\v"),
    QString::fromUtf16(u"weiß, é, 山田, 🩻 and \x7F"),
    QStringLiteral("{\"theme\":\"Light Mode\",\"fps\":15,\"rgb\":[0.1,0.2]}"),
    QStringLiteral("?'#!"),
    QStringLiteral("ends with a backslash\\"),
    QStringLiteral("[looks like a section]"),
};

// The percent signs here are part of the key. If they were not escaped in the file, %2F would be
// read back as a slash and %25 as a lone percent sign. The two spellings of "general" must stay
// two keys, apart from the section of that name.
const QStringList trickyKeys{
    QStringLiteral("plain.key"),
    QStringLiteral("CTWindowPreset.lung%2Fmediastinum"),
    QStringLiteral("CTWindowPreset.lung%5Cmediastinum"),
    QStringLiteral("weiß é ; = ,[]\"#"),
    QStringLiteral("山田"),
    QStringLiteral("%25"),
    QStringLiteral("general"),
    QStringLiteral("General"),
};

} // namespace

TEST(IniFormat, FilesWrittenByQSettingsReadAsQSettingsReadsThem)
{
    QTemporaryDir dir;
    {
        // QSettings writes pending changes when it is destroyed, so the block has to end before
        // the file's bytes are read.
        QSettings settings(settingsFile(dir), QSettings::IniFormat);
        for (qsizetype i = 0; i < trickyTexts.size(); ++i)
            settings.setValue(QStringLiteral("text.%1").arg(i), trickyTexts[i]);
        for (const QString &key : trickyKeys)
            settings.setValue(key, key);
        // Groups, which the program never writes but a file may hold.
        settings.setValue(QStringLiteral("group/inner key"), QStringLiteral("in a section"));
        // A group called General is not the same as the unnamed top level, although the file keeps
        // top-level keys in a section of that name.
        settings.setValue(QStringLiteral("General/x"), QStringLiteral("the General group"));
        settings.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b, c")});
        // Values that are not strings are compared by their text, so the number has to read as
        // "12".
        settings.setValue(QStringLiteral("number"), 12);
        settings.setValue(QStringLiteral("bytes"), QByteArray("raw\x01\xFF", 5));
    }
    const QByteArray bytes = fileBytes(settingsFile(dir));
    const std::optional<IniFormat::Entries> decoded = IniFormat::decode(bytes);
    ASSERT_TRUE(decoded) << bytes.toStdString();
    const IniFormat::Entries expected = readBySettings(settingsFile(dir));
    // Equal sizes, together with finding each expected key below, mean that decode gave no extra
    // keys. Going key by key names the one that differs.
    EXPECT_EQ(decoded->size(), expected.size());
    for (const auto &[key, value] : expected) {
        const auto found = decoded->find(key);
        ASSERT_NE(found, decoded->end()) << shown(key);
        EXPECT_EQ(found->second, value) << shown(key);
    }
    // The texts the program stored come back as they were stored.
    for (qsizetype i = 0; i < trickyTexts.size(); ++i)
        EXPECT_EQ(decoded->at(QStringLiteral("text.%1").arg(i)), trickyTexts[i]) << shown(trickyTexts[i]);
}

TEST(IniFormat, FilesEditedByHandReadAsQSettingsReadsThem)
{
    // No results are listed beside these texts: whatever QSettings reads from them is the right
    // answer. New odd cases can therefore be added as plain text.
    const std::vector<QByteArray> files{
        "[General]\nlist=a, b ,  c\nquoted=\"a, b\"\nmixed=\"a\" b, \"c\"\n",
        "; a comment\n[General]\nk=v ; trailing comment\n# not a comment=x\n",
        "\xEF\xBB\xBFk=after a byte order mark\n",
        "k=\"a line\nthat goes on\"\ncontinued=one \\\ntwo\n",
        "[General]\nk=first\nk=second\n[other]\nk=in other\n[%General]\nk=named General\n",
        "k=@Invalid()\nr=@Rect(1 2 3 4)\ns=@String(inner)\nb=@ByteArray(b\\xe4)\nat=@@x\none=@x, @@y\n",
        "k=\\x41\\x42z \\101\\0 end\nh=\\x\ne=trailing escape\\\nsp=  \\t  \n",
        "no equals sign\n=no key\n  spaced key  =  spaced value  \n[unclosed\nk=v\n",
        "k=v\r\nw=x\r\n",
        "%55nicode=%U00E9\nslash\\key=1\n",
        "k=\"unterminated ; still the value\nj=next\n",
        "k=\"a;b\" ; comment\nj=a\\,b\nl=\\x4142 and \\x10041\n",
    };
    for (const QByteArray &text : files) {
        SCOPED_TRACE(text.toStdString());
        // Each text gets a folder of its own, so nothing QSettings may still hold for an earlier
        // path can mix with it.
        QTemporaryDir dir;
        writeBytes(settingsFile(dir), text);
        const std::optional<IniFormat::Entries> decoded = IniFormat::decode(text);
        ASSERT_TRUE(decoded);
        const IniFormat::Entries expected = readBySettings(settingsFile(dir));
        for (const auto &[key, value] : expected) {
            const auto found = decoded->find(key);
            // A missing key ends the whole test, because the iterator may not be used on the next
            // line; the remaining texts are then not tried.
            ASSERT_NE(found, decoded->end()) << shown(key);
            EXPECT_EQ(found->second, value) << shown(key);
        }
        // The loop looks only for expected keys, so this is the check that finds keys decode made
        // up.
        EXPECT_EQ(decoded->size(), expected.size());
    }
}

TEST(IniFormat, WhatIsWrittenQSettingsReadsAsTheSameText)
{
    IniFormat::Entries entries;
    for (qsizetype i = 0; i < trickyTexts.size(); ++i)
        entries[QStringLiteral("text.%1").arg(i)] = trickyTexts[i];
    for (const QString &key : trickyKeys)
        entries[key] = key;
    // A slash in a key divides the section from the name inside it, so these two entries make the
    // encoder write sections.
    entries[QStringLiteral("group/inner key")] = QStringLiteral("in a section");
    entries[QStringLiteral("General/x")] = QStringLiteral("the General group");
    QTemporaryDir dir;
    writeBytes(settingsFile(dir), IniFormat::encode(entries));
    // The whole maps must be equal, so quoting matters. Written bare, "a, b, c" would be read as a
    // list of three and joined to "a,b,c", which has lost its spaces.
    EXPECT_EQ(readBySettings(settingsFile(dir)), entries) << fileBytes(settingsFile(dir)).toStdString();
    // The decoder must agree with the encoder too, without QSettings in between.
    EXPECT_EQ(IniFormat::decode(IniFormat::encode(entries)), entries);
}

// Random texts of the characters the rules treat apart, both ways.
TEST(IniFormat, RandomTextsRoundTripBothWays)
{
    // This character takes two UTF-16 units and is added as one string, so the random choice
    // cannot split it. The hex digits in the set below matter because they can land after an
    // escaped control character: \x1 followed by a plain "a" would read as \x1a.
    QStringList alphabet{QStringLiteral("\U0001FA7B")};
    // The literal's closing NUL is one of the characters too.
    for (const char16_t c : u"a7F \t\n\r\x01\x1F\"\\,;=@()%/[]é山\x7Fx")
        alphabet.append(QString(QChar(c)));
    // The seed is fixed and the generator's sequence is set by the standard, so a failing round
    // fails again on the next run.
    std::mt19937 random(82);
    for (int round = 0; round < 40; ++round) {
        IniFormat::Entries entries;
        for (int n = 0; n < 30; ++n) {
            QString text;
            // Lengths run from 0 to 11, so empty texts occur as well.
            const int length = int(random() % 12);
            for (int i = 0; i < length; ++i)
                text += alphabet[qsizetype(random() % std::uint32_t(alphabet.size()))];
            entries[QStringLiteral("k%1").arg(n)] = text;
        }
        QTemporaryDir dir;
        writeBytes(settingsFile(dir), IniFormat::encode(entries));
        EXPECT_EQ(readBySettings(settingsFile(dir)), entries) << round;
        EXPECT_EQ(IniFormat::decode(IniFormat::encode(entries)), entries) << round;

        // The other direction: QSettings writes the same entries to a second file, and decode must
        // give back the original texts.
        QTemporaryDir other;
        {
            QSettings settings(settingsFile(other), QSettings::IniFormat);
            for (const auto &[key, value] : entries)
                settings.setValue(key, value);
        }
        EXPECT_EQ(IniFormat::decode(fileBytes(settingsFile(other))), entries) << round;
    }
}

TEST(IniFormat, BytesThatAreNoTextAreNoDefaultsFile)
{
    // The length is given because the text would otherwise end at the NUL, leaving just the valid
    // "k=v".
    EXPECT_FALSE(IniFormat::decode(QByteArray("k=v\0w=x", 7)));
    // The byte C3 opens a two-byte UTF-8 sequence, and "(" cannot continue it.
    EXPECT_FALSE(IniFormat::decode("k=\xC3("));
    EXPECT_FALSE(IniFormat::decode(QByteArray(4096, '\0')));
    // An empty file is valid and holds no entries. That result is an empty map, which callers must
    // keep apart from the missing value returned for the inputs above.
    EXPECT_EQ(IniFormat::decode(""), IniFormat::Entries{});
}
