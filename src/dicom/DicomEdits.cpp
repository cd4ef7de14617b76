#include "dicom/DicomEdits.h"

#include "dicom/CharacterSet.h"
#include "dicom/Tags.h"
#include "dicom/DICOMReader.h"
#include "base/ImportError.h"
#include "dicom/codec/CodecLayer.h"

#include <QStringView>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

namespace DatabaseFiles {
namespace {

using Bytes = std::vector<std::uint8_t>;

const QString characterSetMessage =
    QStringLiteral("An edited value cannot be written in this DICOM file\u2019s character set.");

// The code points of a text; a lone surrogate has no code point in any
// encoding we write, so it fails like any other unwritable character.
std::optional<std::u32string> codePoints(const QString &text)
{
    std::u32string result;
    result.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            result.push_back(QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            return std::nullopt;
        } else {
            result.push_back(unit);
        }
    }
    return result;
}

bool isAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// Maximum length of one value of the text VRs written with a 16-bit length,
// in characters; person names count per component group.
struct TextLimit {
    std::string_view vr;
    std::size_t maximum;
    bool multiValued;
};

constexpr TextLimit textLimits[] = {
    {"AE", 16, true},    {"AS", 4, true},      {"CS", 16, true},   {"DA", 8, true},
    {"DS", 16, true},    {"DT", 26, true},     {"IS", 12, true},   {"LO", 64, true},
    {"LT", 10240, false}, {"PN", 64, true},    {"SH", 16, true},   {"ST", 1024, false},
    {"TM", 14, true},    {"UI", 64, true},
};

const TextLimit *limitFor(const QString &vr)
{
    for (const auto &limit : textLimits)
        if (vr == QLatin1StringView(limit.vr.data(), qsizetype(limit.vr.size())))
            return &limit;
    return nullptr;
}

// Cuts every piece between separators to at most maximum characters.
std::u32string cutPieces(const std::u32string &text, char32_t separator, std::size_t maximum,
                         const auto &cutPiece)
{
    std::u32string result;
    std::size_t start = 0;
    while (true) {
        const std::size_t stop = text.find(separator, start);
        const std::size_t count = stop == std::u32string::npos ? stop : stop - start;
        result += cutPiece(text.substr(start, count), maximum);
        if (stop == std::u32string::npos)
            return result;
        result.push_back(separator);
        start = stop + 1;
    }
}

std::u32string cutToLimit(const std::u32string &text, const QString &vr)
{
    const TextLimit *limit = limitFor(vr);
    if (!limit)
        return text;
    const auto prefix = [](const std::u32string &piece, std::size_t maximum) {
        return piece.substr(0, maximum);
    };
    if (!limit->multiValued)
        return prefix(text, limit->maximum);
    if (vr == u"PN") {
        const auto groups = [&](const std::u32string &value, std::size_t maximum) {
            return cutPieces(value, U'=', maximum, prefix);
        };
        return cutPieces(text, U'\\', limit->maximum, groups);
    }
    return cutPieces(text, U'\\', limit->maximum, prefix);
}

void put16(Bytes &out, std::uint16_t value, bool bigEndian)
{
    if (bigEndian) {
        out.push_back(std::uint8_t(value >> 8));
        out.push_back(std::uint8_t(value));
    } else {
        out.push_back(std::uint8_t(value));
        out.push_back(std::uint8_t(value >> 8));
    }
}

void put32(Bytes &out, std::uint32_t value, bool bigEndian)
{
    if (bigEndian) {
        put16(out, std::uint16_t(value >> 16), true);
        put16(out, std::uint16_t(value), true);
    } else {
        put16(out, std::uint16_t(value), false);
        put16(out, std::uint16_t(value >> 16), false);
    }
}

// Raw deflate of a rewritten body; the codec layer owns the buffer until we copy it.
std::optional<Bytes> deflated(std::span<const std::uint8_t> body)
{
    unsigned char *output = nullptr;
    std::size_t length = 0;
    if (deflateRaw(body.data(), body.size(), &output, &length) != 0)
        return std::nullopt;
    Bytes result(output, output + length);
    std::free(output);
    return result;
}

// The bytes before the data set, the compressed body and a pad byte that keeps
// the file's length even.
SharedBytes joinDeflated(const SharedBytes &input, std::size_t datasetStart,
                         std::span<const std::uint8_t> body, const QString &failure)
{
    const auto compressed = deflated(body);
    if (!compressed)
        throw ImportError(failure);
    Bytes out;
    out.reserve(datasetStart + compressed->size() + 1);
    out.insert(out.end(), input.begin(), input.begin() + datasetStart);
    out.insert(out.end(), compressed->begin(), compressed->end());
    if (compressed->size() % 2 != 0)
        out.push_back(0);
    return SharedBytes::adopt(std::move(out));
}

struct ByteRange {
    std::size_t begin;
    std::size_t end;
};

void blank(std::uint8_t *bytes, std::size_t size, const std::vector<ByteRange> &ranges)
{
    for (const auto &range : ranges)
        for (std::size_t i = range.begin; i < range.end && i < size; ++i)
            bytes[i] = 0x20;
}

// An inflated body behind a minimal preamble and meta group that name
// explicit VR little endian, so that the reader reads it from its first byte
// without guessing its syntax.
struct FramedBody {
    Bytes bytes;
    std::size_t bodyStart = 0;
};

FramedBody framedBody(const SharedBytes &body)
{
    static constexpr std::string_view explicitLittleEndian = "1.2.840.10008.1.2.1";
    FramedBody framed;
    Bytes &out = framed.bytes;
    const std::size_t uidLength = explicitLittleEndian.size() + explicitLittleEndian.size() % 2;
    out.reserve(144 + uidLength + body.size());
    out.assign(128, 0);
    out.insert(out.end(), {'D', 'I', 'C', 'M', 0x02, 0x00, 0x10, 0x00, 'U', 'I'});
    put16(out, std::uint16_t(uidLength), false);
    out.insert(out.end(), explicitLittleEndian.begin(), explicitLittleEndian.end());
    out.resize(out.size() + uidLength - explicitLittleEndian.size(), 0);
    framed.bodyStart = out.size();
    out.insert(out.end(), body.begin(), body.end());
    return framed;
}

struct TopLevelElement {
    Tag tag;
    ByteRange range;
};

} // namespace

std::vector<std::uint8_t> encodeElement(Tag tag, const QString &vr, const QString &value,
                                        const QString &characterSet, bool bigEndian, bool explicitVR)
{
    auto text = codePoints(value);
    if (!text)
        throw ImportError(characterSetMessage);
    // A 16-bit length must never wrap: such values keep to their VR's limit.
    if (explicitVR)
        *text = cutToLimit(*text, vr);
    // The file's own character set, as the reader decodes it.
    const QString cut = QString::fromUcs4(text->data(), qsizetype(text->size()));
    const std::optional<QByteArray> written = CharacterSet(characterSet).encode(cut);
    if (!written)
        throw ImportError(characterSetMessage);
    auto encoded = std::optional<Bytes>(Bytes(written->begin(), written->end()));
    if (encoded->size() % 2 != 0)
        encoded->push_back(vr == u"UI" ? 0x00 : 0x20);

    Bytes out;
    out.reserve(encoded->size() + 12);
    put16(out, std::uint16_t(tag >> 16), bigEndian);
    put16(out, std::uint16_t(tag & 0xFFFF), bigEndian);
    if (explicitVR) {
        const QByteArray vrBytes = vr.toUtf8();
        if (encoded->size() > 0xFFFF || vrBytes.size() != 2)
            throw ImportError(QStringLiteral("The edited DICOM value is too long."));
        out.insert(out.end(), vrBytes.begin(), vrBytes.end());
        put16(out, std::uint16_t(encoded->size()), bigEndian);
    } else {
        // FFFFFFFF would announce an undefined length.
        if (encoded->size() >= 0xFFFFFFFFu)
            throw ImportError(QStringLiteral("The edited DICOM value is too long."));
        put32(out, std::uint32_t(encoded->size()), bigEndian);
    }
    out.insert(out.end(), encoded->begin(), encoded->end());
    return out;
}

namespace {

// The 128-byte preamble is free-form: writers put patient names, paths or
// whole headers of other formats there. An anonymised copy gets a zero one.
bool hasPreamble(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 132 && std::memcmp(bytes.data() + 128, "DICM", 4) == 0;
}

SharedBytes withZeroPreamble(SharedBytes bytes)
{
    if (!hasPreamble(bytes.span()))
        return bytes;
    Bytes out(bytes.begin(), bytes.end());
    std::fill(out.begin(), out.begin() + 128, 0);
    return SharedBytes::adopt(std::move(out));
}

} // namespace

SharedBytes anonymize(const SharedBytes &bytes, const std::set<Tag> &tags)
{
    std::vector<ByteRange> ranges;
    const auto record = [&](Tag tag, std::size_t begin, std::size_t end) {
        if (tags.contains(tag))
            ranges.push_back({begin, end});
    };

    DICOMReader reader(bytes);
    reader.onValue = record;
    reader.parse();

    if (reader.syntax != TransferSyntax::deflated) {
        Bytes out(bytes.begin(), bytes.end());
        blank(out.data(), out.size(), ranges);
        if (hasPreamble(out))
            std::fill(out.begin(), out.begin() + 128, 0);
        return SharedBytes::adopt(std::move(out));
    }

    const std::size_t datasetStart = reader.datasetStart;
    FramedBody framed = framedBody(DICOMReader::inflateDataset(bytes.span().subspan(datasetStart)));
    ranges.clear();
    {
        // A view without owner: the reader and its data set end before the buffer does.
        DICOMReader bodyReader(SharedBytes({}, framed.bytes.data(), framed.bytes.size()));
        bodyReader.onValue = record;
        bodyReader.parse();
    }
    blank(framed.bytes.data(), framed.bytes.size(), ranges);
    return withZeroPreamble(joinDeflated(bytes, datasetStart, std::span(framed.bytes).subspan(framed.bodyStart),
                                         QStringLiteral("Could not encode the anonymized dataset.")));
}

namespace {

// The character set the edited data set is written in: its own, or UTF-8
// (added to the edits) when it has none and an edit is not plain ASCII.
QString editsCharacterSet(const Dataset &dataset, ElementEdits &edits)
{
    QString characterSet = dataset.string(tags::specificCharacterSet);
    if (characterSet.isEmpty()) {
        for (const auto &[tag, edit] : edits) {
            if (isAscii(edit.value))
                continue;
            characterSet = QStringLiteral("ISO_IR 192");
            edits[tags::specificCharacterSet] = {QStringLiteral("CS"), characterSet};
            break;
        }
    }
    return characterSet;
}

} // namespace

SharedBytes applyEdits(ElementEdits edits, const SharedBytes &bytes, const std::set<Tag> &excluded,
                       const std::optional<QString> &studyUID)
{
    for (const Tag tag : excluded)
        edits.erase(tag);
    if (studyUID)
        edits[tags::studyInstanceUID] = {QStringLiteral("UI"), *studyUID};
    if (edits.empty())
        return bytes;

    std::vector<TopLevelElement> elements;
    DICOMReader reader(bytes);
    reader.onTopLevelElement = [&](Tag tag, std::size_t begin, std::size_t end) {
        elements.push_back({tag, {begin, end}});
    };
    const Dataset dataset = reader.parse();
    const TransferSyntax syntax = reader.syntax;
    const std::size_t datasetStart = reader.datasetStart;

    SharedBytes inflatedBody;
    std::span<const std::uint8_t> body = bytes.span();
    if (syntax == TransferSyntax::deflated) {
        inflatedBody = DICOMReader::inflateDataset(bytes.span().subspan(datasetStart));
        body = inflatedBody.span();
    }

    const QString characterSet = editsCharacterSet(dataset, edits);

    const bool bigEndian = syntax == TransferSyntax::bigEndian;
    const bool explicitVR = syntax != TransferSyntax::implicitLE;
    std::set<Tag> editTags;
    for (const auto &entry : edits)
        editTags.insert(entry.first);
    auto pending = editTags.begin();

    // Native files get the bytes before the data set first, so the result is
    // built in one buffer; a deflated body is compressed on its own.
    Bytes out;
    out.reserve(body.size() + 256);
    if (syntax != TransferSyntax::deflated)
        out.insert(out.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(datasetStart));
    const auto appendEdit = [&](Tag tag) {
        const auto found = edits.find(tag);
        const Bytes element = encodeElement(tag, found->second.vr, found->second.value, characterSet,
                                            bigEndian, explicitVR);
        edits.erase(found);
        out.insert(out.end(), element.begin(), element.end());
    };

    for (const auto &[tag, range] : elements) {
        for (; pending != editTags.end() && *pending < tag; ++pending)
            if (edits.contains(*pending))
                appendEdit(*pending);
        if (edits.contains(tag)) {
            appendEdit(tag);
            continue;
        }
        const bool groupLength = (tag & 0xFFFF) == 0;
        // Group lengths would be wrong after an edit; a repeated edited element goes too.
        if (groupLength || editTags.contains(tag))
            continue;
        if (range.begin > range.end || range.end > body.size())
            throw ImportError(QStringLiteral("Truncated element"));
        const auto element = body.subspan(range.begin, range.end - range.begin);
        out.insert(out.end(), element.begin(), element.end());
    }
    while (!edits.empty())
        appendEdit(edits.begin()->first);

    if (syntax == TransferSyntax::deflated)
        return joinDeflated(bytes, datasetStart, out,
                            QStringLiteral("Could not encode the edited DICOM dataset."));

    return SharedBytes::adopt(std::move(out));
}

} // namespace DatabaseFiles
