#pragma once

#include <QString>

// A file that a library writes by its name (and may replace by a file of its own under that name):
// made empty and owner-only under a temporary name beside the target, so that whatever writes it
// keeps those permissions; synced and put in place by commit(). Until then the target is untouched,
// and a file never committed is removed. A file it replaces passes its permissions on.
class OutputFile {
public:
    explicit OutputFile(QString target);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // An empty text when the temporary file is made, else the system's reason.
    QString create();
    const QString &path() const { return m_temporary; }
    // An empty text when the written file has taken the target's name, else the reason.
    QString commit();

private:
    QString m_target;
    QString m_temporary;
    bool m_created = false;
};
