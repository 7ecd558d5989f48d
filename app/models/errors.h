#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace haccp {

// Base of every failure the application throws: screens catch these and show their sentence.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    [[nodiscard]] const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// An answer (or a stored value) that does not have the shape a record needs.
class ParseError : public AppError {
public:
    using AppError::AppError;
};

} // namespace haccp
