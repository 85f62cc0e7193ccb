// The register of the menu entry: `--documents` finds it in the XDG documents folder and makes an
// empty one there on the first start; without the option the working folder's rule stays.
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "tests/ProgramFixture.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

// The statement that made the student table, and the number of rows in it.
QPair<QString, int> tableOf(const QString &path)
{
    const QString name = QUuid::createUuid().toString();
    QPair<QString, int> result{QString(), -1};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"));
            query.addBindValue(StudentRecord::tableName);
            if (query.exec() && query.next())
                result.first = query.value(0).toString();
            if (query.exec(QStringLiteral("SELECT count(*) FROM %1").arg(Schema::quoted(StudentRecord::tableName)))
                && query.next())
                result.second = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// A fresh account: its own HOME and configuration, started in a folder of its own.
struct FreshHome {
    QTemporaryDir home;
    QString workingFolder = home.filePath(QStringLiteral("work"));

    FreshHome() { QDir().mkpath(workingFolder); }

    QString documentsRegister(const QString &documents) const
    {
        return home.filePath(documents + QStringLiteral("/Анкета/БД Анкета.mdb"));
    }

    // Runs the program's start-up; returns its exit code and the boxes it showed.
    QPair<int, QStringList> start(const QStringList &arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        const StartupRun run = runStartupChild(workingFolder, arguments, env);
        return {run.exitCode, run.boxes};
    }
};

}  // namespace

class DocumentsRegisterTest : public QObject {
    Q_OBJECT

private slots:
    // The folder is the one the user's XDG settings name, or ~/Documents without them.
    void firstStartMakesAnEmptyRegister_data()
    {
        QTest::addColumn<QString>("userDirs");
        QTest::addColumn<QString>("documents");
        QTest::newRow("no user dirs") << QString() << QStringLiteral("Documents");
        QTest::newRow("Russian desktop") << QStringLiteral("XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n")
                                         << QStringLiteral("Документы");
    }
    void firstStartMakesAnEmptyRegister()
    {
        QFETCH(QString, userDirs);
        QFETCH(QString, documents);
        FreshHome account;
        if (!userDirs.isEmpty()) {
            QDir().mkpath(account.home.filePath(QStringLiteral(".config")));
            QFile dirs(account.home.filePath(QStringLiteral(".config/user-dirs.dirs")));
            QVERIFY(dirs.open(QIODevice::WriteOnly));
            dirs.write(userDirs.toUtf8());
        }
        const auto [code, boxes] = account.start({QStringLiteral("--documents")});
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
        QCOMPARE(code, 0);
        const QString path = account.documentsRegister(documents);
        TestDatabase made;  // as `anketa-db create` makes one
        QCOMPARE(tableOf(path), tableOf(made.path()));
        QCOMPARE(tableOf(path).second, 0);
        QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(!QFileInfo::exists(QDir(account.workingFolder).filePath(QStringLiteral("БД Анкета.mdb"))));
    }

    void laterStartsOpenTheRegisterThere()
    {
        FreshHome account;
        TestDatabase kept;
        kept.insert({{QStringLiteral("ФамилияСТ"), QStringLiteral("Иванов")}});
        const QString path = account.documentsRegister(QStringLiteral("Documents"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(QFile::copy(kept.path(), path));
        const auto [code, boxes] = account.start({QStringLiteral("--documents")});
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
        QCOMPARE(code, 0);
        QCOMPARE(tableOf(path).second, 1);
    }

    // The documents folder renamed at login (a Russian desktop makes it ~/Документы): the register
    // where earlier starts kept it opens, and the user is told where it is; no empty one is made.
    void aRenamedDocumentsFolderStillOpensTheRegister()
    {
        FreshHome account;
        TestDatabase kept;
        kept.insert({{QStringLiteral("ФамилияСТ"), QStringLiteral("Иванов")}});
        const QString earlier = account.documentsRegister(QStringLiteral("Documents"));
        QVERIFY(QDir().mkpath(QFileInfo(earlier).absolutePath()));
        QVERIFY(QFile::copy(kept.path(), earlier));
        QDir().mkpath(account.home.filePath(QStringLiteral(".config")));
        QFile dirs(account.home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n");
        dirs.close();
        const auto [code, boxes] = account.start({QStringLiteral("--documents")});
        QCOMPARE(code, 0);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(QStringLiteral("Реестр открыт там, где он был: в папке «%1»").arg(QFileInfo(earlier).absolutePath())),
                 qPrintable(boxes[0]));
        QVERIFY(!QFileInfo::exists(account.documentsRegister(QStringLiteral("Документы"))));
        QCOMPARE(tableOf(earlier).second, 1);
    }

    // A file where the folder should be: the start-up box says which folder, and nothing opens.
    void aFolderThatCannotBeMadeIsAStartupFailure()
    {
        FreshHome account;
        const QString folder = account.home.filePath(QStringLiteral("Documents/Анкета"));
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto [code, boxes] = account.start({QStringLiteral("--documents")});
        QCOMPARE(code, 1);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith(QStringLiteral("Application Error\t")), qPrintable(boxes[0]));
        QVERIFY2(boxes[0].endsWith(QStringLiteral("Не удаётся создать папку «%1» для базы данных.").arg(folder)),
                 qPrintable(boxes[0]));
    }

    void withoutTheOptionTheWorkingFoldersRegisterOpens()
    {
        FreshHome account;
        TestDatabase here;
        QVERIFY(QFile::copy(here.path(), QDir(account.workingFolder).filePath(QStringLiteral("БД Анкета.mdb"))));
        const auto [code, boxes] = account.start({});
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(u'\n')));
        QCOMPARE(code, 0);
        QVERIFY(!QFileInfo::exists(account.home.filePath(QStringLiteral("Documents"))));
    }
};

TEST_GUILESS_MAIN(DocumentsRegisterTest)
#include "test_documents_register.moc"
