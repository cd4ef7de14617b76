#include "reports/WordPlaceholders.h"

#include "base/Cancelled.h"
#include "base/ImportError.h"
#include "reports/ToolRunner.h"

#include <QRegularExpression>

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <map>
#include <memory>

namespace WordPlaceholders {
namespace {

// The main WordprocessingML namespace in its transitional form: a part
// written in the strict form is left as it is.
constexpr char wordNamespace[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

bool isWordElement(const xmlNode *node, const char *localName)
{
    return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href
           && xmlStrEqual(node->ns->href, BAD_CAST wordNamespace) && xmlStrEqual(node->name, BAD_CAST localName);
}

void collectTextElements(xmlNodePtr first, std::vector<xmlNodePtr> &found)
{
    for (xmlNodePtr node = first; node; node = node->next) {
        if (isWordElement(node, "p"))
            continue;
        if (isWordElement(node, "t")) {
            found.push_back(node);
            continue;
        }
        if (node->type == XML_ELEMENT_NODE)
            collectTextElements(node->children, found);
    }
}

QString textOf(xmlNodePtr element)
{
    xmlChar *content = xmlNodeGetContent(element);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(content));
    xmlFree(content);
    return text;
}

// Replaces the element's content with one text node. The text goes in as
// character data: "&" and "<" are escaped when the part is written.
void setText(xmlNodePtr element, const QString &text)
{
    while (xmlNodePtr child = element->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    if (text.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    xmlAddChild(element, xmlNewText(BAD_CAST bytes.constData()));
}

void preserveSpace(xmlNodePtr element)
{
    xmlSetNsProp(element, xmlSearchNs(element->doc, element, BAD_CAST "xml"), BAD_CAST "space",
                 BAD_CAST "preserve");
}

// A new element of the changed element's namespace and prefix. When the
// element declares that namespace itself, the new sibling would be outside
// the declaration, so it declares it again.
xmlNodePtr siblingElement(xmlNodePtr element, const char *localName)
{
    xmlNodePtr node = xmlNewDocNode(element->doc, element->ns, BAD_CAST localName, nullptr);
    for (xmlNsPtr declared = element->nsDef; declared; declared = declared->next) {
        if (declared == element->ns) {
            xmlSetNs(node, xmlNewNs(node, element->ns->href, element->ns->prefix));
            break;
        }
    }
    return node;
}

// The element keeps the first line; each further line follows it in the same
// run as a break and a text element.
void splitLines(xmlNodePtr element, const QString &text)
{
    const QStringList lines = text.split(u'\n');
    setText(element, lines.front());
    preserveSpace(element);
    xmlNodePtr last = element;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        xmlNodePtr lineBreak = siblingElement(element, "br");
        last = xmlAddNextSibling(last, lineBreak);
        xmlNodePtr line = siblingElement(element, "t");
        setText(line, lines[i]);
        preserveSpace(line);
        last = xmlAddNextSibling(last, line);
    }
}

bool isXmlCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// The value without the characters an XML 1.0 document cannot hold (an
// escape from an ISO 2022 name, a pasted vertical tab, a lone surrogate).
QString insertable(const QString &value)
{
    QString kept;
    kept.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar unit = value[i];
        if (unit.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            kept.append(unit);
            kept.append(value[++i]);
        } else if (!unit.isSurrogate() && isXmlCharacter(unit.unicode())) {
            kept.append(unit);
        }
    }
    return kept;
}

std::vector<xmlNodePtr> paragraphsOf(xmlDocPtr document)
{
    using Context = std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)>;
    using Result = std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)>;
    const Context context(xmlXPathNewContext(document), &xmlXPathFreeContext);
    const Result result(context ? xmlXPathEvalExpression(BAD_CAST "//*[local-name()='p']", context.get()) : nullptr,
                        &xmlXPathFreeObject);
    if (!result || result->type != XPATH_NODESET)
        throw ImportError(QStringLiteral("The paragraphs of a Word template part could not be found."));
    std::vector<xmlNodePtr> paragraphs;
    if (xmlNodeSetPtr nodes = result->nodesetval) {
        xmlXPathNodeSetSort(nodes);
        for (int i = 0; i < nodes->nodeNr; ++i)
            if (isWordElement(nodes->nodeTab[i], "p"))
                paragraphs.push_back(nodes->nodeTab[i]);
    }
    return paragraphs;
}

// How often, in placeholders, a fill asks for a stop and tells its count:
// a few thousand take well under a millisecond.
constexpr std::int64_t checkEvery = 4096;

// A value as it goes into the part, with what it adds to the part's size.
struct Insertion {
    QString text;
    std::int64_t bytes = 0; // UTF-8
};

// The running state of one part's fill: the values made insertable once
// per key, the count of placeholders filled and the bytes put in.
class Fill
{
public:
    Fill(const PlaceholderValues &values, std::stop_token stop,
         const std::function<void(std::int64_t)> &filled)
        : values_(values), stop_(std::move(stop)), filled_(filled)
    {
    }

    // The value of a key, or none; counts the placeholder as filled.
    const Insertion *take(const QString &key)
    {
        auto found = insertions_.find(key);
        if (found == insertions_.end()) {
            const auto value = values_.constFind(key);
            if (value == values_.cend())
                return nullptr;
            Insertion insertion{insertable(*value), 0};
            insertion.bytes = insertion.text.toUtf8().size();
            found = insertions_.emplace(key, std::move(insertion)).first;
        }
        inserted_ += found->second.bytes;
        if (inserted_ > toolOutputLimit)
            throw ImportError(QString::fromUtf8(partTooLarge));
        if (++count_ % checkEvery == 0)
            checkpoint();
        return &found->second;
    }

    // Between paragraphs, and every few thousand placeholders.
    void checkpoint()
    {
        if (filled_ && count_ != reported_) {
            reported_ = count_;
            filled_(count_);
        }
        throwIfStopped(stop_);
    }

    // While a paragraph's placeholders are found, before any is filled.
    void checkWhileMatching(std::int64_t matches) const
    {
        if (matches % checkEvery == 0)
            throwIfStopped(stop_);
    }

private:
    const PlaceholderValues &values_;
    std::stop_token stop_;
    const std::function<void(std::int64_t)> &filled_;
    std::map<QString, Insertion> insertions_;
    std::int64_t count_ = 0;
    std::int64_t reported_ = 0;
    std::int64_t inserted_ = 0;
};

// A placeholder with a value: where it stands in the paragraph text (as it
// was read), and what takes its place.
struct Match {
    qsizetype start = 0;
    qsizetype end = 0;
    const Insertion *value = nullptr;
};

// The new text of element i, whose range in the paragraph text is
// [starts[i], ends[i]): its characters outside the matches, and the value of
// each match that begins in it. first is the first match that does not end
// before the element; the matches are in order and do not overlap.
QString filledText(const QString &text, qsizetype begin, qsizetype end, const std::vector<Match> &matches,
                   std::size_t first)
{
    QString out;
    qsizetype at = begin;
    for (std::size_t k = first; k < matches.size() && matches[k].start < end; ++k) {
        const Match &match = matches[k];
        const qsizetype from = std::max(match.start, begin);
        out += QStringView(text).sliced(at, from - at);
        if (match.start >= begin)
            out += match.value->text;
        at = std::min(match.end, end);
    }
    out += QStringView(text).sliced(at, end - at);
    return out;
}

// Fills one paragraph; true when a text element of it was edited. Each
// element is rebuilt once from the paragraph text as it was read, so the
// work grows with the text and the placeholders, never with their product.
bool fillParagraph(xmlNodePtr paragraph, const QRegularExpression &pattern, Fill &fill)
{
    const std::vector<xmlNodePtr> elements = textElements(paragraph);
    // Each element's range in the paragraph text (UTF-16 units, like the
    // match offsets).
    std::vector<qsizetype> starts;
    std::vector<qsizetype> ends;
    QString text;
    for (xmlNodePtr element : elements) {
        starts.push_back(text.size());
        text += textOf(element);
        ends.push_back(text.size());
    }

    std::vector<Match> matches;
    std::int64_t seen = 0;
    for (auto found = pattern.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        fill.checkWhileMatching(++seen);
        if (const Insertion *value = fill.take(match.captured(1)))
            matches.push_back({match.capturedStart(), match.capturedEnd(), value});
    }
    if (matches.empty())
        return false;

    bool changed = false;
    std::size_t first = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        while (first < matches.size() && matches[first].end <= starts[i])
            ++first;
        // An empty element shares no character with any match.
        if (first == matches.size() || starts[i] == ends[i] || matches[first].start >= ends[i])
            continue;
        splitLines(elements[i], filledText(text, starts[i], ends[i], matches, first));
        changed = true;
    }
    return changed;
}

} // namespace

std::vector<xmlNodePtr> textElements(xmlNodePtr paragraph)
{
    std::vector<xmlNodePtr> found;
    if (paragraph)
        collectTextElements(paragraph->children, found);
    return found;
}

bool fillPlaceholders(WordPart &part, const PlaceholderValues &values, std::stop_token stop,
                      const std::function<void(std::int64_t filled)> &filled)
{
    // \s must know the no-break space Word puts after typed braces, which
    // only the Unicode properties give it.
    const QRegularExpression pattern(QStringLiteral("\\{\\{\\s*([A-Za-z][A-Za-z0-9]*)\\s*\\}\\}"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    Fill fill(values, std::move(stop), filled);
    bool changed = false;
    for (xmlNodePtr paragraph : paragraphsOf(part.document())) {
        fill.checkpoint();
        changed = fillParagraph(paragraph, pattern, fill) || changed;
    }
    fill.checkpoint();
    return changed;
}

} // namespace WordPlaceholders
