// A real print: the questionnaire through the print dialog to a CUPS server of the test's own
// with PDF printers, read back from the PDF it writes.
#include "report/PreviewWindow.h"
#include "tests/BuildFolders.h"
#include "tests/ModalDialogs.h"
#include "tests/ProgramFixture.h"
#include "tests/TestMain.h"
#include "tests/ToolProcess.h"
#include "ui/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

namespace {

const QString defaultQueue = QStringLiteral("AnketaPDF");
const QString secondQueue = QStringLiteral("SecondPDF");

QString script()
{
    return sourceFolder() + QStringLiteral("/tests/cups/cups-pdf-printer.sh");
}

QStringList printedPdfs(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time);
}

// The jobs the server holds in the given state ("completed", "all"), one line each.
QStringList jobs(const char *which)
{
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-W"), QString::fromLatin1(which), QStringLiteral("-o")});
    if (!lpstat.waitForFinished(10000))
        qFatal("lpstat did not answer");
    return QString::fromUtf8(lpstat.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Opens the preview of the current record and presses its print button; `answer` handles the
// print dialog.
void printFromThePreview(const std::function<void(QPrintDialog *)> &answer)
{
    const auto dialog = onModal<QPrintDialog>(answer);
    const auto preview = onModal<PreviewWindow>([](PreviewWindow *window) {
        const auto closer = qScopeGuard([window] { window->close(); });
        QTRY_VERIFY(window->isFilled());
        window->findChild<QAction *>(QStringLiteral("Print"))->trigger();
    });
    QTest::mouseClick(ProgramFixture::child<QPushButton>(Form1, QStringLiteral("Button4")), Qt::LeftButton);
}

}  // namespace

class CupsPrintTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.isValid());
        QProcess start;
        start.start(script(), {QStringLiteral("start"), m_server.path(), defaultQueue, secondQueue});
        QVERIFY(start.waitForFinished(240000));
        const QString said = QString::fromUtf8(start.readAllStandardOutput()).trimmed();
        if (start.exitCode() == 77)
            SKIP_WITHOUT_FIXTURE(qPrintable(QStringLiteral("no CUPS print server here: ") + said));
        QVERIFY2(start.exitCode() == 0, qPrintable(said + QString::fromUtf8(start.readAllStandardError())));
        m_started = true;
        // Before anything asks for printers: the program sees only this server's.
        qputenv("CUPS_SERVER", QFile::encodeName(m_server.path() + QStringLiteral("/cups.sock")));
    }

    void cleanupTestCase()
    {
        if (!m_started)
            return;
        QProcess stop;
        stop.start(script(), {QStringLiteral("stop"), m_server.path()});
        QVERIFY(stop.waitForFinished(30000));
    }

    void printsThroughThePrintDialogAndKeepsThePrinter()
    {
        ProgramFixture f({{{QStringLiteral("ФамилияСТ"), QStringLiteral("Кузнецова")},
                           {QStringLiteral("ИмяСТ"), QStringLiteral("Дарья")}}});
        const QString pdfs = m_server.path() + QStringLiteral("/pdf");

        // The first print offers the system's default printer; the user picks the other one.
        QString offered;
        printFromThePreview([&](QPrintDialog *dialog) {
            offered = dialog->printer()->printerName();
            auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
            QVERIFY(printers);
            printers->setCurrentIndex(printers->findText(secondQueue));
            dialog->accept();
        });
        QCOMPARE(offered, defaultQueue);
        QTRY_COMPARE_WITH_TIMEOUT(jobs("completed").size(), 1, 60000);
        QVERIFY2(jobs("completed").constFirst().startsWith(secondQueue + u'-'), qPrintable(jobs("completed").join(u'\n')));
        QCOMPARE(printedPdfs(pdfs).size(), 1);
        const QString text = pdfText(pdfs + u'/' + printedPdfs(pdfs).constFirst());
        // Words only: the server's PDF printer re-renders the page, and the text it writes back maps
        // some punctuation and digits to no character.
        for (const char *expected : {"Анкета студента", "Кузнецова", "Дарья", "Информация о матери"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(text));
        QCOMPARE(text.count(u'\f'), 1);

        // The next print of the run offers the printer chosen; cancelling prints nothing.
        printFromThePreview([&](QPrintDialog *dialog) {
            offered = dialog->printer()->printerName();
            dialog->reject();
        });
        QCOMPARE(offered, secondQueue);
        QCOMPARE(jobs("all").size(), 1);
        QVERIFY(f.boxes.seen().isEmpty());
    }

    void aQueueThatRejectsJobsIsNotValid()
    {
        ProgramFixture f({{{QStringLiteral("ФамилияСТ"), QStringLiteral("Кузнецова")}}});
        const int jobsBefore = int(jobs("all").size());
        QVERIFY(QProcess::execute(QStringLiteral("cupsreject"), {secondQueue}) == 0);
        const auto accept = qScopeGuard([] { QProcess::execute(QStringLiteral("cupsaccept"), {secondQueue}); });
        printFromThePreview([&](QPrintDialog *dialog) {
            auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
            QVERIFY(printers);
            printers->setCurrentIndex(printers->findText(secondQueue));
            dialog->accept();
        });
        const auto boxes = f.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].text, QStringLiteral("Printer selected is not valid"));
        QTest::qWait(500);
        QCOMPARE(int(jobs("all").size()), jobsBefore);
    }

private:
    QTemporaryDir m_server;
    bool m_started = false;
};

TEST_MAIN(CupsPrintTest)
#include "test_cups_print.moc"
