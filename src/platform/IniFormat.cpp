#include "platform/IniFormat.h"

#include "base/TextFormat.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace IniFormat {
namespace {

constexpr char utf8ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr char16_t typedFormMark = u'@';

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int octalValue(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// --- reading ------------------------------------------------------------------

// One logical line: a newline inside quotes or after a backslash does not end
// it, a ";" outside quotes does (what follows is a comment), and comment
// lines are passed over. equals is the first "=" outside quotes, or -1.
struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype equals = -1;
};

bool nextLine(QByteArrayView data, qsizetype &position, Line &line)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    qsizetype start = position;
    while (start < size && isSpace(data[start]))
        ++start;
    qsizetype i = start;
    while (i < size) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char escaped = data[i++];
                // "\r\n" and "\n\r" after a backslash are one line end.
                if (i < size && ((escaped == '\n' && data[i] == '\r') || (escaped == '\r' && data[i] == '\n')))
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < size && isSpace(data[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    position = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// A key as written: "\" stands for "/", "%XX" and "%UXXXX" for the
// character of that code; a "%" without digits is itself.
QString unescapedKey(QByteArrayView key)
{
    const QString text = QString::fromUtf8(key);
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == u'\\') {
            plain += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == text.size() - 1) {
            plain += c;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (text[first] == u'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits <= text.size() ? QStringView(text).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            plain += u'%';
            ++i;
            continue;
        }
        plain += QChar(code);
        i = first + digits;
    }
    return plain;
}

// The escapes of a value and the character each stands for.
struct Escape {
    char letter;
    char16_t character;
};
constexpr Escape namedEscapes[] = {{'a', u'\a'}, {'b', u'\b'}, {'f', u'\f'}, {'n', u'\n'},  {'r', u'\r'}, {'t', u'\t'},
                                   {'v', u'\v'}, {'"', u'"'},  {'?', u'?'},  {'\'', u'\''}, {'\\', u'\\'}};

// A value as written, its escapes and quotes undone: one text, or the items
// of an unquoted comma-separated list.
class ValueReader
{
public:
    explicit ValueReader(QByteArrayView text) : text_(text) {}

    QStringList read()
    {
        skipSpaces();
        bool trimEnd = true;
        while (i_ < text_.size()) {
            const char c = text_[i_];
            if (c == '\\') {
                if (!readEscape()) {
                    trimEnd = false;
                    break;
                }
            } else if (c == '"') {
                ++i_;
                quoted_ = true;
                inQuotes_ = !inQuotes_;
                if (!inQuotes_) {
                    skipSpaces();
                    chopLimit_ = current_.size();
                }
            } else if (c == ',' && !inQuotes_) {
                endItem();
            } else {
                readPlain();
            }
        }
        if (trimEnd && !quoted_)
            chopTrailingSpaces();
        items_.append(current_);
        return items_;
    }

    bool isList() const { return items_.size() > 1; }

private:
    void skipSpaces()
    {
        while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t'))
            ++i_;
    }

    void chopTrailingSpaces()
    {
        while (current_.size() > chopLimit_ && (current_.back() == u' ' || current_.back() == u'\t'))
            current_.chop(1);
    }

    void endItem()
    {
        if (!quoted_)
            chopTrailingSpaces();
        items_.append(current_);
        current_.clear();
        quoted_ = false;
        ++i_;
        skipSpaces();
        chopLimit_ = 0;
    }

    void readPlain()
    {
        qsizetype end = i_ + 1;
        while (end < text_.size() && text_[end] != '\\' && text_[end] != '"' && text_[end] != ',')
            ++end;
        current_ += QString::fromUtf8(text_.sliced(i_, end - i_));
        i_ = end;
    }

    // Digits of one numeric escape; false when they run to the end of the
    // text, which then ends without its trailing blanks trimmed.
    bool readNumber(int base, int (*digit)(char))
    {
        char32_t value = 0;
        while (i_ < text_.size() && digit(text_[i_]) >= 0)
            value = value * char32_t(base) + char32_t(digit(text_[i_++]));
        current_ += QChar(char16_t(value));
        chopLimit_ = current_.size();
        return i_ < text_.size();
    }

    // After a backslash; false where the text ends inside the escape.
    bool readEscape()
    {
        ++i_;
        if (i_ >= text_.size())
            return false;
        const char letter = text_[i_++];
        for (const Escape &escape : namedEscapes) {
            if (letter == escape.letter) {
                current_ += QChar(escape.character);
                chopLimit_ = current_.size();
                return true;
            }
        }
        if (letter == 'x') {
            if (i_ >= text_.size())
                return false;
            if (hexDigitValue(uchar(text_[i_])) >= 0)
                return readNumber(16, [](char c) { return hexDigitValue(uchar(c)); });
        } else if (octalValue(letter) >= 0) {
            --i_;
            return readNumber(8, octalValue);
        } else if ((letter == '\n' || letter == '\r') && i_ < text_.size()) {
            const char next = text_[i_];
            if ((next == '\n' || next == '\r') && next != letter)
                ++i_;
        }
        // Any other escaped character, and a line end, stand for nothing.
        chopLimit_ = current_.size();
        return true;
    }

    QByteArrayView text_;
    qsizetype i_ = 0;
    QString current_;
    QStringList items_;
    qsizetype chopLimit_ = 0;
    bool inQuotes_ = false;
    bool quoted_ = false;
};

// The text of one stored item, or nothing for a form of another type.
std::optional<QString> textOf(const QString &item)
{
    if (!item.startsWith(typedFormMark))
        return item;
    if (item.endsWith(u')')) {
        if (item.startsWith(QLatin1String("@ByteArray(")))
            return QString::fromUtf8(QStringView(item).sliced(11).chopped(1).toLatin1());
        if (item.startsWith(QLatin1String("@String(")))
            return QStringView(item).sliced(8).chopped(1).toString();
        // Geometry has no text; serialised values of other types are not
        // decoded at all (they would construct whatever type they name).
        for (const char *geometry : {"@Rect(", "@Size(", "@Point("})
            if (item.startsWith(QLatin1String(geometry)))
                return QString();
        for (const char *serialised : {"@Variant(", "@DateTime("})
            if (item.startsWith(QLatin1String(serialised)))
                return std::nullopt;
        if (item == QLatin1String("@Invalid()"))
            return std::nullopt;
    }
    if (item.startsWith(QLatin1String("@@")))
        return item.mid(1);
    return item;
}

std::optional<QString> valueOf(QByteArrayView written)
{
    ValueReader reader(written);
    const QStringList items = reader.read();
    if (!reader.isList())
        return textOf(items.front());
    // A list holding an item of another type was no text at all.
    QStringList texts;
    for (const QString &item : items) {
        if (item.startsWith(typedFormMark) && !item.startsWith(QLatin1String("@@")))
            return QString();
        texts.append(item.startsWith(typedFormMark) ? item.mid(1) : item);
    }
    return texts.join(u',');
}

// The prefix of the keys of a section header's section: "" for [General].
QString sectionPrefix(QByteArrayView header)
{
    qsizetype close = header.indexOf(']');
    if (close < 0)
        close = header.size();
    const QByteArrayView name = header.sliced(1, close - 1).trimmed();
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.sliced(1)) + u'/';
    return unescapedKey(name) + u'/';
}

// --- writing ------------------------------------------------------------------

bool isPlainKeyCharacter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.';
}

void appendHex(QByteArray &out, unsigned value, int digits)
{
    static constexpr char upper[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += upper[(value >> shift) & 0xF];
}

void appendKey(QByteArray &out, const QString &key)
{
    for (const QChar c : key) {
        const char16_t code = c.unicode();
        if (code == u'/') {
            out += '\\';
        } else if (isPlainKeyCharacter(code)) {
            out += char(code);
        } else if (code <= 0xFF) {
            out += '%';
            appendHex(out, code, 2);
        } else {
            out += "%U";
            appendHex(out, code, 4);
        }
    }
}

// The value's characters with QSettings' escapes, quoted where a ";", "," or
// "=" or a blank at either end would otherwise be read differently.
void appendValue(QByteArray &out, const QString &value)
{
    QString text = value;
    // A text holding NUL, or beginning like a typed form, is marked as text.
    if (text.contains(QChar(u'\0')))
        text = QStringLiteral("@String(") + text + u')';
    else if (text.startsWith(typedFormMark))
        text.prepend(typedFormMark);

    const qsizetype begin = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        // A digit right after a numeric escape would be read as part of it.
        if (escapeNextIfDigit && hexDigitValue(c) >= 0) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeNextIfDigit = false;
        const auto named = std::find_if(std::begin(namedEscapes), std::end(namedEscapes),
                                        [c](const Escape &escape) { return escape.character == c; });
        if (c == u'\0') {
            out += "\\0";
            escapeNextIfDigit = true;
        } else if (named != std::end(namedEscapes) && c != u'?' && c != u'\'') {
            out += '\\';
            out += named->letter;
        } else if (c <= 0x1F) {
            out += "\\x" + QByteArray::number(c, 16);
            escapeNextIfDigit = true;
        } else if (c < 0x80) {
            out += char(c);
        } else {
            // Characters beyond ASCII go out as UTF-8, a surrogate pair as one.
            qsizetype end = i + 1;
            while (end < text.size() && text[end].unicode() >= 0x80)
                ++end;
            out += QStringView(text).sliced(i, end - i).toUtf8();
            i = end - 1;
        }
    }
    if (needsQuotes || (out.size() > begin && (out[begin] == ' ' || out.back() == ' '))) {
        out.insert(begin, '"');
        out += '"';
    }
}

} // namespace

std::optional<Entries> decode(QByteArrayView text)
{
    if (text.startsWith(utf8ByteOrderMark))
        text = text.sliced(3);
    if (text.contains('\0') || !QByteArray::fromRawData(text.data(), text.size()).isValidUtf8())
        return std::nullopt;
    Entries entries;
    QString prefix;
    qsizetype position = 0;
    Line line;
    while (nextLine(text, position, line)) {
        const QByteArrayView content = text.sliced(line.start, line.length);
        if (content.startsWith('[')) {
            prefix = sectionPrefix(content);
            continue;
        }
        if (line.equals < 0)
            continue;
        const qsizetype equals = line.equals - line.start;
        const QString key = prefix + unescapedKey(content.first(equals).trimmed());
        if (key.isEmpty())
            continue; // no key can name it
        if (const std::optional<QString> value = valueOf(content.sliced(equals + 1)))
            entries[key] = *value;
        else
            entries.erase(key);
    }
    return entries;
}

QByteArray encode(const Entries &entries)
{
    std::map<QString, std::vector<std::pair<QString, const QString *>>> sections;
    for (const auto &[key, value] : entries) {
        const qsizetype slash = key.indexOf(u'/');
        if (slash < 0)
            sections[QString()].emplace_back(key, &value);
        else
            sections[key.left(slash)].emplace_back(key.mid(slash + 1), &value);
    }
    QByteArray out;
    for (const auto &[section, members] : sections) {
        if (!out.isEmpty())
            out += '\n';
        QByteArray header;
        appendKey(header, section);
        if (header.isEmpty())
            out += "[General]";
        else if (header.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%General]";
        else
            out += '[' + header + ']';
        out += '\n';
        for (const auto &[name, value] : members) {
            appendKey(out, name);
            out += '=';
            appendValue(out, *value);
            out += '\n';
        }
    }
    return out;
}

} // namespace IniFormat
