// A test program whose cases end as the environment variable TESTPROGRAM_CASES lists them, one word
// per case: pass, fail, skip (a case that does not apply) or missing (a fixture that is not there).
#include "tests/TestMain.h"

#include <QApplication>
#include <QtTest>

class TestProgramChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsAsAsked_data()
    {
        QTest::addColumn<QString>("end");
        const QStringList ends = qEnvironmentVariable("TESTPROGRAM_CASES").split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < ends.size(); ++i)
            QTest::addRow("case %d", int(i)) << ends[i];
    }

    void endsAsAsked()
    {
        QFETCH(QString, end);
        if (end == u"fail")
            QFAIL("asked to fail");
        if (end == u"skip")
            QSKIP("asked to skip");
        if (end == u"missing")
            SKIP_WITHOUT_FIXTURE("asked for a fixture that is not there");
        QCOMPARE(end, QStringLiteral("pass"));
    }
};

TEST_MAIN(TestProgramChild)
#include "testprogram_child.moc"
