// A real print: the questionnaire through the print dialog to a CUPS server of the test's own
// with PDF printers, read back from the PDF it writes.
#include "report/PageSettingsDialog.h"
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
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString defaultQueue = QStringLiteral("AnketaPDF");
const QString secondQueue = QStringLiteral("SecondPDF");
// US Letter unless told otherwise, with an edge wider than the form's margins that it cannot print on.
const QString letterQueue = QStringLiteral("LetterPDF");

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

// The job of `queue` the server completed last, by its number.
int lastCompletedJob(const QString &queue)
{
    int last = 0;
    for (const QString &line : jobs("completed"))
        if (line.startsWith(queue + u'-'))
            last = std::max(last, line.mid(queue.size() + 1).section(u' ', 0, 0).toInt());
    return last;
}

// The paper job `id` asked for, as the print server holds it.
QString jobMedia(const QString &serverSocket, const QString &queue, int id)
{
    const QString uri = QStringLiteral("ipp://%1/printers/%2")
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(serverSocket)), queue);
    const ToolRun run = runProgram(QStringLiteral("ipptool"), QString(),
                                   {QStringLiteral("-tv"), QStringLiteral("-d"), QStringLiteral("job=%1").arg(id), uri,
                                    sourceFolder() + QStringLiteral("/tests/cups/job-attributes.test")});
    if (run.exitCode != 0)
        qFatal("ipptool failed: %s%s", qPrintable(run.out), qPrintable(run.err));
    return QRegularExpression(QStringLiteral("\\bmedia \\(keyword\\) = (\\S+)")).match(run.out).captured(1);
}

// The size of the first sheet of a PDF in points, as pdfinfo gives it.
QSizeF sheetPoints(const QString &pdf)
{
    const ToolRun run = runProgram(QStringLiteral("pdfinfo"), QString(), {pdf});
    const auto size = QRegularExpression(QStringLiteral("Page size: +([0-9.]+) x ([0-9.]+) pts")).match(run.out);
    return size.hasMatch() ? QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble()) : QSizeF();
}

// Whether `word` runs up or down the sheet rather than across it: a landscape page on portrait paper.
bool runsAlongTheLongSide(const QString &pdf, const QString &word)
{
    const auto box = QRegularExpression(
                         QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">%1<")
                             .arg(word))
                         .match(pdfText(pdf, {QStringLiteral("-bbox")}));
    if (!box.hasMatch())
        qFatal("no %s in %s", qPrintable(word), qPrintable(pdf));
    return box.captured(4).toDouble() - box.captured(2).toDouble() > box.captured(3).toDouble() - box.captured(1).toDouble();
}

// Opens the preview of the current record, runs `prepare` on it and presses its print button;
// `answer` handles the print dialog.
void printFromThePreview(const std::function<void(QPrintDialog *)> &answer,
                         const std::function<void(PreviewWindow *)> &prepare = [](PreviewWindow *) {})
{
    const auto dialog = onModal<QPrintDialog>(answer);
    const auto preview = onModal<PreviewWindow>([&](PreviewWindow *window) {
        const auto closer = qScopeGuard([window] { window->close(); });
        QTRY_VERIFY(window->isFilled());
        prepare(window);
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
        start.start(script(), {QStringLiteral("start"), m_server.path(), defaultQueue, secondQueue,
                               letterQueue + QStringLiteral(":letter")});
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

    // A queue of other paper is sent the form's paper and orientation: the job asks for them, and
    // the sheet the queue writes is that paper (a landscape page turned on it, as a printer feeds it).
    void printsOnTheFormsPaperWhateverTheQueuesOwn_data()
    {
        QTest::addColumn<int>("paper");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("media");
        QTest::addColumn<QSizeF>("sheet");
        QTest::newRow("as designed") << int(QPageSize::A4) << false << "A4" << QSizeF(595, 842);
        QTest::newRow("A5") << int(QPageSize::A5) << false << "A5" << QSizeF(421, 595);
        QTest::newRow("landscape") << int(QPageSize::A4) << true << "A4" << QSizeF(595, 842);
    }

    void printsOnTheFormsPaperWhateverTheQueuesOwn()
    {
        QFETCH(int, paper);
        QFETCH(bool, landscape);
        QFETCH(QString, media);
        QFETCH(QSizeF, sheet);
        ProgramFixture f({{{QStringLiteral("ФамилияСТ"), QStringLiteral("Кузнецова")}}});
        const int lastJob = lastCompletedJob(letterQueue);

        const auto settings = onModal<PageSettingsDialog>([&](PageSettingsDialog *dialog) {
            auto *sizes = dialog->findChild<QComboBox *>(QStringLiteral("PaperSize"));
            sizes->setCurrentIndex(sizes->findData(paper));
            sizes->activated(sizes->currentIndex());
            dialog->findChild<QRadioButton *>(landscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait"))->click();
            dialog->accept();
        });
        printFromThePreview(
            [](QPrintDialog *dialog) {
                auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
                QVERIFY(printers);
                printers->setCurrentIndex(printers->findText(letterQueue));
                dialog->accept();
            },
            [](PreviewWindow *window) { window->findChild<QAction *>(QStringLiteral("PageSettings"))->trigger(); });

        QTRY_VERIFY_WITH_TIMEOUT(lastCompletedJob(letterQueue) > lastJob, 60000);
        const int job = lastCompletedJob(letterQueue);
        QCOMPARE(jobMedia(m_server.path() + QStringLiteral("/cups.sock"), letterQueue, job), media);
        const QStringList written = QDir(m_server.path() + QStringLiteral("/pdf"))
                                        .entryList({QStringLiteral("*job_%1.pdf").arg(job)}, QDir::Files);
        QCOMPARE(written.size(), 1);
        const QString pdf = m_server.path() + QStringLiteral("/pdf/") + written.constFirst();
        QCOMPARE(sheetPoints(pdf).toSize(), sheet.toSize());
        QCOMPARE(runsAlongTheLongSide(pdf, QStringLiteral("Кузнецова")), landscape);
        QVERIFY(f.boxes.seen().isEmpty());
    }

private:
    QTemporaryDir m_server;
    bool m_started = false;
};

TEST_MAIN(CupsPrintTest)
#include "test_cups_print.moc"
