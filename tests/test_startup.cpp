// How the program starts from a terminal, a file manager or a menu: the register it is given, what it
// says when it cannot start, and what it leaves out of standard error.
#include "tests/BuildFolders.h"
#include "tests/ProgramFixture.h"
#include "tests/TestDatabase.h"
#include "tests/TestMain.h"
#include "tests/ModalDialogs.h"
#include "tests/ToolProcess.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The environment without any display or platform choice, as over ssh.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

QProcessEnvironment withoutRuntimeFolder()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    // A file argument opens that register wherever the program starts; it wins over --documents,
    // which the menu entry always gives, and cannot be combined with a server.
    void aFileArgumentOpensThatRegister_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("absolute") << QStringLiteral("absolute") << 0;
        QTest::newRow("relative") << QStringLiteral("relative") << 0;
        QTest::newRow("with --documents") << QStringLiteral("documents") << 0;
        QTest::newRow("with --database") << QStringLiteral("database") << 2;
        QTest::newRow("two files") << QStringLiteral("two") << 2;
    }
    void aFileArgumentOpensThatRegister()
    {
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        TestDatabase db;
        const QString other = db.folder() + QStringLiteral("/Группа 11.sqlite");
        QVERIFY(QFile::rename(db.path(), other));
        QTemporaryDir elsewhere;
        QTemporaryDir home;
        QStringList arguments{other};
        QString folder = elsewhere.path();
        if (how == QLatin1String("relative")) {
            folder = db.folder();
            arguments = {QStringLiteral("Группа 11.sqlite")};
        } else if (how == QLatin1String("documents")) {
            arguments.prepend(QStringLiteral("--documents"));
        } else if (how == QLatin1String("database")) {
            arguments << QStringLiteral("--database") << QStringLiteral("postgresql:///anketa");
        } else if (how == QLatin1String("two")) {
            arguments << other;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        const StartupRun start = runStartupChild(folder, arguments, env);
        QCOMPARE(start.exitCode, exitCode);
        QVERIFY2(start.boxes.isEmpty(), qPrintable(start.boxes.join(u'\n')));
        // The register given was opened: no register was made anywhere else.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("Documents"))));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    // Started as designed, on the working folder's register, the main window's caption is exactly
    // its own; on any other register (a file given, the menu entry's, a server) the title names it.
    void theTitleNamesARegisterOtherThanTheWorkingFoldersOwn_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("title");
        QTest::newRow("the working folder's") << QStringList() << QStringLiteral("Сведения о студентах");
        QTest::newRow("a file given") << QStringList{QStringLiteral("Группа ПИ.mdb")} << QStringLiteral("Сведения о студентах — Группа ПИ.mdb");
        QTest::newRow("the menu entry's") << QStringList{QStringLiteral("--documents")}
                                          << QStringLiteral("Сведения о студентах — БД Анкета.mdb");
    }
    void theTitleNamesARegisterOtherThanTheWorkingFoldersOwn()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, title);
        TestDatabase db;
        QVERIFY(QFile::copy(db.path(), db.folder() + QStringLiteral("/Группа ПИ.mdb")));
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        const StartupRun start = runStartupChild(db.folder(), arguments, env);
        QCOMPARE(start.exitCode, 0);
        QVERIFY2(start.err.contains(QStringLiteral("main window: %1\n").arg(title)), qPrintable(start.err));
    }

    // «Сервис» → «Открыть другой реестр…» asks for an existing file, from the open register's folder;
    // cancelled, it does nothing.
    void anotherRegisterIsChosenInAnOpenDialog()
    {
        ProgramFixture f;
        QMenu *service = Form1->menuBar()->actions().value(2)->menu();
        QVERIFY(service);
        QAction *open = ProgramFixture::child<QAction>(Form1, QStringLiteral("openRegisterAction"));
        QCOMPARE(open->text(), QStringLiteral("Открыть &другой реестр…"));
        QVERIFY(service->actions().contains(open));
        bool asked = false;
        auto dialog = onModal<QFileDialog>([&](QFileDialog *d) {
            asked = true;
            QCOMPARE(d->acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(d->fileMode(), QFileDialog::ExistingFile);
            QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(f.db.folder()).canonicalPath());
            d->reject();
        });
        open->trigger();
        QVERIFY(asked);
        QVERIFY(f.boxes.seen().isEmpty());
    }

    // A given file that is not a register is refused as the working folder's would be.
    void aFileArgumentThatIsNoRegisterIsRefused()
    {
        QTemporaryDir folder;
        const QString notes = folder.filePath(QStringLiteral("заметки.txt"));
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        file.close();
        const StartupRun start = runStartupChild(folder.path(), {notes});
        QCOMPARE(start.exitCode, 1);
        verifyOneCriticalBox(start.boxes, QStringLiteral("Application Error"),
                             QStringLiteral("Файл «%1» не является базой данных этой программы").arg(notes));
    }

    // Without a register in the folder, the box and standard error both say the three ways on.
    void noRegisterHereSaysWhatToDo()
    {
        QTemporaryDir empty;
        const StartupRun start = runStartupChild(empty.path());
        QCOMPARE(start.exitCode, 1);
        verifyOneCriticalBox(start.boxes, QStringLiteral("Application Error"),
                             QStringLiteral("Exception EDatabaseError in module startup_child at "));
        const QString shown = start.boxes.value(0).section(u'\t', 2);
        for (const QString &advice : {QStringLiteral("anketa --documents"), QStringLiteral("anketa-db create"),
                                      QStringLiteral("anketa ФАЙЛ")}) {
            QVERIFY2(shown.contains(advice), qPrintable(shown));
            QVERIFY2(start.err.contains(advice), qPrintable(start.err));
        }
        QVERIFY2(start.err.contains(QStringLiteral("Файл базы данных «БД Анкета.mdb» не найден")), qPrintable(start.err));
    }

    // A database without the student table is said to be no register of this program, in Russian.
    void aFileWithoutTheStudentTableIsNoRegister()
    {
        TestDatabase db;
        db.exec(QStringLiteral("DROP TABLE \"ИформацияОСтуденте\""));
        const StartupRun start = runStartupChild(db.folder());
        QCOMPARE(start.exitCode, 0);
        verifyOneCriticalBox(start.boxes, QStringLiteral("startup_child"),
                             QStringLiteral("Файл «БД Анкета.mdb» не является реестром анкет этой программы: "
                                            "в нём нет таблицы «ИформацияОСтуденте»."));
    }

    // Fields the table lacks are named once, by caption and by name; a whole table says nothing.
    void missingFieldsAreNamedOnce()
    {
        TestDatabase db;
        db.dropColumn(QStringLiteral("ФамилияМатери"));
        db.dropColumn(QStringLiteral("Оплачено"));
        const StartupRun start = runStartupChild(db.folder());
        QCOMPARE(start.exitCode, 0);
        verifyOneCriticalBox(start.boxes, QStringLiteral("startup_child"),
                             QStringLiteral("В таблице «ИформацияОСтуденте» реестра «БД Анкета.mdb» нет полей: "
                                            "«Сведения о матери: Фамилия» (ФамилияМатери), «Оплачено» (Оплачено)"));
    }

    // Whoever may write in the register's folder may replace or remove the register itself, whatever
    // the file's own permissions: said once at the start, in a box and on standard error. A sticky
    // folder keeps each account to its own files.
    void aRegisterInAFolderOthersMayWriteIsToldOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("told");
        QTest::newRow("everyone's, 0777") << 0777 << true;
        QTest::newRow("the group's shared folder, 2775") << 02775 << true;
        QTest::newRow("sticky, 1777") << 01777 << false;
        QTest::newRow("readable by all, 0755") << 0755 << false;
        QTest::newRow("the owner's alone, 0700") << 0700 << false;
    }
    void aRegisterInAFolderOthersMayWriteIsToldOnce()
    {
        QFETCH(int, mode);
        QFETCH(bool, told);
        TestDatabase db;
        QVERIFY(::chmod(QFile::encodeName(db.folder()).constData(), mode_t(mode)) == 0);
        const StartupRun start = runStartupChild(db.folder());
        QCOMPARE(start.exitCode, 0);
        const QString warning = QStringLiteral("Папка «%1» с файлом базы данных «БД Анкета.mdb» открыта для записи другим "
                                               "пользователям (права %2)").arg(db.folder(), QString::number(mode, 8));
        if (told) {
            QCOMPARE(start.err.count(warning), 1);
            QVERIFY2(start.boxes.value(0).contains(QStringLiteral("подменить или удалить сам файл базы данных"))
                         && start.boxes.value(0).contains(QStringLiteral("anketa --database")),
                     qPrintable(start.boxes.join(u'\n')));
            verifyOneCriticalBox(start.boxes, QStringLiteral("startup_child"), warning);
        } else {
            QVERIFY2(start.boxes.isEmpty(), qPrintable(start.boxes.join(u'\n')));
            QVERIFY2(!start.err.contains(QStringLiteral("открыта для записи")), qPrintable(start.err));
        }
    }

    // Over ssh, or with a display that cannot be reached: one Russian line and exit code 1, not an abort.
    void withoutADisplayItSaysSoInOneLine_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("none") << QString();
        QTest::newRow("unreachable") << QStringLiteral(":97");
    }
    void withoutADisplayItSaysSoInOneLine()
    {
        QFETCH(QString, display);
        QProcessEnvironment env = withoutDisplay();
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        TestDatabase db;
        const ToolRun run = runProgram(builtProgram(QStringLiteral("anketa")), db.folder(), {}, env);
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QStringLiteral("графического сеанса")), qPrintable(run.err));
    }

    // Qt asks for the runtime folder while it starts; its notice that the variable is unset stays
    // quiet in both programs, while Qt's other warnings still reach standard error.
    void noNoticeOfAnUnsetRuntimeFolder_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("warning");
        QTest::newRow("anketa") << QStringLiteral("anketa") << QStringList{QStringLiteral("--version")} << QString();
        QTest::newRow("anketa-db") << QStringLiteral("anketa-db") << QStringList{QStringLiteral("create")} << QString();
        QTest::newRow("another warning")
            << QStringLiteral("anketa") << QStringList{QStringLiteral("-style"), QStringLiteral("nosuchstyle"),
                                                       QStringLiteral("--version")}
            << QStringLiteral("invalid style override 'nosuchstyle'");
    }
    void noNoticeOfAnUnsetRuntimeFolder()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, warning);
        QTemporaryDir folder;
        const ToolRun run = runProgram(builtProgram(program), folder.path(), arguments, withoutRuntimeFolder());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!run.err.contains(QStringLiteral("XDG_RUNTIME_DIR")), qPrintable(run.err));
        if (warning.isEmpty())
            QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        else
            QVERIFY2(run.err.contains(warning), qPrintable(run.err));
    }
};

TEST_MAIN(StartupTest)
#include "test_startup.moc"
