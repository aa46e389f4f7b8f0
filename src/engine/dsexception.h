#pragma once

#include <QString>

#include <stdexcept>

// The engine's exception: a message only.
class EDSException : public std::runtime_error {
public:
    explicit EDSException(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};
