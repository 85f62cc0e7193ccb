// anketa-db: makes, converts, copies and backs up the program's registers, prints questionnaires
// and lists, exports the students to spreadsheets, lists probable duplicates, and reads and mends
// the journal of changes.
#include "records/ProcessMessages.h"
#include "tools/Commands.h"

#include <QGuiApplication>

#include <array>
#include <cstdio>

namespace {

// The list that main() searches for the command to run and that printUsage() prints in this order.
// Entries are filled by position: the name as typed, the form of the arguments, the English
// summary, the Russian one, the function. The size is written out and has to be raised with a new
// entry: one too many does not compile, while a size too large adds empty entries at the end,
// which both loops would visit. A summary's further lines carry their own break and six spaces, to
// line up with the first.
constexpr std::array<ToolCommand, 21> commands{{
    {"create", "[FILE]", "make an empty database (FILE defaults to \"БД Анкета.mdb\"; on a server, the table)",
     "создать пустую базу данных (FILE по умолчанию «БД Анкета.mdb»; на сервере — таблицу)",
     createCommand},
    {"demo", "[FILE] [N]", "make a database filled with N fictional students (default 200)",
     "создать базу данных с N вымышленными студентами (по умолчанию 200)",
     demoCommand},
    {"print-pdf", "FILE OUT.pdf [KEY | --group NAME]",
     "write the questionnaire of the record with key KEY (or of every record, or of the group NAME's\n"
     "      students in the list's order) to OUT.pdf",
     "записать в OUT.pdf анкету записи с кодом KEY (или анкеты всех записей, или студентов группы NAME\n"
     "      в порядке списка)",
     printPdfCommand},
    {"print-list", "FILE OUT.pdf [--group NAME] [--archive]",
     "write the list of the students of FILE (of the group NAME only; of its archive),\n"
     "      a page for each group, to OUT.pdf",
     "записать в OUT.pdf список студентов из FILE (только группы NAME; из его архива), по странице на группу",
     printListCommand},
    {"export", "FILE OUT [--group NAME] [--archive]",
     "write the students of FILE (of the group NAME only, as the main window's filter shows them;\n"
     "      of its archive, with the day and the reason) to the spreadsheet OUT, an Excel (.xlsx),\n"
     "      OpenDocument (.ods) or CSV (.csv) file",
     "записать студентов из FILE (только группы NAME, как их показывает фильтр главного окна;\n"
     "      из его архива, с датой и причиной) в таблицу OUT: файл Excel (.xlsx), OpenDocument (.ods)\n"
     "      или CSV (.csv)",
     exportCommand},
    {"import-mdb", "SOURCE [DEST] [--table NAME]",
     "convert the old program's Jet database SOURCE into DEST (default \"БД Анкета.mdb\"),\n"
     "      keeping an existing DEST under a backup name",
     "преобразовать базу данных Jet старой программы SOURCE в DEST (по умолчанию «БД Анкета.mdb»),\n"
     "      сохранив прежний DEST под именем резервной копии",
     importMdbCommand},
    {"import-table", "FILE|URI IN.xlsx|.ods|.csv [--group NAME] [--duplicates skip|add|fill] [--dry-run]",
     "take in the students of a spreadsheet, its columns matched to the fields by heading; print how many\n"
     "      are new, probable duplicates and refused rows; write all of them in one transaction or nothing;\n"
     "      --group sets the group of rows without one, --duplicates what is done with probable duplicates\n"
     "      (default skip; fill fills the existing student's empty fields), --dry-run writes nothing",
     "загрузить студентов из таблицы, сопоставив столбцы полям по заголовкам; вывести, сколько новых,\n"
     "      вероятных повторов и отклонённых строк; записать всех одной транзакцией или ничего;\n"
     "      --group задаёт группу строк без группы, --duplicates — что делать с вероятными повторами\n"
     "      (по умолчанию skip — пропустить; add — добавить; fill — дополнить пустые поля), --dry-run ничего не пишет",
     importTableCommand},
    {"backup", "[FILE] [DEST]",
     "copy the database FILE to DEST (default: the next safety copy of the day in the folder\n"
     "      \"Резервные копии\" beside FILE), consistent even while the program writes it",
     "скопировать базу данных FILE в DEST (по умолчанию — в очередную резервную копию дня в папке\n"
     "      «Резервные копии» рядом с FILE), целой, даже пока программа пишет в неё",
     backupCommand},
    {"restore", "COPY [FILE]",
     "put the safety copy COPY in place of FILE, keeping the current FILE as a further safety copy;\n"
     "      refused while a program has FILE open",
     "поставить резервную копию COPY на место FILE, сохранив нынешний FILE как ещё одну резервную копию;\n"
     "      не выполняется, пока FILE открыт в программе",
     restoreCommand},
    {"copy", "FROM TO", "copy the register FROM into TO, a file to a server or back, keeping every key and value;\n"
                        "      TO is made when missing and refused when it holds records",
     "скопировать реестр FROM в TO, из файла на сервер или обратно, со всеми кодами и значениями;\n"
     "      TO создаётся, если его нет, и не принимается, если в нём есть записи",
     copyCommand},
    {"duplicates", "FILE|URI",
     "list the students probably entered twice: the same surname, first name and date of birth\n"
     "      (trimmed, without regard to case, \"ё\" as \"е\"), one group a line with their keys and groups",
     "перечислить студентов, которых, вероятно, ввели дважды: те же фамилия, имя и дата рождения\n"
     "      (без крайних пробелов, без учёта регистра, «ё» как «е»), по строке на группу с кодами и группами",
     duplicatesCommand},
    {"history", "FILE|URI [KEY]",
     "print the journal of changes (of the record with key KEY), one change a line, newest last:\n"
     "      when, who, and what: each field's value before and after",
     "вывести журнал изменений (записи с кодом KEY), по изменению в строке, новые в конце:\n"
     "      когда, кто и что: значение каждого поля до и после",
     historyCommand},
    {"deleted", "FILE|URI", "list the deleted students: key, when, who, surname and name, group",
     "перечислить удалённых студентов: код, когда, кто, фамилия и имя, группа",
     deletedCommand},
    {"undelete", "FILE|URI KEY", "put the deleted student with key KEY back, with every value it had",
     "вернуть удалённого студента с кодом KEY со всеми его прежними значениями",
     undeleteCommand},
    {"erase", "FILE|URI KEY --reason TEXT [--by \"NAME, POSITION\"]... [--yes] [--act ACT.pdf]",
     "destroy the record with key KEY and its values in the journal, leaving only that it was destroyed,\n"
     "      for the reason TEXT, and write the act of destruction, signed by each --by, to ACT.pdf\n"
     "      (default \"Акт уничтожения записи KEY.pdf\"); the act is kept in the register too;\n"
     "      asks for confirmation unless --yes",
     "уничтожить запись с кодом KEY и её значения в журнале, оставив лишь то, что она уничтожена,\n"
     "      по причине TEXT, и записать акт уничтожения с подписью каждого из --by в ACT.pdf\n"
     "      (по умолчанию «Акт уничтожения записи KEY.pdf»); акт сохраняется и в реестре;\n"
     "      без --yes спрашивает подтверждение",
     eraseCommand},
    {"act", "FILE|URI KEY OUT.pdf",
     "write the act of destruction of the record with key KEY again, as the register keeps it, to OUT.pdf",
     "записать в OUT.pdf ещё раз акт уничтожения записи с кодом KEY, сохранённый в реестре",
     actCommand},
    {"rename-group", "FILE|URI OLD NEW [--merge]",
     "rename the group OLD to NEW for every student of it at once (a group moved on a course), each change\n"
     "      journalled; a NEW that is a group already is refused unless --merge",
     "переименовать группу OLD в NEW у всех её студентов сразу (перевод группы на курс), каждое изменение\n"
     "      записывается в журнал; NEW, которая уже есть, не принимается без --merge",
     renameGroupCommand},
    {"archive", "FILE|URI KEY|--group NAME --reason TEXT [--date ДД.ММ.ГГГГ]",
     "move the student with key KEY (or every student of the group NAME) out of the list into the archive,\n"
     "      with every value, for the reason TEXT on the date given (default today)",
     "перевести студента с кодом KEY (или всех студентов группы NAME) из списка в архив со всеми\n"
     "      значениями, по причине TEXT, с указанной датой (по умолчанию сегодняшней)",
     archiveCommand},
    {"unarchive", "FILE|URI KEY", "put the archived student with key KEY back into the list, with its key and every value",
     "вернуть студента с кодом KEY из архива в список с его кодом и всеми значениями",
     unarchiveCommand},
    {"archived", "FILE|URI [--group NAME]",
     "list the archived students (of the group NAME only): key, full name, group, date, reason",
     "перечислить студентов архива (только группы NAME): код, ФИО, группа, дата, причина",
     archivedCommand},
    {"organization", "FILE|URI [NAME ADDRESS]",
     "print the institution's name and address, which the acts of destruction name as the operator,\n"
     "      or set them to NAME and ADDRESS (on a server only the register's owner may)",
     "вывести название и адрес организации, которые акты уничтожения называют оператором,\n"
     "      или задать их: NAME и ADDRESS (на сервере — только владелец реестра)",
     organizationCommand},
}};

// The help, in Russian for a Russian locale.
void printUsage(QTextStream &stream)
{
    // main() asks the same function for its own messages, so the help and the error lines around
    // it agree in language.
    const bool russian = ProcessMessages::userLocaleIsRussian();
    // The parentheses are needed: << binds tighter than ?:, so without them `russian` itself would
    // be written to the stream.
    stream << (russian ? "Использование: anketa-db КОМАНДА [АРГУМЕНТЫ]\n               anketa-db --help | --version\n\nКоманды:\n"
                       : "Usage: anketa-db COMMAND [ARGUMENTS]\n       anketa-db --help | --version\n\nCommands:\n");
    // For "deleted" this gives "  deleted FILE|URI" and, on the next line, the summary indented by
    // six spaces. The names are read as Latin-1 and must stay within it, while the forms of the
    // arguments and the summaries are read as UTF-8, since they may hold Cyrillic, as the date in
    // the form of "archive" does.
    for (const auto &command : commands)
        stream << QStringLiteral("  %1 %2\n      %3\n")
                      .arg(QLatin1String(command.name), QString::fromUtf8(command.usage),
                           QString::fromUtf8(russian ? command.russianSummary : command.summary));
    // These closing texts name commands by hand and are not built from the table. When a command
    // that accepts a server's address is added or renamed, both languages have to be changed here
    // too. The same goes for the exit codes, which must agree with what main() and the commands
    // return.
    if (russian)
        stream << "\nВ create, demo, print-pdf, print-list, export, import-table, import-mdb (DEST), copy, duplicates, командах\n"
                  "журнала (history, deleted, undelete, erase, act, organization), rename-group и командах архива (archive,\n"
                  "unarchive, archived) вместо FILE можно указать адрес (URI) libpq сервера PostgreSQL\n"
                  "(postgresql://clerk@server/anketa) или строку его параметров в кавычках (\"host=server dbname=anketa\");\n"
                  "пароль хранится в ~/.pgpass, а не в адресе.\n"
                  "\nКаждое изменение студента записывается в журнал реестра: на сервере с session_user сервера,\n"
                  "его читают владелец реестра и роли, которым он дал SELECT на \"Журнал\" и \"ЖурналЗначения\";\n"
                  "в файле — с именем учётной записи.\n"
                  "\nКоды завершения: 0 — выполнено, 1 — ошибка, 2 — неверный вызов.\n";
    else
        stream << "\nIn create, demo, print-pdf, print-list, export, import-table, import-mdb (DEST), copy, duplicates, the journal's\n"
                  "commands (history, deleted, undelete, erase, act, organization), rename-group and the archive's commands\n"
                  "(archive, unarchive, archived), a PostgreSQL server's libpq URI may\n"
                  "stand for a FILE (postgresql://clerk@server/anketa) or its keyword form in quotes\n"
                  "(\"host=server dbname=anketa\");"
                  " its password belongs in ~/.pgpass, never in the URI.\n"
                  "\nEvery change of a student is journalled in the register: on a server with the server's session_user,\n"
                  "readable by the register's owner and the roles it grants SELECT on \"Журнал\" and \"ЖурналЗначения\";\n"
                  "in a file with the account's name.\n"
                  "\nExit codes: 0 done, 1 failed, 2 bad usage.\n";
    // The text above ends in plain "\n", which does not empty the stream's buffer as Qt::endl
    // does. Flushing here sends the help out before the function returns.
    stream.flush();
}

}  // namespace

// Answers a request for help or the version itself, and otherwise hands the remaining arguments to
// the command named first. The exit code is 0 for help and the version, 2 when no command or an
// unknown one is given, and the command's own result in the other cases.
int main(int argc, char *argv[])
{
    // Fonts and PDF writing need the GUI module; the tool never shows a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ProcessMessages::quietUnsetRuntimeFolder();
    // Has to come after the qputenv call above: Qt picks its platform plugin while this object is
    // constructed, so a later change of the variable would have no effect, and on a machine
    // without a display the start could fail.
    QGuiApplication app(argc, argv);
    // The command that runs gets this stream and the next by reference, so its output and main()'s
    // own share one buffer for each and keep their order within it. Both are declared after `app`
    // and so are destroyed, and flushed, before it.
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Qt has already decoded the words to QString, so Cyrillic file and group names can be
    // compared as text. mid(1) drops the program's name, which puts the command at index 0.
    const QStringList arguments = app.arguments().mid(1);
    // Serves only the messages of main() itself; it is not passed to the commands.
    const bool russian = ProcessMessages::userLocaleIsRussian();
    // The test for an empty list has to stand first, since the others read arguments[0]. Only the
    // first word counts here: "print-pdf --help" goes on to print-pdf, which finds one file name
    // where it needs at least two, returns 2 and so gets its usage line printed.
    if (arguments.isEmpty() || arguments[0] == QLatin1String("--help") || arguments[0] == QLatin1String("-h")) {
        // Help that was asked for is a result and goes to standard output, where it can be piped.
        // Help shown because nothing was typed is an error message, hence the other stream and the
        // code 2 below.
        printUsage(arguments.isEmpty() ? err : out);
        return arguments.isEmpty() ? 2 : 0;
    }
    if (arguments[0] == QLatin1String("--version")) {
        // ANKETA_VERSION is joined to its neighbours by the compiler, as adjacent literals are, so
        // the build must define it with its quotes as a string and not as a bare number.
        out << "anketa-db " ANKETA_VERSION "\n";
        return 0;
    }
    // The first entry with the name wins and returns from inside the loop, so the lines after the
    // loop are reached only when no name matched.
    for (const auto &command : commands) {
        // The whole name is compared, with regard to case: neither "Backup" nor "back" finds
        // "backup".
        if (arguments[0] == QLatin1String(command.name)) {
            // The command's name is cut off as well, so a command counts from its own first
            // argument. From "unarchive reg.mdb 7" the function receives "reg.mdb" and "7", and
            // its arguments[0] is the register.
            const int code = command.run(arguments.mid(1), out, err);
            // A command reports a wrong call by returning 2 and leaves the usage line to this
            // place. The line may follow a more exact message, such as the one "archive" gives for
            // a badly written date. A command that fails for another reason should therefore
            // return a different code, or the user is told that the call was wrong.
            if (code == 2)
                err << (russian ? QStringLiteral("Использование: anketa-db %1 %2") : QStringLiteral("Usage: anketa-db %1 %2"))
                           .arg(QLatin1String(command.name), QString::fromUtf8(command.usage))
                    << Qt::endl;
            return code;
        }
    }
    // Not flushed here: printUsage() writes to the same stream and flushes it at the end, so this
    // message comes out ahead of the help.
    err << (russian ? QStringLiteral("Неизвестная команда «%1».\n\n") : QStringLiteral("Unknown command \"%1\".\n\n")).arg(arguments[0]);
    printUsage(err);
    // The same code as for a call without arguments, so a script can tell a mistyped command from
    // one that ran and failed with 1.
    return 2;
}
