// The video library's exception: a message text the user reads, plus optional
// technical detail (FFmpeg's own error text) kept apart so that the message
// texts stay exactly as the program words them.
#pragma once

#include <QString>

#include <stdexcept>

class EAviWriterError : public std::runtime_error {
public:
    explicit EAviWriterError(const QString& message, const QString& detail = QString())
        : std::runtime_error(message.toStdString()), FMessage(message), FDetail(detail) {}

    const QString& Message() const { return FMessage; }
    const QString& Detail() const { return FDetail; }

private:
    QString FMessage;
    QString FDetail;
};
