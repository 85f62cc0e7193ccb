#include "records/engines/ServerAddress.h"

#include "records/UserFacingError.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace ServerAddress {

namespace {

// The keywords come from libpq itself and are read once, on first use. If libpq returns null, the
// list stays empty and no name matches.
bool isKeyword(const QString &name)
{
    static const QStringList keywords = [] {
        QStringList names;
        const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> defaults(PQconndefaults(), &PQconninfoFree);
        for (const PQconninfoOption *option = defaults.get(); option && option->keyword; ++option)
            names << QString::fromUtf8(option->keyword);
        return names;
    }();
    return keywords.contains(name);
}

bool isUri(const QString &target)
{
    return target.startsWith(QLatin1String("postgresql://")) || target.startsWith(QLatin1String("postgres://"));
}

}  // namespace

bool isServerAddress(const QString &target)
{
    if (isUri(target))
        return true;
    // Only the first pair is looked at: "host=db dbname=x" is an address because host is a
    // keyword, while a file named "a=b.mdb" is not.
    static const QRegularExpression firstPair(QStringLiteral(R"(^\s*([A-Za-z_]+)\s*=)"));
    const QRegularExpressionMatch match = firstPair.match(target);
    return match.hasMatch() && isKeyword(match.captured(1));
}

namespace {

struct Span {
    qsizetype start = 0;
    qsizetype length = 0;
};

// Where passwords stand in `target`, as libpq would read them: a URI's user:password@ and its
// password parameter (whose name may be percent-encoded), or the pair password='…' or password=….
std::vector<Span> passwordSpans(const QString &target)
{
    std::vector<Span> spans;
    if (isUri(target)) {
        const qsizetype scheme = target.indexOf(QLatin1String("://"));
        const qsizetype authority = scheme + 3;
        qsizetype end = authority;
        while (end < target.size() && target[end] != u'@' && target[end] != u'/')
            ++end;
        if (end < target.size() && target[end] == u'@') {
            const qsizetype colon = target.indexOf(u':', authority);
            if (colon >= 0 && colon < end)
                spans.push_back({colon + 1, end - colon - 1});
        }
        const qsizetype query = target.indexOf(u'?', authority);
        // `at` stands on the "?" or "&" before a parameter; the last parameter sets it to the
        // string's size, which ends the loop.
        for (qsizetype at = query; at >= 0 && at < target.size();) {
            const qsizetype from = at + 1;
            qsizetype next = target.indexOf(u'&', from);
            if (next < 0)
                next = target.size();
            const qsizetype equals = target.indexOf(u'=', from);
            if (equals >= 0 && equals < next
                && QUrl::fromPercentEncoding(target.mid(from, equals - from).toUtf8()) == QLatin1String("password"))
                spans.push_back({equals + 1, next - equals - 1});
            at = next;
        }
        return spans;
    }
    // The closing quote is optional, so a password whose quote was never closed is still found. A
    // backslash takes the next character with it, so an escaped quote or space does not end the
    // value.
    static const QRegularExpression pair(QStringLiteral(R"(\bpassword\s*=\s*('(?:[^'\\]|\\.)*'?|(?:[^\s\\]|\\.)*))"));
    for (const QRegularExpressionMatch &match : pair.globalMatch(target))
        spans.push_back({match.capturedStart(1), match.capturedLength(1)});
    return spans;
}

const QString hidden = QStringLiteral("***");

}  // namespace

QString shown(const QString &target)
{
    QString text = target;
    const std::vector<Span> spans = passwordSpans(target);
    // Goes from the last span to the first, because each replacement may change the text's length
    // and would shift the spans after it.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        text.replace(span->start, span->length, hidden);
    return text;
}

namespace {

// libpq's words on `target`, which may quote a part of it, with every password there hidden.
QString withoutPasswords(QString words, const QString &target)
{
    for (const Span &span : passwordSpans(target))
        if (span.length > 0)
            words.replace(target.mid(span.start, span.length), hidden);
    return words;
}

}  // namespace

namespace {

// libpq's quoting of a value in keyword='value' form.
QString quotedValue(const QString &value)
{
    QString text = value;
    // Backslashes are doubled first; done second, this would also double those added before
    // quotes. The value it's becomes 'it\'s'.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

}  // namespace

namespace {

// What every session asks for unless its address or the environment says otherwise: a silent
// network ends a connect after 10 s, and a call on an open session within about 15 s (keepalive
// probes after 5 s idle, 3 probes 2 s apart; unacknowledged data after 15 s), rather than when
// the system's TCP gives up, minutes later.
const std::vector<std::pair<QString, QString>> networkBounds = {
    {QStringLiteral("connect_timeout"), QStringLiteral("10")},   {QStringLiteral("keepalives"), QStringLiteral("1")},
    {QStringLiteral("keepalives_idle"), QStringLiteral("5")},    {QStringLiteral("keepalives_interval"), QStringLiteral("2")},
    {QStringLiteral("keepalives_count"), QStringLiteral("3")},   {QStringLiteral("tcp_user_timeout"), QStringLiteral("15000")},
};

// libpq's own defaults, with what the environment (PGCONNECT_TIMEOUT, PGAPPNAME, …) sets.
bool environmentSets(const QString &keyword)
{
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> defaults(PQconndefaults(), &PQconninfoFree);
    for (const PQconninfoOption *option = defaults.get(); option && option->keyword; ++option)
        if (QString::fromUtf8(option->keyword) == keyword)
            return option->val != nullptr;
    return false;
}

// The program's name, then the role: what an administrator tells the sessions apart by.
QString sessionName(const QString &role)
{
    const QString program = QCoreApplication::applicationName();
    return role.isEmpty() ? program : program + QStringLiteral(": ") + role;
}

}  // namespace

QString connectOptions(const QString &uri, const QString &role, const QString &sessionSettings)
{
    const QString serverOptions = QStringLiteral("options");
    bool settingsAdded = sessionSettings.isEmpty();
    char *error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(uri.toUtf8().constData(), &error), &PQconninfoFree);
    if (!options) {
        const QString reason = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        throw DatabaseError(QStringLiteral("Адрес базы данных «%1» не читается:\n%2").arg(shown(uri), withoutPasswords(reason, uri)));
    }
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option)
        if (option->val && qstrcmp(option->keyword, "password") == 0)
            throw DatabaseError(QStringLiteral(
                "Адрес базы данных содержит пароль; пароль в командной строке видят другие пользователи "
                "компьютера. Уберите его из адреса и запишите в файл паролей ~/.pgpass (строка "
                "«сервер:порт:база:пользователь:пароль», права 0600) или в файл, который называет "
                "переменная PGPASSFILE."));
    QStringList pairs;
    QStringList given;
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        const QString keyword = QString::fromUtf8(option->keyword);
        given << keyword;
        QString value = QString::fromUtf8(option->val);
        // The driver turns every ';' of its options into a space, which would change the value.
        if (value.contains(QLatin1Char(';')))
            throw DatabaseError(QStringLiteral("Адрес базы данных «%1»: значение «%2» параметра %3 содержит «;», "
                                               "которую подключение к серверу не передаёт")
                                    .arg(shown(uri), value, keyword));
        if (keyword == serverOptions && !settingsAdded) {
            value += QLatin1Char(' ') + sessionSettings;
            settingsAdded = true;
        }
        pairs << keyword + QLatin1Char('=') + quotedValue(value);
    }
    if (!settingsAdded)
        pairs << serverOptions + QLatin1Char('=') + quotedValue(sessionSettings);
    std::vector<std::pair<QString, QString>> defaults = networkBounds;
    defaults.emplace_back(QStringLiteral("application_name"), sessionName(role));
    for (const auto &[keyword, value] : defaults)
        if (!given.contains(keyword) && !environmentSets(keyword))
            pairs << keyword + QLatin1Char('=') + quotedValue(value);
    return pairs.join(QLatin1Char(' '));
}

QString ofSession(PGconn *connection)
{
    const auto part = [](const char *text) { return QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(text ? text : ""))); };
    const QString host = QString::fromUtf8(PQhost(connection));
    const QString user = part(PQuser(connection));
    const QString database = part(PQdb(connection));
    const QString port = part(PQport(connection));
    // A socket folder is no host name: the URI names it as a parameter.
    if (host.startsWith(u'/'))
        return QStringLiteral("postgresql://%1@/%2?host=%3&port=%4").arg(user, database, host, port);
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host.contains(u':') ? u'[' + host + u']' : host, port, database);
}

}  // namespace ServerAddress
