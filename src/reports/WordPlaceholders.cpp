#include "reports/WordPlaceholders.h"

#include "base/ImportError.h"

#include <QRegularExpression>

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <memory>
#include <set>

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

struct Match {
    qsizetype start = 0;
    qsizetype length = 0;
    QString key;
};

// Fills one paragraph; true when a text element of it was edited.
bool fillParagraph(xmlNodePtr paragraph, const QRegularExpression &pattern, const PlaceholderValues &values)
{
    const std::vector<xmlNodePtr> elements = textElements(paragraph);
    // Each element's text as it is edited, and its range in the paragraph
    // text as it was read (UTF-16 units, like the match offsets).
    std::vector<QString> texts;
    std::vector<qsizetype> starts;
    std::vector<qsizetype> ends;
    QString text;
    for (xmlNodePtr element : elements) {
        texts.push_back(textOf(element));
        starts.push_back(text.size());
        text += texts.back();
        ends.push_back(text.size());
    }

    std::vector<Match> matches;
    for (auto found = pattern.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        matches.push_back({match.capturedStart(), match.capturedLength(), match.captured(1)});
    }

    // From the last match to the first: an edit touches only characters at
    // or after its match, so the offsets of the earlier ones stay valid.
    std::set<std::size_t> changed;
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const auto value = values.constFind(match->key);
        if (value == values.cend())
            continue;
        const QString replacement = insertable(*value);
        bool first = true;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const qsizetype from = std::max(match->start, starts[i]);
            const qsizetype to = std::min(match->start + match->length, ends[i]);
            if (to <= from)
                continue;
            texts[i].replace(from - starts[i], to - from, first ? replacement : QString());
            first = false;
            changed.insert(i);
        }
    }
    for (std::size_t i : changed)
        splitLines(elements[i], texts[i]);
    return !changed.empty();
}

} // namespace

std::vector<xmlNodePtr> textElements(xmlNodePtr paragraph)
{
    std::vector<xmlNodePtr> found;
    if (paragraph)
        collectTextElements(paragraph->children, found);
    return found;
}

bool fillPlaceholders(WordPart &part, const PlaceholderValues &values)
{
    // \s must know the no-break space Word puts after typed braces, which
    // only the Unicode properties give it.
    const QRegularExpression pattern(QStringLiteral("\\{\\{\\s*([A-Za-z][A-Za-z0-9]*)\\s*\\}\\}"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    bool changed = false;
    for (xmlNodePtr paragraph : paragraphsOf(part.document()))
        changed = fillParagraph(paragraph, pattern, values) || changed;
    return changed;
}

} // namespace WordPlaceholders
