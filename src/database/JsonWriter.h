#pragma once

// A compact JSON writer for the catalogue files. The catalogue of a large
// database holds millions of instance entries and is rewritten whole on every
// change, so it is written straight into one buffer instead of through a
// QJsonDocument tree. Numbers use the locale-independent shortest form that
// reads back as the same double.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

class JsonWriter
{
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // A member name inside an object; the value follows with one of the calls below.
    void key(std::string_view ascii);
    void key(const char *ascii) { key(std::string_view(ascii)); }
    void key(const QString &name);

    void value(const QString &text);
    void value(std::int64_t number);
    // The caller checks finiteness: JSON has no NaN or infinity, and a value
    // that cannot be written is written as null.
    void value(double number);
    void value(bool flag);
    void null();

    // Convenience for the common optional members.
    void member(std::string_view name, const QString &text)
    {
        key(name);
        value(text);
    }

    const QByteArray &text() const { return out_; }
    QByteArray take() { return std::move(out_); }

private:
    void separate();
    void appendString(QStringView text);

    QByteArray out_;
    // One entry per open object or array: whether it still has no element.
    std::vector<bool> empty_;
    bool afterKey_ = false;
};
