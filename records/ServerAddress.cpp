/*
 * Tells server addresses from file names, masks passwords in addresses for display, and turns an
 * address into the keyword='value' text for the driver. libpq supplies both the known keywords and
 * the parsing, so URIs and keyword=value strings are accepted alike. The error messages of
 * connectOptions show the address only as masked by shown.
 */
#include "records/ServerAddress.h"

#include "records/UserFacingError.h"

#include <QRegularExpression>
#include <QStringList>

#include <libpq-fe.h>

#include <memory>

namespace ServerAddress {

namespace {

bool isKeyword(const QString &name)
{
    // Filled on the first call and kept for the rest of the run. PQconndefaults returns null when
    // memory runs out, hence the test of the pointer in the loop.
    static const QStringList keywords = [] {
        QStringList names;
        const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> defaults(PQconndefaults(), &PQconninfoFree);
        for (const PQconninfoOption *option = defaults.get(); option && option->keyword; ++option)
            names << QString::fromUtf8(option->keyword);
        return names;
    }();
    return keywords.contains(name);
}

}  // namespace

bool isServerAddress(const QString &target)
{
    if (target.startsWith(QLatin1String("postgresql://")) || target.startsWith(QLatin1String("postgres://")))
        return true;
    // Only the first pair decides: "host=db user=x" is an address because host is a libpq keyword,
    // while a file called "copy=1.mdb" is not.
    static const QRegularExpression firstPair(QStringLiteral(R"(^\s*([A-Za-z_]+)\s*=)"));
    const QRegularExpressionMatch match = firstPair.match(target);
    return match.hasMatch() && isKeyword(match.captured(1));
}

QString shown(const QString &target)
{
    // The URI's user:password@, its password= parameter, and the pair password='…' or password=….
    static const QRegularExpression userPassword(QStringLiteral(R"((://[^/?#@:]*):[^/?#@]*@)"));
    static const QRegularExpression passwordParameter(QStringLiteral(R"(([?&]password=)[^&#]*)"));
    // The quoted form is tried first, as \S* would stop at a space inside the quotes. Escaped
    // characters are stepped over: password='a\'b' host=x becomes password=*** host=x. The closing
    // quote is optional, so an unfinished value is masked too.
    static const QRegularExpression passwordPair(QStringLiteral(R"((\bpassword\s*=\s*)('(?:[^'\\]|\\.)*'?|\S*))"));
    QString text = target;
    if (target.contains(QLatin1String("://"))) {
        text.replace(userPassword, QStringLiteral("\\1:***@"));
        text.replace(passwordParameter, QStringLiteral("\\1***"));
    } else {
        text.replace(passwordPair, QStringLiteral("\\1***"));
    }
    return text;
}

namespace {

// libpq's quoting of a value in keyword='value' form.
QString quotedValue(const QString &value)
{
    QString text = value;
    // Backslashes must be doubled first; in the other order, the backslash put before each quote
    // would be doubled as well. The value a\b'c becomes 'a\\b\'c'.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace

QString connectOptions(const QString &uri, const QString &sessionSettings)
{
    const QString serverOptions = QStringLiteral("options");
    // Already true when there are no session settings, which switches off both places below that
    // add them.
    bool settingsAdded = sessionSettings.isEmpty();
    char *error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(uri.toUtf8().constData(), &error), &PQconninfoFree);
    if (!options) {
        // libpq may leave the error text null when memory runs out. The text is libpq's
        // allocation, so it is copied before PQfreemem releases it.
        const QString reason = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        throw DatabaseError(QStringLiteral("Адрес базы данных «%1» не читается: %2").arg(shown(uri), reason));
    }
    // A separate pass ahead of the one that builds the pairs: the message about ';' below quotes
    // the offending value, and this way it is never that of the password keyword.
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option)
        if (option->val && qstrcmp(option->keyword, "password") == 0)
            throw DatabaseError(QStringLiteral(
                "Адрес базы данных содержит пароль; пароль в командной строке видят другие пользователи "
                "компьютера. Уберите его из адреса и запишите в файл паролей ~/.pgpass (строка "
                "«сервер:порт:база:пользователь:пароль», права 0600) или в файл, который называет "
                "переменная PGPASSFILE."));
    QStringList pairs;
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        // PQconninfoParse leaves the value null for whatever the address does not set; skipping
        // these lets libpq apply its own defaults when it connects.
        if (!option->val)
            continue;
        const QString keyword = QString::fromUtf8(option->keyword);
        QString value = QString::fromUtf8(option->val);
        // The driver turns every ';' of its options into a space, which would change the value.
        if (value.contains(QLatin1Char(';')))
            throw DatabaseError(QStringLiteral("Адрес базы данных «%1»: значение «%2» параметра %3 содержит «;», "
                                               "которую подключение к серверу не передаёт")
                                    .arg(shown(uri), value, keyword));
        // The address's own options are extended in place: "-c a=1" with settings "-c b=2" gives
        // options='-c a=1 -c b=2'. A second options pair would replace the first in libpq, so the
        // flag stops the one after the loop from being added.
        if (keyword == serverOptions && !settingsAdded) {
            value += QLatin1Char(' ') + sessionSettings;
            settingsAdded = true;
        }
        pairs << keyword + QLatin1Char('=') + quotedValue(value);
    }
    if (!settingsAdded)
        pairs << serverOptions + QLatin1Char('=') + quotedValue(sessionSettings);
    return pairs.join(QLatin1Char(' '));
}

}  // namespace ServerAddress
