#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Errors of the store carry the message the user sees; kind() names the error type
// for the start-up failure box.
class StoreError : public std::exception {
public:
    explicit StoreError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    virtual const char *kind() const noexcept { return "EStoreError"; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The database refused something: a missing file, a failed statement, a write conflict.
class DatabaseError : public StoreError {
public:
    using StoreError::StoreError;
    const char *kind() const noexcept override { return "EDatabaseError"; }
};

// An operation the data set cannot perform in its present state.
class DataSetError : public StoreError {
public:
    using StoreError::StoreError;
    const char *kind() const noexcept override { return "EDataSetError"; }
};

// A filter expression that cannot be parsed.
class FilterError : public StoreError {
public:
    using StoreError::StoreError;
    const char *kind() const noexcept override { return "EFilterError"; }
};
