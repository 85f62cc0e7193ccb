/*
 * Opens a zip archive from memory and streams its parts through QIODevice, so that the XML reader
 * pulls unpacked bytes on demand. A read that fails does not throw: the part records the reason
 * and returns -1, and readXmlPart raises it as SheetError once the callback is back. A part reads
 * from the archive, so it is usable only while its package lives.
 */
#include "exports/ZipPackage.h"

#include "exports/SheetTable.h"

#include <QXmlStreamReader>

#include <zip.h>

ZipPart::ZipPart(zip_file_t *file, QString name) : m_file(file), m_name(std::move(name))
{
    QIODevice::open(ReadOnly);
}

ZipPart::~ZipPart()
{
    zip_fclose(m_file);
}

qint64 ZipPart::readData(char *data, qint64 maxSize)
{
    // A failure is final: later reads repeat it without calling libzip again.
    if (!m_failure.isEmpty())
        return -1;
    const zip_int64_t got = zip_fread(m_file, data, zip_uint64_t(maxSize));
    if (got < 0)
        return fail(QStringLiteral("Файл повреждён: не читается его часть «%1»").arg(m_name));
    m_read += got;
    // Exactly the limit still passes; the block that crosses it is not handed on.
    if (m_read > SheetLimits::unpackedBytes)
        return fail(QStringLiteral("Часть «%1» файла после распаковки больше %2 МБ: такую таблицу программа не загружает")
                        .arg(m_name, QString::number(SheetLimits::unpackedBytes >> 20)));
    return got;
}

qint64 ZipPart::fail(const QString &reason)
{
    m_failure = reason;
    return -1;
}

ZipPackage::ZipPackage(const QByteArray &bytes) : m_bytes(bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &error);
    if (source)
        m_archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!m_archive) {
        // libzip takes over the source only when the open succeeds. The destructor does not run
        // after a throw here, so both are released by hand.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        throw SheetError(QStringLiteral("Файл не является книгой электронной таблицы: это не архив zip"));
    }
    zip_error_fini(&error);
}

ZipPackage::~ZipPackage()
{
    // Runs before m_bytes is destroyed, which the archive still points into.
    zip_discard(m_archive);
}

bool ZipPackage::contains(const QString &name) const
{
    return zip_name_locate(m_archive, name.toUtf8().constData(), 0) >= 0;
}

std::unique_ptr<ZipPart> ZipPackage::open(const QString &name) const
{
    zip_file_t *file = zip_fopen(m_archive, name.toUtf8().constData(), 0);
    if (!file)
        throw SheetError(QStringLiteral("Файл повреждён или не является книгой электронной таблицы: в нём нет части «%1»").arg(name));
    return std::make_unique<ZipPart>(file, name);
}


void readXmlPart(const ZipPackage &package, const QString &name, const std::function<void(QXmlStreamReader &)> &read)
{
    const std::unique_ptr<ZipPart> part = package.open(name);
    QXmlStreamReader xml(part.get());
    read(xml);
    // Checked before the XML error: a stream cut short usually leaves one too, which would hide
    // the real reason.
    if (!part->failure().isEmpty())
        throw SheetError(part->failure());
    if (xml.hasError())
        throw SheetError(QStringLiteral("Файл повреждён: часть «%1» — неверный XML (строка %2: %3)")
                             .arg(name, QString::number(xml.lineNumber()), xml.errorString()));
}
