// Feeds arbitrary bytes to the server address reader as a URI or, by the first byte, as keyword
// pairs; whatever it accepts must read back through libpq as the same settings (the session's own
// added), so that no value changes on the way to the driver, and what it refuses must not show a
// password libpq reads in it.
#include "records/ServerAddress.h"
#include "records/UserFacingError.h"

#include <QMap>

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// The settings libpq reads in `conninfo`; nullopt when it reads none.
std::optional<QMap<QString, QString>> parsed(const QByteArray &conninfo)
{
    char *error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfoParse(conninfo.constData(), &error),
                                                                               &PQconninfoFree);
    PQfreemem(error);
    if (!options)
        return std::nullopt;
    QMap<QString, QString> found;
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option)
        if (option->val)
            found.insert(QString::fromUtf8(option->keyword), QString::fromUtf8(option->val));
    return found;
}

QMap<QString, QString> settings(const QByteArray &conninfo)
{
    const std::optional<QMap<QString, QString>> found = parsed(conninfo);
    if (!found)
        std::abort();  // the reader's own output must always read
    return *found;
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
    const QString uri = (data[0] & 1 ? QString() : QStringLiteral("postgresql://")) + QString::fromUtf8(bytes);
    QString options;
    try {
        options = ServerAddress::connectOptions(uri, settingsAdded);
    } catch (const UserFacingError &e) {
        const std::optional<QMap<QString, QString>> read = parsed(uri.toUtf8());
        const QString password = read ? read->value(QStringLiteral("password")) : QString();
        // A password of a letter or two may stand in the message's own words.
        if (password.size() >= 3 && e.message().contains(password))
            std::abort();
        return 0;
    }
    QMap<QString, QString> expected = settings(uri.toUtf8());
    // The session's settings come after the URI's own server options.
    const QString serverOptions = QStringLiteral("options");
    expected[serverOptions] = expected.contains(serverOptions) ? expected[serverOptions] + u' ' + settingsAdded : settingsAdded;
    if (settings(options.toUtf8()) != expected || expected.contains(QStringLiteral("password")))
        std::abort();
    return 0;
}
