#include "dicom/CharacterSet.h"

#include "dicom/Tags.h"

#include <QList>
#include <QStringDecoder>

#include <array>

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

} // namespace

CharacterSet::CharacterSet(const QString &specificCharacterSet) : terms_(specificCharacterSet) {}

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
