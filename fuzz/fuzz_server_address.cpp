// Feeds arbitrary bytes to the server address reader as a URI or, by the first byte, as keyword
// pairs; whatever it accepts must read back through libpq as the same settings (the session's own
// added, and the program's defaults where the address is silent), so that no value changes on the
// way to the driver. By the first byte too, a password is put in front of the bytes, which no
// refusal may show.
#include "records/engines/ServerAddress.h"
#include "records/UserFacingError.h"

#include <QMap>

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

QMap<QString, QString> settings(const QByteArray &conninfo)
{
    char *error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(conninfo.constData(), &error),
                                                                               &PQconninfoFree);
    PQfreemem(error);
    if (!options)
        std::abort();  // the reader's own output must always read
    QMap<QString, QString> found;
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option)
        if (option->val)
            found.insert(QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
    return found;
}

const QString settingsAdded = QStringLiteral("-c lock_timeout=5000");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (bytes.contains('\0'))
        return 0;  // a C string ends there; the command line cannot carry one
    const bool keywords = data[0] & 1, withPassword = data[0] & 2;
    const QString password = QStringLiteral("Xq9pw");
    QString uri = keywords ? QString() : QStringLiteral("postgresql://");
    if (withPassword)
        uri += keywords ? QStringLiteral("password=%1 ").arg(password) : QStringLiteral("u:%1@").arg(password);
    uri += QString::fromUtf8(bytes);
    QString options;
    try {
        options = ServerAddress::connectOptions(uri, {}, settingsAdded);
    } catch (const UserFacingError &e) {
        if (e.message().contains(password))
            std::abort();
        return 0;
    }
    QMap<QString, QString> expected = settings(uri.toUtf8());
    // The session's settings come after the URI's own server options.
    const QString serverOptions = QStringLiteral("options");
    expected[serverOptions] = expected.contains(serverOptions) ? expected[serverOptions] + u' ' + settingsAdded : settingsAdded;
    // The program's own defaults come only where the address is silent, so they are not compared.
    QMap<QString, QString> read = settings(options.toUtf8());
    read.removeIf([&expected](QMap<QString, QString>::iterator setting) { return !expected.contains(setting.key()); });
    if (read != expected || expected.contains(QStringLiteral("password")))
        std::abort();
    return 0;
}
