#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdlib>

namespace CommandLine {

namespace {

const QString documentsOption = QStringLiteral("documents");
const QString databaseOption = QStringLiteral("database");

// The name, the version and every option, declared once for both readings of the arguments.
void describe(QCommandLineParser &parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("anketa"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ANKETA_VERSION));
    // Single-dash words are whole options, as Qt's own are (-platform, -reverse).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "The student register. Without options it opens \"БД Анкета.mdb\" in the working folder."));
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Open this register file instead; it wins over --documents, "
                                                "which the menu entry always gives."),
                                 QStringLiteral("[FILE]"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({documentsOption,
                      QStringLiteral("Open the register in the documents folder (Анкета/БД Анкета.mdb), "
                                     "making an empty one there when there is none.")});
    parser.addOption({databaseOption,
                      QStringLiteral("Open the register on a PostgreSQL server; URI is a libpq connection URI such as "
                                     "postgresql://clerk@server/anketa (a password belongs in ~/.pgpass, never in the URI)."),
                      QStringLiteral("URI")});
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

Options parse(const QCoreApplication &app)
{
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(app.arguments()))
        badUsage(parser, parser.errorText());
    // Parsed without error, so this only answers --help, --help-all (with Qt's options) and --version.
    parser.process(app);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        badUsage(parser, QStringLiteral("Unexpected argument \"%1\": give one register file.").arg(files[1]));
    Options options;
    options.documentsRegister = parser.isSet(documentsOption);
    options.database = parser.value(databaseOption);
    options.file = files.value(0);
    if (parser.isSet(databaseOption) && (options.documentsRegister || !options.file.isEmpty()))
        badUsage(parser, QStringLiteral("--database and %1 name two different registers; give one of them.")
                             .arg(options.file.isEmpty() ? QStringLiteral("--documents") : options.file));
    return options;
}

}  // namespace CommandLine
