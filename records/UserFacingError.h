#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The root of every error whose message is for the user: the store's, the report's, the print
// command's refusals. kind() names the error type for the start-up failure box.
class UserFacingError : public std::exception {
public:
    explicit UserFacingError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    virtual const char *kind() const noexcept { return "EUserFacingError"; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The database refused something: a missing file, a failed statement, a write conflict.
class DatabaseError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "EDatabaseError"; }
};

// An operation the data set cannot perform in its present state.
class DataSetError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "EDataSetError"; }
};

// A filter expression that cannot be parsed.
class FilterError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
    const char *kind() const noexcept override { return "EFilterError"; }
};

// Not an error: the user chose to go back to the record rather than let an action write it. The
// action stops where it was, and there is nothing more to tell.
class ActionWithdrawn : public std::exception {
public:
    const char *what() const noexcept override { return "withdrawn by the user"; }
};
