#include "dicom/CharacterSet.h"

#include "dicom/Tags.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// How the bytes of one code element are read.
enum class Repertoire {
    ascii,       // 7-bit G0
    singleByte,  // a 96-character upper half (ISO 8859, TIS-620) through a codec
    katakana,    // JIS X 0201 upper half
    jisX0208,    // two 7-bit bytes
    jisX0212,    // two 7-bit bytes
    twoByteHigh, // two 8-bit bytes through a codec (KS X 1001, GB 2312)
};

struct Element {
    Repertoire repertoire = Repertoire::ascii;
    const char *codec = nullptr;
};

struct Term {
    const char *name;     // the defined term without its "ISO_IR " / "ISO 2022 IR " prefix
    const char *codec;    // whole-value codec for the non-extended form
    Element g1;           // the upper half it designates under ISO 2022
};

constexpr std::array<Term, 12> singleByteTerms{{
    {"6", "ISO-8859-1", {Repertoire::ascii, nullptr}},
    {"100", "ISO-8859-1", {Repertoire::singleByte, "ISO-8859-1"}},
    {"101", "ISO-8859-2", {Repertoire::singleByte, "ISO-8859-2"}},
    {"109", "ISO-8859-3", {Repertoire::singleByte, "ISO-8859-3"}},
    {"110", "ISO-8859-4", {Repertoire::singleByte, "ISO-8859-4"}},
    {"144", "ISO-8859-5", {Repertoire::singleByte, "ISO-8859-5"}},
    {"127", "ISO-8859-6", {Repertoire::singleByte, "ISO-8859-6"}},
    {"126", "ISO-8859-7", {Repertoire::singleByte, "ISO-8859-7"}},
    {"138", "ISO-8859-8", {Repertoire::singleByte, "ISO-8859-8"}},
    {"148", "ISO-8859-9", {Repertoire::singleByte, "ISO-8859-9"}},
    {"166", "TIS-620", {Repertoire::singleByte, "TIS-620"}},
    {"13", "Shift_JIS", {Repertoire::katakana, nullptr}},
}};

const Term *findTerm(QStringView name)
{
    for (const auto &term : singleByteTerms)
        if (name == QLatin1String(term.name))
            return &term;
    return nullptr;
}

std::optional<QString> decodeWith(const char *codec, QByteArrayView bytes)
{
    // The default repertoire of nearly every file: each byte is the code
    // point of the same value, so no decoder (found by its name) is needed
    // and no byte is an error.
    if (std::strcmp(codec, "ISO-8859-1") == 0)
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(codec, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The G0 or G1 element an escape sequence designates, and its length.
struct Designation {
    bool g1 = false;
    Element element;
    qsizetype length = 0;
};

std::optional<Designation> designation(QByteArrayView bytes, qsizetype at)
{
    auto matches = [&](const char *sequence) {
        const QByteArrayView wanted(sequence);
        return bytes.size() - at >= wanted.size() && bytes.sliced(at, wanted.size()) == wanted;
    };
    struct Known {
        const char *sequence;
        bool g1;
        Element element;
    };
    static const Known known[] = {
        {"\x1b(B", false, {Repertoire::ascii, nullptr}},
        {"\x1b(J", false, {Repertoire::ascii, nullptr}},
        {"\x1b$B", false, {Repertoire::jisX0208, nullptr}},
        {"\x1b$@", false, {Repertoire::jisX0208, nullptr}},
        {"\x1b$(D", false, {Repertoire::jisX0212, nullptr}},
        {"\x1b)I", true, {Repertoire::katakana, nullptr}},
        {"\x1b$)C", true, {Repertoire::twoByteHigh, "EUC-KR"}},
        {"\x1b$)A", true, {Repertoire::twoByteHigh, "GB2312"}},
        {"\x1b-A", true, {Repertoire::singleByte, "ISO-8859-1"}},
        {"\x1b-B", true, {Repertoire::singleByte, "ISO-8859-2"}},
        {"\x1b-C", true, {Repertoire::singleByte, "ISO-8859-3"}},
        {"\x1b-D", true, {Repertoire::singleByte, "ISO-8859-4"}},
        {"\x1b-L", true, {Repertoire::singleByte, "ISO-8859-5"}},
        {"\x1b-G", true, {Repertoire::singleByte, "ISO-8859-6"}},
        {"\x1b-F", true, {Repertoire::singleByte, "ISO-8859-7"}},
        {"\x1b-H", true, {Repertoire::singleByte, "ISO-8859-8"}},
        {"\x1b-M", true, {Repertoire::singleByte, "ISO-8859-9"}},
        {"\x1b-T", true, {Repertoire::singleByte, "TIS-620"}},
    };
    for (const auto &entry : known)
        if (matches(entry.sequence))
            return Designation{entry.g1, entry.element, qsizetype(qstrlen(entry.sequence))};
    return std::nullopt;
}

// Delimiters after which the designations return to their initial state.
bool resetsDesignations(char byte)
{
    return byte == '^' || byte == '=' || byte == '\\' || byte == '\r' || byte == '\n' || byte == '\t'
        || byte == '\f';
}

// Code-extension decoding: bytes are read through the G0 element below 0x80 and
// the G1 element above it, as switched by escape sequences.
std::optional<QString> decodeExtended(QByteArrayView bytes, Element initialG1)
{
    Element g0;
    Element g1 = initialG1;
    QString text;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto byte = std::uint8_t(bytes[i]);
        if (byte == 0x1b) {
            const auto found = designation(bytes, i);
            if (!found)
                return std::nullopt;
            (found->g1 ? g1 : g0) = found->element;
            i += found->length;
            continue;
        }
        if (byte < 0x80) {
            if (resetsDesignations(char(byte))) {
                g0 = Element{};
                g1 = initialG1;
            }
            if (g0.repertoire == Repertoire::ascii || byte < 0x21) {
                text.append(QChar(byte));
                ++i;
                continue;
            }
            if (i + 1 >= bytes.size())
                return std::nullopt;
            // JIS X 0208 / 0212 pairs read as EUC-JP with the high bits set.
            QByteArray pair;
            if (g0.repertoire == Repertoire::jisX0212)
                pair.append(char(0x8f));
            pair.append(char(byte | 0x80));
            pair.append(char(std::uint8_t(bytes[i + 1]) | 0x80));
            const auto decoded = decodeWith("EUC-JP", pair);
            if (!decoded)
                return std::nullopt;
            text.append(*decoded);
            i += 2;
            continue;
        }
        switch (g1.repertoire) {
        case Repertoire::singleByte: {
            const auto decoded = decodeWith(g1.codec, bytes.sliced(i, 1));
            if (!decoded)
                return std::nullopt;
            text.append(*decoded);
            ++i;
            break;
        }
        case Repertoire::katakana:
            if (byte < 0xa1 || byte > 0xdf)
                return std::nullopt;
            text.append(QChar(char16_t(0xff61 + (byte - 0xa1))));
            ++i;
            break;
        case Repertoire::twoByteHigh: {
            if (i + 1 >= bytes.size())
                return std::nullopt;
            const auto decoded = decodeWith(g1.codec, bytes.sliced(i, 2));
            if (!decoded)
                return std::nullopt;
            text.append(*decoded);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return text;
}

QStringView withoutPrefix(QStringView term, QLatin1String prefix)
{
    return term.startsWith(prefix) ? term.sliced(prefix.size()) : QStringView();
}

std::optional<QByteArray> encodeWith(const char *codec, QStringView text)
{
    QStringEncoder encoder(codec, QStringEncoder::Flag::Stateless);
    if (!encoder.isValid())
        return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// A code element an ISO 2022 term makes available, with the escape sequence
// that designates it.
struct Designated {
    bool g1;
    Element element;
    const char *escape;
};

// The designations of the ISO 2022 terms that switch to something other than
// ASCII; a single-byte term's upper half comes from singleByteTerms.
std::optional<Designated> designatedBy(QStringView term)
{
    const QStringView number = withoutPrefix(term, QLatin1String("ISO 2022 IR "));
    if (number.isEmpty())
        return std::nullopt;
    if (number == u"87")
        return Designated{false, {Repertoire::jisX0208, nullptr}, "\x1b$B"};
    if (number == u"159")
        return Designated{false, {Repertoire::jisX0212, nullptr}, "\x1b$(D"};
    if (number == u"149")
        return Designated{true, {Repertoire::twoByteHigh, "EUC-KR"}, "\x1b$)C"};
    if (number == u"58")
        return Designated{true, {Repertoire::twoByteHigh, "GB2312"}, "\x1b$)A"};
    if (number == u"13")
        return Designated{true, {Repertoire::katakana, nullptr}, "\x1b)I"};
    static const std::pair<const char *, const char *> singleByteEscapes[] = {
        {"100", "\x1b-A"}, {"101", "\x1b-B"}, {"109", "\x1b-C"}, {"110", "\x1b-D"},
        {"144", "\x1b-L"}, {"127", "\x1b-G"}, {"126", "\x1b-F"}, {"138", "\x1b-H"},
        {"148", "\x1b-M"}, {"166", "\x1b-T"},
    };
    for (const auto &[name, escape] : singleByteEscapes)
        if (number == QLatin1String(name))
            return Designated{true, findTerm(number)->g1, escape};
    return std::nullopt;
}

// The bytes of one character in a code element, as they stand in the value
// (7-bit for the G0 elements, 8-bit for the G1 elements); nothing when the
// element lacks it.
std::optional<QByteArray> encodeIn(const Element &element, QStringView character)
{
    switch (element.repertoire) {
    case Repertoire::ascii:
        return std::nullopt;
    case Repertoire::singleByte: {
        const auto bytes = encodeWith(element.codec, character);
        if (!bytes || bytes->size() != 1 || std::uint8_t(bytes->at(0)) < 0xA0)
            return std::nullopt;
        return bytes;
    }
    case Repertoire::katakana: {
        const char16_t unit = character.front().unicode();
        if (character.size() != 1 || unit < 0xFF61 || unit > 0xFF9F)
            return std::nullopt;
        return QByteArray(1, char(0xA1 + (unit - 0xFF61)));
    }
    case Repertoire::twoByteHigh: {
        const auto bytes = encodeWith(element.codec, character);
        if (!bytes || bytes->size() != 2 || std::uint8_t(bytes->at(0)) < 0xA1 || std::uint8_t(bytes->at(1)) < 0xA1)
            return std::nullopt;
        return bytes;
    }
    case Repertoire::jisX0208:
    case Repertoire::jisX0212: {
        // EUC-JP holds JIS X 0208 as two bytes with the high bits set and
        // JIS X 0212 behind 8F; the value holds them with the high bits clear.
        const auto bytes = encodeWith("EUC-JP", character);
        const bool supplementary = element.repertoire == Repertoire::jisX0212;
        const qsizetype expected = supplementary ? 3 : 2;
        if (!bytes || bytes->size() != expected || (supplementary && std::uint8_t(bytes->at(0)) != 0x8F))
            return std::nullopt;
        const QByteArray pair = bytes->right(2);
        if (std::uint8_t(pair[0]) < 0xA1 || std::uint8_t(pair[1]) < 0xA1)
            return std::nullopt;
        return QByteArray{1, char(pair[0] & 0x7F)} + char(pair[1] & 0x7F);
    }
    }
    return std::nullopt;
}

// Code-extension encoding, the mirror of decodeExtended: ASCII in G0 and,
// for every other character, the first code element of the declared terms
// that holds it, designated by its escape sequence when it is not the one in
// force. G0 returns to ASCII before every ASCII character, as the delimiters
// require; after a delimiter the decoder restores the initial G1.
std::optional<QByteArray> encodeExtended(QStringView text, const std::vector<Designated> &available,
                                         const Element &initialG1)
{
    QByteArray out;
    // Indices into available of the designated elements; -1 for G0 in ASCII
    // and for G1 in its initial element.
    int g0 = -1;
    int g1 = -1;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() ? 2 : 1;
        const QStringView character = text.sliced(i, length);
        i += length;
        if (length == 1 && character.front().unicode() < 0x80) {
            if (g0 >= 0) {
                out.append("\x1b(B");
                g0 = -1;
            }
            const char byte = char(character.front().unicode());
            out.append(byte);
            if (resetsDesignations(byte))
                g1 = -1;
            continue;
        }
        // The elements in force need no escape.
        const Element &currentG1 = g1 >= 0 ? available[std::size_t(g1)].element : initialG1;
        if (const auto bytes = encodeIn(currentG1, character)) {
            out.append(*bytes);
            continue;
        }
        if (g0 >= 0) {
            if (const auto bytes = encodeIn(available[std::size_t(g0)].element, character)) {
                out.append(*bytes);
                continue;
            }
        }
        bool found = false;
        for (std::size_t k = 0; k < available.size() && !found; ++k) {
            const auto bytes = encodeIn(available[k].element, character);
            if (!bytes)
                continue;
            out.append(available[k].escape);
            (available[k].g1 ? g1 : g0) = int(k);
            out.append(*bytes);
            found = true;
        }
        if (!found)
            return std::nullopt;
    }
    if (g0 >= 0)
        out.append("\x1b(B");
    return out;
}

} // namespace

CharacterSet::CharacterSet(const QString &specificCharacterSet) : terms_(specificCharacterSet) {}

std::optional<QByteArray> CharacterSet::encode(const QString &text) const
{
    const auto terms = QStringView(terms_).split(u'\\');
    const QStringView first = terms.front().trimmed();
    bool extended = false;
    for (const auto &term : terms)
        if (term.trimmed().startsWith(u"ISO 2022"))
            extended = true;

    std::optional<QByteArray> bytes;
    if (isAscii(text)) {
        bytes = text.toLatin1();
    } else if (!extended) {
        if (first == u"ISO_IR 192")
            bytes = encodeWith("UTF-8", text);
        else if (first == u"GB18030" || first == u"GBK")
            bytes = encodeWith(first == u"GBK" ? "GBK" : "GB18030", text);
        else if (const Term *term = findTerm(withoutPrefix(first, QLatin1String("ISO_IR ")))) {
            // One byte per character: a codec like Shift_JIS would also
            // write characters the single-byte set does not have.
            if (term->g1.repertoire != Repertoire::ascii) {
                bytes = encodeWith(term->codec, text);
                if (bytes && bytes->size() != text.size())
                    bytes.reset();
            }
        }
    } else {
        Element initialG1;
        if (const Term *term = findTerm(withoutPrefix(first, QLatin1String("ISO 2022 IR "))))
            initialG1 = term->g1;
        else if (const Term *plain = findTerm(withoutPrefix(first, QLatin1String("ISO_IR "))))
            initialG1 = plain->g1;
        std::vector<Designated> available;
        for (const auto &term : terms)
            if (const auto designated = designatedBy(term.trimmed()))
                available.push_back(*designated);
        bytes = encodeExtended(text, available, initialG1);
    }
    // Whatever was made must read back as the text, or it is not written.
    if (!bytes || decode(*bytes) != text)
        return std::nullopt;
    return bytes;
}

CharacterSet CharacterSet::of(const Dataset &dataset)
{
    return CharacterSet(dataset.string(tags::specificCharacterSet));
}

bool CharacterSet::isUtf8() const
{
    return terms_ == u"ISO_IR 192";
}

std::optional<QString> CharacterSet::decode(QByteArrayView bytes) const
{
    const auto terms = QStringView(terms_).split(u'\\');
    const QStringView first = terms.front().trimmed();

    bool extended = false;
    for (const auto &term : terms)
        if (term.trimmed().startsWith(u"ISO 2022"))
            extended = true;

    if (!extended) {
        if (first.isEmpty())
            return decodeWith("ISO-8859-1", bytes);
        if (first == u"ISO_IR 192")
            return decodeWith("UTF-8", bytes);
        if (first == u"GB18030" || first == u"GBK")
            return decodeWith(first == u"GBK" ? "GBK" : "GB18030", bytes);
        if (const Term *term = findTerm(withoutPrefix(first, QLatin1String("ISO_IR "))))
            return decodeWith(term->codec, bytes);
        return decodeWith("ISO-8859-1", bytes); // an unknown set reads as Latin-1
    }

    Element initialG1;
    if (const Term *term = findTerm(withoutPrefix(first, QLatin1String("ISO 2022 IR "))))
        initialG1 = term->g1;
    else if (const Term *plain = findTerm(withoutPrefix(first, QLatin1String("ISO_IR "))))
        initialG1 = plain->g1;
    return decodeExtended(bytes, initialG1);
}
