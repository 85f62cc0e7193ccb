#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;

// A workbook's zip package held in memory, read with libzip; each part is unpacked as it is read
// and never past SheetLimits::unpackedBytes, whatever the package claims of its size.
class ZipPart;

class ZipPackage {
public:
    // Throws SheetError when `bytes` is no zip package.
    explicit ZipPackage(const QByteArray &bytes);
    ~ZipPackage();
    ZipPackage(const ZipPackage &) = delete;
    ZipPackage &operator=(const ZipPackage &) = delete;

    bool contains(const QString &name) const;
    // The part `name` to read as a stream; throws SheetError when it is missing.
    std::unique_ptr<ZipPart> open(const QString &name) const;

private:
    QByteArray m_bytes;  // libzip reads from it in place
    zip_t *m_archive = nullptr;
};

// A part of the package as it unpacks, counting what it gives against the limit: past it, or
// damaged, it stops with an error, and failure() says why.
class ZipPart : public QIODevice {
public:
    ZipPart(zip_file_t *file, QString name);
    ~ZipPart() override;
    bool isSequential() const override { return true; }
    const QString &failure() const { return m_failure; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 fail(const QString &reason);
    zip_file_t *m_file;
    QString m_name;
    qint64 m_read = 0;
    QString m_failure;
};

class QXmlStreamReader;

// Reads the part `name` of `package` as XML through `read`, then throws SheetError when the part
// was beyond the limits, damaged, or not well-formed XML.
void readXmlPart(const ZipPackage &package, const QString &name, const std::function<void(QXmlStreamReader &)> &read);
