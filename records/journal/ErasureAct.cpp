/*
 * Turns an act of destruction into compact JSON and back, and words the list of places where the
 * record's data may outlast the erase. Writing lays the act out as one object with nested arrays;
 * reading goes through a small checking reader that refuses a missing or wrongly typed field with
 * a message naming its place. The two sides must agree on field names and kinds, and the format
 * number tells a reader which layout it has. The list of remains is worked out from the act alone,
 * so an act read back from the register gives the list it gave when it was made.
 */
#include "records/journal/ErasureAct.h"

#include "records/UserFacingError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

constexpr int format = 2;  // raised whenever a reader of an earlier act would read this one wrong
constexpr int withoutArchive = 1;  // before the archive: read as an act of a record that was not in it

QString dateText(QDate date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QJsonArray textArray(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

// A reader of one JSON object that takes only what it expects and says what it missed.
class Fields {
public:
    // `where` is the phrase that messages put before the field's name: «в акте» for the act
    // itself, «в событии выписки № 2» for a nested item.
    Fields(const QJsonObject &object, QString where) : m_object(object), m_where(std::move(where)) {}

    QJsonValue value(const char *name, QJsonValue::Type type) const
    {
        // A name the object lacks gives a value of type Undefined, so the one comparison below
        // catches both an absent field and one of the wrong kind.
        const QJsonValue value = m_object.value(QLatin1String(name));
        if (value.type() != type)
            throw DatabaseError(QStringLiteral("Акт уничтожения, сохранённый в реестре, не читается: %1 нет поля «%2» нужного вида")
                                    .arg(m_where, QLatin1String(name)));
        return value;
    }
    QString text(const char *name) const { return value(name, QJsonValue::String).toString(); }
    bool flag(const char *name) const { return value(name, QJsonValue::Bool).toBool(); }
    // A whole number that a double holds exactly, and at most `limit` either way.
    qint64 integer(const char *name, double limit = 9007199254740992.0) const
    {
        const double number = value(name, QJsonValue::Double).toDouble();
        // The first test is written as a negated "at most" so that a NaN fails it too, and it
        // bounds the number before the cast to qint64. The second refuses fractions: 2.5 is not
        // equal to its truncation, 2. The default limit is 2 to the power 53, up to which a double
        // holds whole numbers without gaps.
        if (!(std::abs(number) <= limit) || number != std::trunc(number))
            throw DatabaseError(QStringLiteral("Акт уничтожения, сохранённый в реестре, не читается: %1 поле «%2» не целое число")
                                    .arg(m_where, QLatin1String(name)));
        return qint64(number);
    }
    QDateTime time(const char *name) const
    {
        const QDateTime time = QDateTime::fromString(text(name), Qt::ISODateWithMs);
        if (!time.isValid())
            throw DatabaseError(QStringLiteral("Акт уничтожения, сохранённый в реестре, не читается: %1 поле «%2» не время")
                                    .arg(m_where, QLatin1String(name)));
        // A text with another offset names the same moment; the act holds its times in UTC, so it
        // is converted here.
        return time.toUTC();
    }
    QDate date(const char *name) const
    {
        const QDate date = QDate::fromString(text(name), Qt::ISODate);
        if (!date.isValid())
            throw DatabaseError(QStringLiteral("Акт уничтожения, сохранённый в реестре, не читается: %1 поле «%2» не дата")
                                    .arg(m_where, QLatin1String(name)));
        return date;
    }
    QStringList texts(const char *name) const
    {
        QStringList texts;
        for (const QJsonValue &item : value(name, QJsonValue::Array).toArray()) {
            // One item of another kind refuses the whole list, since toString would quietly turn
            // it into an empty text.
            if (!item.isString())
                throw DatabaseError(QStringLiteral("Акт уничтожения, сохранённый в реестре, не читается: %1 в поле «%2» не текст")
                                        .arg(m_where, QLatin1String(name)));
            texts << item.toString();
        }
        return texts;
    }
    // Reads an array of objects into a vector. `read` gets a Fields over one object and returns
    // the Item; because that reader carries its own place, an error deep in the array names the
    // item as well as the field.
    template <typename Item, typename Read>
    std::vector<Item> items(const char *name, const QString &itemName, Read read) const
    {
        std::vector<Item> items;
        for (const QJsonValue &item : value(name, QJsonValue::Array).toArray()) {
            // Counted from one for the reader of the message: while the vector is still empty the
            // item is № 1. The number goes up with the push below, so the two must stay in step.
            const QString where = QStringLiteral("в %1 № %2").arg(itemName, QString::number(items.size() + 1));
            if (!item.isObject())
                throw DatabaseError(QStringLiteral("Акт уничтожения, сохранённый в реестре, не читается: %1 не запись").arg(where));
            items.push_back(read(Fields(item.toObject(), where)));
        }
        return items;
    }

private:
    QJsonObject m_object;
    QString m_where;
};

}  // namespace

// Every field written here is asked for by name in actFromJson, so a field renamed or dropped on
// one side makes stored acts unreadable. Times go out in UTC with milliseconds, the form
// Fields::time parses.
QByteArray actToJson(const ErasureAct &act)
{
    QJsonArray extract;
    for (const ActExtractEntry &entry : act.extract)
        extract.append(QJsonObject{{QStringLiteral("entry"), double(entry.entry)},
                                   {QStringLiteral("time"), entry.time.toUTC().toString(Qt::ISODateWithMs)},
                                   {QStringLiteral("author"), entry.author},
                                   {QStringLiteral("action"), entry.action},
                                   {QStringLiteral("what"), entry.what}});
    QJsonArray copies;
    for (const HeldCopy &copy : act.copies)
        copies.append(QJsonObject{{QStringLiteral("path"), copy.path},
                                  {QStringLiteral("copiesLeft"), copy.copiesLeft},
                                  {QStringLiteral("leavesBy"), copy.leavesBy.toString(Qt::ISODate)},
                                  {QStringLiteral("unchecked"), copy.unchecked}});
    // The order of the members carries no meaning, as the reader looks them up by name.
    const QJsonObject object{
        {QStringLiteral("format"), format},
        {QStringLiteral("number"), double(act.number)},
        {QStringLiteral("time"), act.time.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("account"), act.account},
        {QStringLiteral("organization"), act.organization.name},
        {QStringLiteral("address"), act.organization.address},
        {QStringLiteral("reason"), act.reason},
        {QStringLiteral("destroyers"), textArray(act.destroyers)},
        {QStringLiteral("onServer"), act.onServer},
        {QStringLiteral("register"), act.registerName},
        {QStringLiteral("host"), act.host},
        {QStringLiteral("key"), double(act.key)},
        {QStringLiteral("person"), act.person},
        {QStringLiteral("archived"), act.archived},
        {QStringLiteral("fields"), textArray(act.fields)},
        {QStringLiteral("extract"), extract},
        {QStringLiteral("copies"), copies},
        {QStringLiteral("copiesProblem"), act.copiesProblem},
        {QStringLiteral("keptOriginals"), textArray(act.keptOriginals)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

ErasureAct actFromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Well-formed JSON that is not an object, such as an array, is refused as well, since the
    // fields are looked up in an object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DatabaseError(QStringLiteral("Акт уничтожения, сохранённый в реестре, не читается: это не запись акта (%1)")
                                .arg(error.errorString()));
    const Fields act(document.object(), QStringLiteral("в акте"));
    // Read before the other fields because it decides which of them must be there. Formats 1 and 2
    // are accepted; a 3 stops here with its number in the message, before a changed field could be
    // misread.
    const qint64 written = act.integer("format");
    if (written != format && written != withoutArchive)
        throw DatabaseError(QStringLiteral("Акт уничтожения сохранён в реестре другой версией программы (формат %1); "
                                           "напечатайте его той версией")
                                .arg(QString::number(act.integer("format"))));
    ErasureAct read;
    read.number = act.integer("number");
    read.time = act.time("time");
    read.account = act.text("account");
    read.organization = {act.text("organization"), act.text("address")};
    read.reason = act.text("reason");
    read.destroyers = act.texts("destroyers");
    read.onServer = act.flag("onServer");
    read.registerName = act.text("register");
    read.host = act.text("host");
    read.key = act.integer("key");
    read.person = act.text("person");
    // An act of format 1 has no such field and asking for it would throw. The text stays empty,
    // which is how an act says that the record was not in the archive.
    if (written != withoutArchive)
        read.archived = act.text("archived");
    read.fields = act.texts("fields");
    // The item reader names its fields in the order of the struct's members, because the struct is
    // filled by position.
    read.extract = act.items<ActExtractEntry>("extract", QStringLiteral("событии выписки"), [](const Fields &entry) {
        return ActExtractEntry{entry.integer("entry"), entry.time("time"), entry.text("author"), entry.text("action"),
                               entry.text("what")};
    });
    read.copies = act.items<HeldCopy>("copies", QStringLiteral("резервной копии"), [](const Fields &copy) {
        // The limit makes Fields::integer refuse a number beyond int's range, so the cast cannot
        // cut it.
        return HeldCopy{copy.text("path"), int(copy.integer("copiesLeft", std::numeric_limits<int>::max())), copy.date("leavesBy"),
                        copy.text("unchecked")};
    });
    read.copiesProblem = act.text("copiesProblem");
    read.keptOriginals = act.texts("keptOriginals");
    return read;
}

QStringList remainsOfRecord(const ErasureAct &act)
{
    // The server's sentences are fixed: the act's copies and kept originals play no part, as the
    // erase gathers them for a file alone.
    if (act.onServer)
        return {QStringLiteral("Прежние версии строк записи в файлах таблиц сервера — до очистки таблиц (VACUUM, в том числе "
                               "автоматической) и перезаписи освободившегося места."),
                QStringLiteral("Журнал предзаписи сервера (WAL) — до повторного использования его файлов; архив WAL, если он "
                               "ведётся, — пока его файлы не удалены."),
                QStringLiteral("Реплики сервера, если они есть, — так же, как на самом сервере."),
                QStringLiteral("Выгрузки pg_dump и другие копии базы данных, сделанные до уничтожения, — пока их не удалят.")};
    QStringList remains;
    for (const HeldCopy &copy : act.copies) {
        // Picks the Russian word form for the count: 1, 21 and 101 take «копии», while 11 and 111
        // take «копий». So 21 leaves 1 by ten and 21 by a hundred and passes; 111 leaves 1 by ten
        // but 11 by a hundred and fails.
        const bool one = copy.copiesLeft % 10 == 1 && copy.copiesLeft % 100 != 11;
        const QString rotation = QStringLiteral("выйдет из ротации после ещё %1 %2 (при одной копии в день — к %3)")
                                     .arg(QString::number(copy.copiesLeft), one ? QStringLiteral("копии") : QStringLiteral("копий"),
                                          dateText(copy.leavesBy));
        // An empty `unchecked` means the copy was looked into and holds the record. Otherwise it
        // is the reason it could not be read, and the sentence says that the copy may hold the
        // record.
        remains << (copy.unchecked.isEmpty()
                        ? QStringLiteral("Резервная копия «%1» — %2.").arg(copy.path, rotation)
                        : QStringLiteral("Резервная копия «%1» не проверена (%2) и может содержать запись — %3.")
                              .arg(copy.path, copy.unchecked, rotation));
    }
    // Tested before the empty list, because a search that failed leaves the list empty too;
    // without this order the act would claim that no copy holds the record when nobody could look.
    if (!act.copiesProblem.isEmpty())
        remains << QStringLiteral("Резервные копии не проверены: %1.").arg(act.copiesProblem);
    else if (act.copies.empty())
        remains << QStringLiteral("В резервных копиях рядом с реестром записи нет.");
    for (const QString &original : act.keptOriginals)
        remains << QStringLiteral("Файл «%1», сохранённый при преобразовании базы данных старой программы, может содержать "
                                  "запись — пока его не удалят.")
                       .arg(original);
    // Added to a file's act whatever the searches found, since these places are outside what the
    // erase looks into.
    remains << QStringLiteral("Копии файла реестра, сделанные в другие места (anketa-db backup, anketa-db copy, копирование "
                              "файла), — пока их не удалят.")
            << QStringLiteral("Служебный файл отката, который база данных удаляет после записи, — в свободном месте диска "
                              "до его перезаписи.");
    return remains;
}
