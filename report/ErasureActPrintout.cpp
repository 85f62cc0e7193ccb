/*
 * Builds the act as one HTML string and prints it as PDF through a text document.
 * writeErasureAct() joins what the helpers return into nine numbered items, the signatures and the
 * note on a reprint. Text from the act has to be escaped exactly once on its way into the HTML, so
 * it matters who does it: operatorText(), registerText(), listOf(), extractTable() and
 * signatures() escape their own values, while methodText() returns plain text that the caller
 * escapes.
 */
#include "report/ErasureActPrintout.h"

#include "records/journal/Journal.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>

namespace {

// Without this a name holding «<» or «&» would be read as markup and could lose part of its text
// on paper.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The day is that of this computer's time zone: 22:30 UTC on 31.12 is printed as 01.01 at UTC+3.
QString dayText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// A numbered item of the act: its heading, then what it says (already HTML).
QString item(int number, const QString &heading, const QString &body)
{
    // The heading is escaped here but the body is not, as it may hold a list or a table. One arg()
    // call with all three texts fills the marks in a single pass, so a «%2» inside a value stays
    // as typed.
    return QStringLiteral("<p><b>%1. %2:</b> %3</p>").arg(QString::number(number), escaped(heading), body);
}

// A blank to be filled in by hand, for what the register did not say.
const QString blank = QStringLiteral("______________________________________________");

QString operatorText(const Organization &organization)
{
    // Without a set organization the item offers two lines for writing the name and address by
    // hand.
    if (!organization.isSet())
        return blank + QStringLiteral("<br>") + blank;
    return QStringLiteral("%1, %2").arg(escaped(organization.name), escaped(organization.address));
}

// The server's wording names the computer the destruction was run from; the file's wording names
// the computer the file is on.
QString registerText(const ErasureAct &act)
{
    if (act.onServer)
        return QStringLiteral("реестр анкет студентов в базе данных сервера PostgreSQL %1; уничтожение выполнено с "
                              "компьютера %2")
            .arg(escaped(act.registerName), escaped(act.host));
    return QStringLiteral("реестр анкет студентов, файл %1 на компьютере %2").arg(escaped(act.registerName), escaped(act.host));
}

// An empty act.archived means the record stood in the student table, any other text that it stood
// in the archive. The middle sentence depends on the engine: planner statistics for a server,
// overwritten space for a file.
QString methodText(const ErasureAct &act)
{
    const QString key = QString::number(act.key);
    const QString removed = QStringLiteral("запись удалена из %1 реестра, её значения удалены из журнала изменений; ")
                                .arg(act.archived.isEmpty() ? QStringLiteral("таблицы студентов") : QStringLiteral("архива студентов"));
    const QString left = QStringLiteral("В журнале осталась только отметка о том, когда и кем уничтожена запись с кодом %1.").arg(key);
    if (act.onServer)
        return removed + QStringLiteral("статистика планировщика сервера по этим таблицам (pg_stats) собрана заново в той же "
                                        "транзакции и значений записи не содержит. ")
            + left;
    return removed + QStringLiteral("место, которое они занимали в файле реестра, перезаписано нулями. ") + left;
}

QString listOf(const QStringList &lines)
{
    QString list = QStringLiteral("<ul>");
    for (const QString &line : lines)
        list += QStringLiteral("<li>%1</li>").arg(escaped(line));
    return list + QStringLiteral("</ul>");
}

// The entries keep the order of act.extract; nothing is sorted here.
QString extractTable(const ErasureAct &act)
{
    QString rows;
    for (const ActExtractEntry &entry : act.extract)
        // The time on one line, so that a row is rarely cut between two pages.
        rows += QStringLiteral("<tr><td>%1</td><td style=\"white-space:nowrap\">%2</td><td>%3</td><td>%4</td><td>%5</td></tr>")
                    .arg(QString::number(entry.entry), escaped(timeText(entry.time)), escaped(entry.author), escaped(entry.action),
                         escaped(entry.what));
    return QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">"
                          "<thead><tr><th>№</th><th>Когда</th><th>Кто</th><th>Событие</th><th>Поля или описание</th></tr></thead>%1</table>")
        .arg(rows);
}

QString signatures(const QStringList &destroyers)
{
    QString lines;
    // With nobody named there is still one row, its name left blank, so that the act can be
    // signed.
    for (const QString &destroyer : destroyers.isEmpty() ? QStringList{blank} : destroyers)
        lines += QStringLiteral("<tr><td width=\"55%\">%1</td><td width=\"30%\">________________</td><td>(подпись)</td></tr>")
                     .arg(escaped(destroyer));
    return QStringLiteral("<p><b>Персональные данные уничтожили:</b></p><table cellspacing=\"0\" cellpadding=\"6\" "
                          "width=\"100%\">%1</table>")
        .arg(lines);
}

}  // namespace

void writeErasureAct(QIODevice &device, const ErasureAct &act, const QDateTime &reprinted)
{
    const QString key = QString::number(act.key);
    QString html;
    if (act.organization.isSet())
        html += QStringLiteral("<p align=\"center\"><b>%1</b><br>%2</p>")
                    .arg(escaped(act.organization.name), escaped(act.organization.address));
    html += QStringLiteral("<h2 align=\"center\">Акт № %1<br>об уничтожении персональных данных</h2>"
                           "<p align=\"right\">%2</p>")
                .arg(QString::number(act.number), escaped(dayText(act.time)));
    html += item(1, QStringLiteral("Оператор персональных данных (наименование и адрес)"), operatorText(act.organization));
    html += item(2, QStringLiteral("Информационная система"), registerText(act));
    html += item(3, QStringLiteral("Субъект персональных данных"),
                 QStringLiteral("%1 (код записи %2)%3")
                     .arg(escaped(act.person.isEmpty() ? QStringLiteral("фамилия и имя в записи не указаны") : act.person), key,
                          act.archived.isEmpty() ? QString()
                                                 : QStringLiteral("; студент находился в архиве реестра (%1)").arg(escaped(act.archived))));
    // An empty list of fields is put into words, so that the item does not look forgotten.
    html += item(4, QStringLiteral("Уничтоженные персональные данные (поля записи)"),
                 escaped(act.fields.isEmpty() ? QStringLiteral("ни одно поле не было заполнено") : act.fields.join(QStringLiteral(", "))));
    html += item(5, QStringLiteral("Причина уничтожения"), escaped(act.reason));
    html += item(6, QStringLiteral("Способ уничтожения"), escaped(methodText(act)));
    // Local time and UTC stand side by side, so the moment is clear in any time zone: 12:30:00 at
    // UTC+3 is followed by 09:30:00 UTC.
    html += item(7, QStringLiteral("Дата и время уничтожения"),
                 QStringLiteral("%1 (%2 UTC), учётная запись %3")
                     .arg(escaped(timeText(act.time)), escaped(act.time.toUTC().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))),
                          escaped(act.account)));
    html += item(8, QStringLiteral("Где запись ещё хранится и до какого срока"), listOf(remainsOfRecord(act)));
    // A record older than the register's journal has no entry that brought it in.
    const bool broughtIn = !act.extract.empty()
        && (act.extract.front().action == actionName(JournalAction::Insert) || act.extract.front().action == actionName(JournalAction::Fill));
    // The wording rests on the first entry of act.extract alone, so that list has to begin with
    // the oldest event. An empty extract takes the second wording.
    html += item(9, QStringLiteral("Выписка из журнала изменений реестра по записи с кодом %1").arg(key),
                 (broughtIn ? QStringLiteral("от события, которым запись внесена, до её уничтожения; без значений полей.")
                            : QStringLiteral("запись внесена до начала ведения журнала; события до её уничтожения, без значений "
                                             "полей."))
                     + extractTable(act));
    html += signatures(act.destroyers);
    // The default argument is an invalid time, which stands for a first printing and adds no note.
    if (reprinted.isValid())
        html += QStringLiteral("<p><i>Экземпляр напечатан повторно %1 по акту, сохранённому в реестре.</i></p>")
                    .arg(escaped(reprinted.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"))));

    QPdfWriter writer(&device);
    writer.setTitle(QStringLiteral("Акт № %1 об уничтожении персональных данных, запись %2").arg(QString::number(act.number), key));
    writer.setCreator(QStringLiteral("anketa"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 15, 15, 15),
                                     QPageLayout::Millimeter));
    // The document gets no page size of its own, so print() breaks it into pages by the writer's
    // layout, which has to be set before.
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Liberation Sans"), 10));
    document.setHtml(html);
    document.print(&writer);
}
