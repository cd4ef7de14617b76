#include "reports/WordPart.h"

#include "base/ImportError.h"
#include "reports/ToolRunner.h"

#include <QString>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <mutex>
#include <new>

namespace {

const char *const dtdRefused = "Word template parts must use standard Office XML.";

// What one parse saw, reached from the parser's callbacks.
struct ParseState {
    bool declaresType = false;
    QString firstError;
};

ParseState &stateOf(void *context)
{
    return *static_cast<ParseState *>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

// A document type declaration ends the parse where it starts, before its
// internal subset is read: no entity of a template is ever declared, let
// alone expanded or fetched.
void refuseDocumentType(void *context, const xmlChar *, const xmlChar *, const xmlChar *)
{
    stateOf(context).declaresType = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

// Keeps the parser's first complaint for the message instead of libxml2's
// default of printing every complaint to standard error.
void recordError(void *context, xmlErrorPtr error)
{
    ParseState &state = stateOf(context);
    if (!state.firstError.isEmpty() || !error || error->level < XML_ERR_ERROR)
        return;
    const QString message = QString::fromUtf8(error->message ? error->message : "unknown error").trimmed();
    state.firstError = QStringLiteral("line %1: %2").arg(error->line).arg(message);
}

void initialiseParser()
{
    // libxml2 sets up its global tables here; done once, before any worker
    // thread parses.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

} // namespace

WordPart WordPart::parse(QByteArrayView bytes)
{
    initialiseParser();
    if (bytes.size() > INT_MAX)
        throw ImportError(QString::fromUtf8(partTooLarge));
    using Context = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;
    const Context context(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!context)
        throw std::bad_alloc();
    ParseState state;
    context->_private = &state;
    context->sax->internalSubset = &refuseDocumentType;
    context->sax->serror = &recordError;
    // The reading of xmlReadMemory, through a context of our own so that the
    // callbacks above take part.
    xmlDocPtr document =
        xmlCtxtReadMemory(context.get(), bytes.data(), int(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    WordPart part(document);
    if (state.declaresType)
        throw ImportError(QString::fromUtf8(dtdRefused));
    if (!document) {
        const QString reason = state.firstError.isEmpty() ? QStringLiteral("unknown error") : state.firstError;
        throw ImportError(QStringLiteral("A Word template part is not well-formed XML (%1).").arg(reason));
    }
    // A declaration the callback did not see (none should pass it).
    if (document->intSubset || document->extSubset)
        throw ImportError(QString::fromUtf8(dtdRefused));
    return part;
}

QByteArray WordPart::serialised() const
{
    xmlChar *text = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(document_.get(), &text, &size, "UTF-8");
    if (!text)
        throw ImportError(QStringLiteral("A filled Word template part could not be written."));
    QByteArray bytes(reinterpret_cast<const char *>(text), size);
    xmlFree(text);
    return bytes;
}
