/*
 * Decodes the guide's JSON into chapters, topics and paragraphs, and builds the text a search
 * looks through. Decoding runs top down: decode hands the array to elements, which calls chapter,
 * then topic, then paragraph, and a failure at any depth travels back up as an empty optional
 * until decode turns it into an empty list. The mouse map table is not part of the decoded data;
 * it is built from the configuration whenever it is asked for.
 */
#include "guide/ManualChapter.h"

#include "preferences/MouseMap.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace {

// --- strict decoding ----------------------------------------------------------
// Each reader gives nothing as soon as one member is missing or of another
// type; the callers pass that nothing up to the top.

std::optional<QString> text(const QJsonObject &object, const char *key)
{
    // A missing key gives an undefined value, which is not a string either, so absence and a wrong
    // type take the same way out.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QJsonArray> array(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        return std::nullopt;
    return value.toArray();
}

// Every element decoded by the reader, or nothing when one of them fails.
template <typename Element, typename Reader>
std::optional<std::vector<Element>> elements(const QJsonArray &values, Reader read)
{
    // Stops at the first element that fails and drops those already decoded, so a caller gets the
    // complete list or nothing. An empty array is a success and gives an empty vector.
    std::vector<Element> decoded;
    decoded.reserve(values.size());
    for (const QJsonValue &value : values) {
        std::optional<Element> element = read(value);
        if (!element)
            return std::nullopt;
        decoded.push_back(std::move(*element));
    }
    return decoded;
}

template <typename Element, typename Reader>
std::optional<std::vector<Element>> elements(const QJsonObject &object, const char *key, Reader read)
{
    const std::optional<QJsonArray> values = array(object, key);
    if (!values)
        return std::nullopt;
    // Calls the overload above that takes the array itself; this one only adds the lookup by key.
    return elements<Element>(*values, read);
}

std::optional<QString> stringElement(const QJsonValue &value)
{
    // Has the shape elements expects of a reader, for arrays of plain strings such as a topic's
    // actions.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<ManualParagraph> paragraph(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::optional<QString> heading = text(object, "heading");
    std::optional<QString> body = text(object, "body");
    if (!heading || !body)
        return std::nullopt;
    return ManualParagraph{std::move(*heading), std::move(*body)};
}

// Absent and null both mean no reference; the outer optional is the failure.
std::optional<std::optional<QString>> reference(const QJsonObject &object)
{
    // Three outcomes: no key or null gives a filled outer optional with an empty inner one, a
    // string fills both, and any other type leaves the outer one empty.
    const QJsonValue value = object.value(QLatin1String("reference"));
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

std::optional<ManualTopic> topic(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::optional<QString> title = text(object, "title");
    std::optional<QString> intro = text(object, "intro");
    auto steps = elements<ManualParagraph>(object, "steps", paragraph);
    auto notes = elements<ManualParagraph>(object, "notes", paragraph);
    auto actions = elements<QString>(object, "actions", stringElement);
    auto named = reference(object);
    // For named this tests the outer optional only, so a topic without a reference passes and one
    // with a number as its reference fails.
    if (!title || !intro || !steps || !notes || !actions || !named)
        return std::nullopt;
    return ManualTopic{std::move(*title), std::move(*intro), std::move(*steps),
                       std::move(*notes), std::move(*actions), std::move(*named)};
}

std::optional<ManualChapter> chapter(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::optional<QString> title = text(object, "title");
    std::optional<QString> icon = text(object, "icon");
    auto topics = elements<ManualTopic>(object, "topics", topic);
    if (!title || !icon || !topics)
        return std::nullopt;
    return ManualChapter{std::move(*title), std::move(*icon), std::move(*topics)};
}

} // namespace

std::vector<ManualTable> ManualTopic::mouseMapTable(const StationConfiguration &configuration) const
{
    // An empty optional compares unequal to any string, so a topic without a reference ends here
    // too. The comparison is exact: "Mouse" gives no table.
    if (reference != QStringLiteral("mouse"))
        return {};
    ManualTable table{QStringLiteral("Current mouse map"), {}};
    for (MouseMapRow &row : mouseMapRows(configuration))
        table.rows.emplace_back(std::move(row.label), std::move(row.value));
    return {std::move(table)};
}

QString ManualTopic::searchText(const StationConfiguration &configuration) const
{
    QStringList parts{title, intro};
    // Going through pointers avoids copying both lists, and keeps the steps ahead of the notes in
    // the text.
    for (const std::vector<ManualParagraph> *paragraphs : {&steps, &notes})
        for (const ManualParagraph &paragraph : *paragraphs)
            parts << paragraph.heading + QLatin1Char(' ') + paragraph.body;
    for (const QString &action : actions)
        parts << action;
    // Adds the current mouse assignments to the text, so the same search can find this topic under
    // one configuration and miss it under another.
    for (const ManualTable &table : mouseMapTable(configuration)) {
        parts << table.title;
        for (const auto &[label, value] : table.rows)
            parts << label + QLatin1Char(' ') + value;
    }
    return parts.join(QLatin1Char(' '));
}

const std::vector<ManualChapter> &ManualChapter::builtIn()
{
    // A function-local static: concurrent first uses load it exactly once.
    static const std::vector<ManualChapter> chapters = load(QString::fromLatin1(resourcePath));
    return chapters;
}

std::vector<ManualChapter> ManualChapter::load(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks the same to the caller as one that cannot be decoded:
    // both give an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(file.readAll());
}

std::vector<ManualChapter> ManualChapter::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Valid JSON with an object at the top is refused as well, since the chapters must be a bare
    // array.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    return elements<ManualChapter>(document.array(), chapter).value_or(std::vector<ManualChapter>{});
}
