/*
 * Turns the header of one DICOM file into rows of tag code, name and readable value. The path runs
 * from the series' representative instance through parsing and a check of the series UID to a
 * sorted list of codes, each formatted by the kind of value it holds. Filtering works on the
 * finished rows and reads no file again.
 */
#include "launcher/SeriesDetails.h"

#include "base/ImportError.h"
#include "base/TextFormat.h"
#include "base/TextOrder.h"
#include "dicom/DICOMReader.h"
#include "dicom/FileBytes.h"
#include "dicom/Tags.h"

#include <QStringDecoder>

#include <algorithm>
#include <set>

namespace seriesdetails_parts {

// Longer values, in bytes, are not decoded at all and are listed by their size.
constexpr std::size_t decodedLimit = 4096;

struct NamedTag {
    std::uint32_t code;
    const char *name;
};

// Looked up by a linear search, so the order of the entries has no effect on the listing.
constexpr NamedTag names[] = {
    {0x00080005, "Character Set"},       {0x00080016, "SOP Class UID"},
    {0x00080018, "SOP Instance UID"},    {0x00080020, "Study Date"},
    {0x00080021, "Series Date"},         {0x00080022, "Acquisition Date"},
    {0x00080050, "Accession Number"},    {0x00080060, "Modality"},
    {0x00080070, "Manufacturer"},        {0x00080080, "Institution"},
    {0x00081030, "Study Description"},   {0x0008103E, "Series Description"},
    {0x00100010, "Patient Name"},        {0x00100020, "Patient ID"},
    {0x00100040, "Patient Sex"},         {0x00101010, "Patient Age"},
    {0x00180050, "Slice Thickness"},     {0x00181030, "Protocol"},
    {0x0020000D, "Study Instance UID"},  {0x0020000E, "Series Instance UID"},
    {0x00200013, "Instance Number"},     {0x00200032, "Image Position"},
    {0x00200037, "Image Orientation"},   {0x00280002, "Samples per Pixel"},
    {0x00280004, "Photometric Interpretation"}, {0x00280008, "Frames"},
    {0x00280010, "Rows"},                {0x00280011, "Columns"},
    {0x00280030, "Pixel Spacing"},       {0x00280100, "Bits Allocated"},
    {0x00280101, "Bits Stored"},         {0x00280102, "High Bit"},
    {0x00280103, "Pixel Representation"}, {0x00281050, "Window Center"},
    {0x00281051, "Window Width"},        {0x00281052, "Rescale Intercept"},
    {0x00281053, "Rescale Slope"},       {0x00541001, "Activity Units"},
    {0x7FE00010, "Pixel Data"},
};

// Shown as unsigned 16-bit numbers.
constexpr std::uint32_t numericTags[] = {0x00280002, 0x00280010, 0x00280011, 0x00280100,
                                         0x00280101, 0x00280102, 0x00280103};

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// The text of a value when it is plain text in the encoding, else none.
std::optional<QString> plainText(const SharedBytes &bytes, bool utf8)
{
    if (bytes.size() > decodedLimit)
        return std::nullopt;
    const QByteArrayView view(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    QString text;
    if (utf8) {
        // Stateless makes a multi-byte sequence cut off at the end count as an error instead of
        // being held back for a further call. The conversion happens on assignment to the string,
        // so hasError() must be asked afterwards.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder(view);
        if (decoder.hasError())
            return std::nullopt;
    } else {
        // Latin-1 maps each byte to a character and cannot fail, so here only the control
        // character test below tells binary data from text.
        text = QString::fromLatin1(view);
    }
    text = trimmedValueText(text);
    // Tabs and line breaks are control characters too but count as spaces and are let through. Any
    // other control character marks the value as binary, and the caller shows its size.
    for (const QChar c : text)
        if (isControl(c) && !c.isSpace())
            return std::nullopt;
    return text;
}

QString byteCount(std::size_t size)
{
    return QString::number(qulonglong(size)) + QStringLiteral(" bytes");
}

// The order of the cases matters: pixel data and sequences are summarised first, then known binary
// numbers, and only what is left is tried as text.
QString formatValue(const Dataset &dataset, std::uint32_t code, bool utf8)
{
    if (code == tags::pixelData) {
        // Pixel data can be held in three forms: compressed frames, bytes among the values, or a
        // source of known length. With none of them the size reads "0 bytes".
        if (!dataset.compressedFrames.empty())
            return QString::number(qulonglong(dataset.compressedFrames.size())) + QStringLiteral(" encapsulated frames");
        const auto stored = dataset.values.find(code);
        if (stored != dataset.values.end())
            return byteCount(stored->second.size());
        return byteCount(dataset.pixelSource ? dataset.pixelSource->length : 0);
    }
    if (const auto sequence = dataset.items.find(code); sequence != dataset.items.end())
        return QStringLiteral("Sequence \u00B7 ") + countedNoun(qint64(sequence->second.size()), u"item", u"items");
    // These values are stored in binary, so reading them as text would not show the number. One
    // that does not yield a 16-bit number falls through to the text attempt.
    if (std::find(std::begin(numericTags), std::end(numericTags), code) != std::end(numericTags))
        if (const std::optional<std::uint16_t> number = dataset.uint16(code))
            return QString::number(*number);
    const auto stored = dataset.values.find(code);
    const SharedBytes bytes = stored != dataset.values.end() ? stored->second : SharedBytes();
    // An empty value is shown as a dash so that it differs from a missing row.
    if (const std::optional<QString> text = plainText(bytes, utf8))
        return text->isEmpty() ? QStringLiteral("\u2014") : *text;
    return byteCount(bytes.size());
}

} // namespace seriesdetails_parts

SeriesDataset loadSeriesDataset(const QString &file, const QString &seriesID)
{
    DICOMReader reader(readFileBytes(file));
    // With a value observer the reader enters every sequence it meets (not
    // only the ones whose items it keeps), so the listing shows each as a
    // sequence rather than as its raw bytes.
    reader.onValue = [](Tag, std::size_t, std::size_t) {};
    SeriesDataset loaded;
    loaded.dataset = reader.parse();
    loaded.syntax = reader.syntax;
    // Catches a file whose content was replaced after the series was indexed, so that another
    // series' data is not shown or exported under this one.
    if (loaded.dataset.string(tags::seriesInstanceUID) != seriesID)
        throw ImportError(QStringLiteral("A source file no longer matches the selected series."));
    return loaded;
}

QString SeriesDetails::Tag::codeText() const
{
    // The upper half of the code is the group, the lower half the element: 0x7FE00010 splits into
    // 7fe0 and 0010. Hexadecimal digits come out in lower case, hence toUpper().
    return QStringLiteral("(%1,%2)")
        .arg(code >> 16, 4, 16, QLatin1Char('0'))
        .arg(code & 0xFFFF, 4, 16, QLatin1Char('0'))
        .toUpper();
}

QString SeriesDetails::tagName(std::uint32_t code)
{
    for (const seriesdetails_parts::NamedTag &entry : seriesdetails_parts::names)
        if (entry.code == code)
            return QString::fromLatin1(entry.name);
    return {};
}

std::vector<SeriesDetails::Tag> SeriesDetails::listTags(const Dataset &dataset, TransferSyntax syntax)
{
    // One encoding for every value: UTF-8 only for exactly "ISO_IR 192".
    const bool utf8 = dataset.string(tags::specificCharacterSet) == QStringLiteral("ISO_IR 192");
    // The set sorts the codes in ascending order and keeps one row for a code found in more than
    // one place.
    std::set<std::uint32_t> codes;
    for (const auto &[code, value] : dataset.values)
        codes.insert(code);
    for (const auto &[code, items] : dataset.items)
        codes.insert(code);
    // Frames and a pixel source are held outside the value map, so the pixel data row would be
    // missing without this.
    if (!dataset.compressedFrames.empty() || dataset.pixelSource)
        codes.insert(tags::pixelData);

    std::vector<Tag> listing;
    listing.reserve(codes.size() + 1);
    // The syntax comes from the parameter and is placed ahead of the sorted codes; the extra
    // element reserved above is for this row.
    listing.push_back({tags::transferSyntaxUID, QStringLiteral("Transfer Syntax UID"), rawValue(syntax)});
    for (const std::uint32_t code : codes)
        listing.push_back({code, tagName(code), seriesdetails_parts::formatValue(dataset, code, utf8)});
    return listing;
}

std::vector<SeriesDetails::Tag> SeriesDetails::loadTags() const
{
    const std::optional<SeriesIndex::Instance> instance = series.representativeInstance();
    if (!instance)
        throw ImportError(QStringLiteral("No representative image in this series."));
    const SeriesDataset loaded = loadSeriesDataset(instance->file, series.id);
    return listTags(loaded.dataset, loaded.syntax);
}

std::vector<SeriesDetails::Tag> SeriesDetails::filter(const std::vector<Tag> &tags, const QString &query)
{
    if (query.isEmpty())
        return tags;
    std::vector<Tag> shown;
    // One match in any column is enough: "0010" finds the group in (0010,0020), the element in
    // (0028,0010), and values that contain those digits.
    for (const Tag &tag : tags)
        if (containsIgnoringCase(tag.codeText(), query) || containsIgnoringCase(tag.name, query)
            || containsIgnoringCase(tag.value, query))
            shown.push_back(tag);
    return shown;
}
