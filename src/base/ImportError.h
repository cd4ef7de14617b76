#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The program's one error: a message shown to the user exactly as it stands.
class ImportError : public std::exception
{
public:
    explicit ImportError(QString message)
        : message(std::move(message)), utf8_(this->message.toUtf8())
    {
    }

    const char *what() const noexcept override { return utf8_.constData(); }

    QString message;

private:
    QByteArray utf8_;
};
