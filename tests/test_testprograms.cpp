// The test programs on their own, outside ctest: they run from any folder without ctest's
// environment, and their exit code tells ctest whether they passed, failed or could not run.
#include "tests/JetFixtures.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A test program of the build, run in an empty folder of its own with none of ctest's settings
// and no display.
ToolRun runAlone(const QString &program, const QProcessEnvironment &extra = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "QTEST_FUNCTION_TIMEOUT", "DISPLAY", "WAYLAND_DISPLAY",
                             "ANKETA_SOURCE_DIR", "ANKETA_BINARY_DIR"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(extra);
    QTemporaryDir folder;
    return runProgram(QCoreApplication::applicationDirPath() + u'/' + program, folder.path(), {}, environment);
}

}  // namespace

class TestProgramsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void exitCodeSaysWhatRan_data()
    {
        QTest::addColumn<QString>("cases");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("all pass") << "pass pass" << 0;
        QTest::newRow("a case that does not apply") << "pass skip" << 0;
        QTest::newRow("a fixture missing") << "pass missing pass" << 77;
        QTest::newRow("nothing but missing fixtures") << "missing missing" << 77;
        QTest::newRow("a failure beside a missing fixture") << "missing fail pass" << 1;
        QTest::newRow("77 failures") << QStringList(77, QStringLiteral("fail")).join(u' ') << 78;
    }

    void exitCodeSaysWhatRan()
    {
        QFETCH(QString, cases);
        QFETCH(int, exitCode);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("TESTPROGRAM_CASES"), cases);
        const ToolRun run = runAlone(QStringLiteral("testprogram_child"), extra);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.out + run.err));
    }

    // One that runs anketa-db and reads the Jet test files.
    void runsFromAnyFolder()
    {
        const ToolRun run = runAlone(QStringLiteral("test_toolmessages"));
        QVERIFY2(run.exitCode == (jetFixturesPresent() ? 0 : 77), qPrintable(run.out + run.err));
    }
};

TEST_GUILESS_MAIN(TestProgramsTest)
#include "test_testprograms.moc"
