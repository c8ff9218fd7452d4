#pragma once

#include <QString>
#include <exception>
#include <string>

// The system's one error type: a finished, user-facing text that callers show
// or pass on unchanged.
class LinkError : public std::exception {
public:
    explicit LinkError(QString description) : m_description(std::move(description)), m_utf8(m_description.toStdString()) {}
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_description;
    std::string m_utf8;
};

// The text of any failure: a LinkError's description, or the platform's own
// printed form of any other exception.
QString describe(const std::exception_ptr &error);
