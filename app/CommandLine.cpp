#include "app/CommandLine.h"

#include "app/QtTranslation.h"
#include "records/ProcessMessages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdlib>

namespace CommandLine {

namespace {

const QString documentsOption = QStringLiteral("documents");
const QString databaseOption = QStringLiteral("database");

// The help's own texts, in English or, for a Russian locale, in Russian.
struct HelpTexts {
    const char *description;
    const char *file;
    const char *documents;
    const char *database;
};

constexpr HelpTexts englishHelp{
    "The student register. Without options it opens \"БД Анкета.mdb\" in the working folder.",
    "Open this register file instead; it wins over --documents, which the menu entry always gives.",
    "Open the register in the documents folder (Анкета/БД Анкета.mdb), making an empty one there when there is none.",
    "Open the register on a PostgreSQL server; URI is a libpq connection URI such as "
    "postgresql://clerk@server/anketa, or libpq's keyword form in quotes, \"host=server dbname=anketa\" "
    "(a password belongs in ~/.pgpass, never in the URI).",
};

constexpr HelpTexts russianHelp{
    "Реестр анкет студентов. Без параметров открывает «БД Анкета.mdb» в рабочей папке.",
    "Открыть этот файл реестра; он важнее --documents, который всегда даёт пункт меню.",
    "Открыть реестр в папке документов (Анкета/БД Анкета.mdb); если его там нет, создать пустой.",
    "Открыть реестр на сервере PostgreSQL; URI — адрес подключения libpq, например "
    "postgresql://clerk@server/anketa, или строка параметров libpq в кавычках, \"host=server dbname=anketa\" "
    "(пароль хранится в ~/.pgpass, а не в адресе).",
};

// The name, the version and every option, declared once for both readings of the arguments.
void describe(QCommandLineParser &parser, const HelpTexts &texts = englishHelp)
{
    QCoreApplication::setApplicationName(QStringLiteral("anketa"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ANKETA_VERSION));
    // Single-dash words are whole options, as Qt's own are (-platform, -reverse).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QString::fromUtf8(texts.description));
    parser.addPositionalArgument(QStringLiteral("FILE"), QString::fromUtf8(texts.file), QStringLiteral("[FILE]"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({documentsOption, QString::fromUtf8(texts.documents)});
    parser.addOption({databaseOption, QString::fromUtf8(texts.database), QStringLiteral("URI")});
}

// Exit code 2, as the database tool's for bad usage.
[[noreturn]] void badUsage(const QCommandLineParser &parser, const QString &message)
{
    QTextStream(stderr) << message << "\n\n" << parser.helpText();
    std::exit(2);
}

}  // namespace

bool asksOnlyForText(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    // Qt's own options are unknown here; parse() still records the options it knows.
    parser.parse(arguments);
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))
        || parser.isSet(QStringLiteral("version"));
}

Options parse(QCoreApplication &app)
{
    const bool russian = ProcessMessages::userLocaleIsRussian();
    // Qt's part of the help (its headings and its own options) in Russian too.
    if (russian)
        QtTranslation::installRussian(app);
    QCommandLineParser parser;
    describe(parser, russian ? russianHelp : englishHelp);
    if (!parser.parse(app.arguments()))
        badUsage(parser, parser.errorText());
    // Parsed without error, so this only answers --help, --help-all (with Qt's options) and --version.
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        badUsage(parser, (russian ? QStringLiteral("Лишний аргумент «%1»: укажите один файл реестра.")
                                  : QStringLiteral("Unexpected argument \"%1\": give one register file."))
                             .arg(files[1]));
    Options options;
    options.documentsRegister = parser.isSet(documentsOption);
    options.database = parser.value(databaseOption);
    options.file = files.value(0);
    if (parser.isSet(databaseOption) && (options.documentsRegister || !options.file.isEmpty()))
        badUsage(parser, (russian ? QStringLiteral("--database и %1 называют два разных реестра; укажите один из них.")
                                  : QStringLiteral("--database and %1 name two different registers; give one of them."))
                             .arg(options.file.isEmpty() ? QStringLiteral("--documents") : options.file));
    return options;
}

}  // namespace CommandLine
