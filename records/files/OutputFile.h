#pragma once

#include "records/files/PrivateFiles.h"

#include <QIODevice>
#include <QString>

#include <memory>

class QTemporaryDir;

// A file the programs write for the user (a spreadsheet, a PDF, a report, an act), in a folder
// that other accounts may write: a NewFile beside the target, written through its descriptor or,
// for a library that insists on a file name, in a private folder of this account's own whose bytes
// are then copied through that descriptor. commit() puts it in place over an earlier file, which
// stays as it was until then; without a commit nothing is left. Failures throw DatabaseError
// naming the target.
class OutputFile {
public:
    explicit OutputFile(const QString &target);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // The file itself, open for writing; a failed write's errorString() says why in the user's words.
    QIODevice &device();
    // A name for a library to write the file at instead, in a folder only this account may open.
    QString stagingPath();
    // Throws when a write to device() failed, whatever its writer made of it.
    void throwIfWriteFailed() const;
    void commit();

private:
    class Device;
    void copyStaged();

    QString m_target;
    FolderHandle m_folder;
    NewFile m_file;
    std::unique_ptr<Device> m_device;
    std::unique_ptr<QTemporaryDir> m_staging;
};
