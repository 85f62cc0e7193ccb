/*
 * Turns the account of an erased record into a one-document PDF. The person's name, the field
 * captions and the journal extract are first made into text, then set into a single HTML template,
 * which a text document lays out and prints through a PDF writer onto the caller's device. Text
 * from the record or the journal is escaped on its way into the HTML; only the table rows, already
 * built as markup, go in as they are.
 */
#include "tools/ErasureAct.h"

#include "records/StudentRecord.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>

namespace {

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Returns finished markup with its cells already escaped, so the caller must not escape it again.
// An empty extract gives no rows, and the table keeps just its heading.
QString extractRows(const std::vector<JournalEntry> &extract)
{
    QString rows;
    for (const JournalEntry &entry : extract) {
        // A change names its fields; an insert or a delete held most of them.
        QStringList fields;
        // An update of two fields lists their two captions; an insert or delete with 40 values
        // gives only that number, and one without values leaves the cell empty.
        if (entry.action == JournalAction::Update)
            for (const JournalValue &value : entry.values)
                fields << StudentRecord::captionOf(value.field);
        else if (!entry.values.empty())
            fields << QStringLiteral("значений полей: %1").arg(QString::number(entry.values.size()));
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>")
                    .arg(escaped(localTimeText(entry.time)), escaped(authorText(entry.author)),
                         escaped(actionText(entry)), escaped(fields.join(QStringLiteral(", "))));
    }
    return rows;
}

}  // namespace

void writeErasureAct(QIODevice *device, const ErasedRecord &erased, const QString &copiesNote)
{
    QStringList person;
    // Missing and empty parts are both skipped, so no stray spaces appear in the joined name.
    for (const std::optional<QString> &part : {erased.surname, erased.name, erased.patronymic})
        if (part && !part->isEmpty())
            person << *part;
    QStringList fields;
    for (const QString &field : erased.fields)
        fields << StudentRecord::captionOf(field);
    const QString key = QString::number(erased.key);
    // All nine markers are filled by one arg call, which does not look into the inserted text: a
    // "%9" inside a name stays as typed, while chained calls could replace it. %5, the key, is
    // used three times.
    const QString html = QStringLiteral(
        "<h2 align=\"center\">Акт об уничтожении персональных данных</h2>"
        "<p><b>Реестр:</b> %1</p>"
        "<p><b>Дата и время уничтожения:</b> %2 (%3 UTC)</p>"
        "<p><b>Уничтожил (учётная запись):</b> %4</p>"
        "<p><b>Уничтоженная запись:</b> код %5; студент: %6</p>"
        "<p><b>Уничтожены значения полей:</b> %7</p>"
        "<p><b>Способ уничтожения:</b> запись удалена из таблицы студентов, её значения удалены из журнала "
        "изменений; в журнале осталась только отметка о том, когда и кем уничтожена запись с кодом %5.</p>"
        "<p><b>Выписка из журнала изменений по записи с кодом %5</b> (до уничтожения, без значений):</p>"
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
        "<tr><th>Когда</th><th>Кто</th><th>Что</th><th>Поля</th></tr>%8</table>"
        "<p><b>Резервные копии:</b> %9</p>"
        "<p><br>Ответственный: ______________________ / ______________________ /</p>")
                             .arg(escaped(erased.register_), escaped(localTimeText(erased.time)),
                                  escaped(erased.time.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))),
                                  escaped(erased.author), key,
                                  escaped(person.isEmpty() ? QStringLiteral("без фамилии и имени") : person.join(u' ')),
                                  escaped(fields.isEmpty() ? QStringLiteral("ни одно поле не было заполнено")
                                                           : fields.join(QStringLiteral(", "))),
                                  extractRows(erased.extract), escaped(copiesNote));
    QPdfWriter writer(device);
    writer.setTitle(QStringLiteral("Акт об уничтожении персональных данных, запись %1").arg(key));
    writer.setCreator(QStringLiteral("anketa-db"));
    // Set before printing starts, as a layout changed later would miss the first page. The margins
    // are left, top, right and bottom, so the wider 20 mm is on the left.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 15, 15, 15),
                                     QPageLayout::Millimeter));
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 10));
    document.setHtml(html);
    document.print(&writer);
}
