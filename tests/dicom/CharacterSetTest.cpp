/*
 * Checks that CharacterSet turns the bytes of DICOM text into a QString and back under a declared
 * character set. Most decoding tests go through one helper that shows a failed decode as a marker
 * text; the truncation and encoding tests hold a set themselves and look at its optional results.
 * Encoding is judged by a round trip, so it relies on the decoder the earlier tests pin down.
 */
#include "dicom/CharacterSet.h"

#include <gtest/gtest.h>

namespace {

// Turns a failed decode into the marker <invalid>, so a test can compare one string whether or not
// the bytes decode.
QString decoded(const char *set, const std::string &bytes)
{
    const auto text = CharacterSet(QString::fromLatin1(set)).decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return text.value_or(QStringLiteral("<invalid>"));
}

} // namespace

TEST(CharacterSet, SingleByteSetsUseTheirOwnRepertoire)
{
    struct Case {
        const char *set;
        std::string bytes;
        const char *utf8;
    };
    // The empty set and the unknown ISO_IR 999 both read byte E9 as é, as Latin-1 does. One
    // literal is split before its d because a hex escape takes in any hex digits that follow it.
    const Case cases[] = {
        {"", "Caf\xE9", "Café"},
        {"ISO_IR 100", "Caf\xE9", "Café"},
        {"ISO_IR 101", "\xA3\xF3" "d\xBC", "Łódź"},
        {"ISO_IR 144", "\xB8\xD2\xD0\xDD\xDE\xD2", "Иванов"},
        {"ISO_IR 126", "\xC1\xE8\xDE\xED\xE1", "Αθήνα"},
        {"ISO_IR 138", "\xF9\xE5\xED", "שום"},
        {"ISO_IR 148", "\xDE\xFD", "Şı"},
        {"ISO_IR 166", "\xA1\xD2", "กา"},
        {"ISO_IR 192", "M\xC3\xBCller", "Müller"},
        {"GB18030", "\xCD\xF5", "王"},
        {"ISO_IR 999", "Caf\xE9", "Café"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decoded(c.set, c.bytes), QString::fromUtf8(c.utf8)) << c.set;
}

TEST(CharacterSet, InvalidUtf8IsReportedRatherThanGuessed)
{
    EXPECT_EQ(decoded("ISO_IR 192", "\xFF\xFE"), "<invalid>");
}

// The examples of the DICOM standard for Japanese and Korean person names.
TEST(CharacterSet, Iso2022EscapesSwitchBetweenRepertoires)
{
    // ESC $ B switches to two-byte characters and ESC ( B back to ASCII, so the four bytes ;3ED
    // are the two characters 山田. The switch back stands before ^ and =, which are then read as
    // ASCII.
    const std::string japanese = "Yamada^Tarou="
                                 "\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B="
                                 "\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B";
    EXPECT_EQ(decoded("\\ISO 2022 IR 87", japanese), QString::fromUtf8("Yamada^Tarou=山田^太郎=やまだ^たろう"));

    // The escape is written again after each ^ and =. No switch back is needed: the Korean bytes
    // have the high bit set, and the ASCII delimiters do not.
    const std::string korean = "Hong^Gildong="
                               "\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7="
                               "\x1b$)C\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf";
    EXPECT_EQ(decoded("\\ISO 2022 IR 149", korean), QString::fromUtf8("Hong^Gildong=洪^吉洞=홍^길동"));

    EXPECT_EQ(decoded("ISO 2022 IR 100", "Caf\xE9"), QString::fromUtf8("Café"));
    EXPECT_EQ(decoded("ISO 2022 IR 13\\ISO 2022 IR 87", "\xd4\xcf\xc0\xde"), QString::fromUtf8("ﾔﾏﾀﾞ"));
}

TEST(CharacterSet, BrokenEscapesAndTruncatedPairsAreInvalid)
{
    // The first value ends inside the escape itself; the next two end after one byte of a two-byte
    // character.
    EXPECT_EQ(decoded("\\ISO 2022 IR 87", "\x1b$"), "<invalid>");
    EXPECT_EQ(decoded("\\ISO 2022 IR 87", "\x1b$B;"), "<invalid>");
    EXPECT_EQ(decoded("\\ISO 2022 IR 149", "\x1b$)C\xfb"), "<invalid>");
    // E9 is refused here, though a set declared as just the empty string reads it as é.
    EXPECT_EQ(decoded("\\ISO 2022 IR 87", "\xE9"), "<invalid>");
}

// Every cut of an escaped value either decodes to a prefix of the whole text or
// is reported invalid; none reads past its end.
TEST(CharacterSet, TruncatedValuesDecodeToAPrefixOrNothing)
{
    const std::string bytes = "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B";
    const QString whole = QString::fromUtf8("Yamada^Tarou=山田^太郎");
    const CharacterSet set(QStringLiteral("\\ISO 2022 IR 87"));
    // The bound is inclusive, so both the empty value and the whole one are tried.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const auto text = set.decode(QByteArrayView(bytes.data(), qsizetype(length)));
        if (text) {
            EXPECT_TRUE(whole.startsWith(*text)) << length;
        }
    }
    // Without this check a decoder that refused each cut would pass the loop.
    EXPECT_EQ(set.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size()))), whole);
}

// Encoding mirrors decoding: what a set can hold is written so that it reads
// back; what it cannot hold is refused rather than written lossily.
TEST(CharacterSet, EncodesWhatItCanHoldSoThatItReadsBack)
{
    struct Case {
        const char *set;
        const char *utf8;
        bool holds;
    };
    // ISO_IR 999 decodes é but refuses to write it. Café Иван needs both declared sets within one
    // value.
    const Case cases[] = {
        {"", "Doe^John", true},
        {"", "Café", false}, // without a declared set only ASCII is written
        {"ISO_IR 100", "Café", true},
        {"ISO_IR 100", "Иванов", false},
        {"ISO_IR 144", "Иванов", true},
        {"ISO_IR 166", "กา", true},
        {"ISO_IR 192", "山田 😀", true},
        {"GB18030", "王小明", true},
        {"ISO_IR 13", "ﾔﾏﾀﾞ", true},
        {"ISO_IR 13", "山", false}, // Shift_JIS has it, the single-byte set does not
        {"ISO_IR 999", "Café", false},
        {"\\ISO 2022 IR 87", "山田^太郎", true},
        {"\\ISO 2022 IR 87\\ISO 2022 IR 159", "𠀋", false},
        {"\\ISO 2022 IR 87", "Müller", false},
        {"ISO 2022 IR 100\\ISO 2022 IR 144", "Café Иван", true},
        {"\\ISO 2022 IR 58", "王", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.set) + " " + c.utf8);
        const CharacterSet set(QString::fromUtf8(c.set));
        const QString text = QString::fromUtf8(c.utf8);
        const auto bytes = set.encode(text);
        // The assertion also guards the dereference below; a mismatch ends the test at that case.
        ASSERT_EQ(bytes.has_value(), c.holds);
        if (bytes) {
            EXPECT_EQ(set.decode(*bytes), text);
        }
    }
}
