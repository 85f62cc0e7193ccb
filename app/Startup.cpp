#include "app/Startup.h"

#include "app/DocumentsRegister.h"
#include "app/QtTranslation.h"
#include "records/copies/DailySafetyCopy.h"
#include "records/engines/RegisterLocation.h"
#include "records/engines/ServerAddress.h"
#include "records/UserFacingError.h"
#include "records/Unit3.h"
#include "report/Fonts.h"
#include "ui/DataBindings.h"
#include "ui/GroupBoxNames.h"
#include "ui/Messages.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit4.h"
#include "ui/WaitCursor.h"
#include "ui/WorkProgressDialog.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTextStream>

#include <typeinfo>

namespace {

const QString storeSourceName = QStringLiteral("DataModule3.DSInfST");
std::unique_ptr<DailySafetyCopy> dailySafetyCopy;

// Off unless asked for (QT_LOGGING_RULES="anketa.startup.info=true"): says when start-up is done.
Q_LOGGING_CATEGORY(startupLog, "anketa.startup", QtWarningMsg)

// The ways on when the register file the program looks for is not there.
const QString noRegisterAdvice = QStringLiteral(
    "Запустите программу из меню или командой anketa --documents: она откроет реестр в папке документов "
    "и при первом запуске создаст его. Чтобы создать пустой реестр здесь, выполните anketa-db create; "
    "чтобы открыть другой файл реестра, укажите его: anketa ФАЙЛ");

// Tells the start-up's log once, at the list's first paint.
class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            qCInfo(startupLog) << "list painted";
            deleteLater();
        }
        return false;
    }
};

bool wholeListLogged = false;  // since the store was made

void logWholeListOnce()
{
    if (DataModule3->TInfSt.isActive() && DataModule3->TInfSt.isWhole() && !std::exchange(wholeListLogged, true))
        qCInfo(startupLog) << "whole list read";
}

bool registerFileIsMissing()
{
    const QString &target = RegisterLocation::target();
    return !ServerAddress::isServerAddress(target) && !QFileInfo::exists(target);
}

// The failure box; a register file that is not there also says what to do, there and on standard
// error, since a terminal is where the user started the program in the wrong folder.
void reportStartupFailure(const QString &kind, const QString &message, bool registerMissing = false)
{
    if (!registerMissing) {
        showStartupFailure(kind, message);
        return;
    }
    const QString advised = withStartupFullStop(message) + u'\n' + noRegisterAdvice;
    QTextStream(stderr) << withStartupFullStop(advised) << '\n';
    showStartupFailure(kind, advised);
}

}  // namespace

namespace Startup {

void destroyInstances()
{
    // The copy's connection goes before the store's, whose end drops this process's locks on the file.
    dailySafetyCopy.reset();
    delete Form4;
    Form4 = nullptr;
    DataBindings::unregisterSource(storeSourceName);
    // The print query ran on the store's connection, which goes with the store.
    if (Form1)
        Form1->ADOQuery1.setConnection(nullptr);
    delete DataModule3;
    DataModule3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

void createInstances(bool namesRegister)
{
    Form1 = new TForm1;
    Form2 = new TForm2;
    DataModule3 = new TDataModule3;
    wholeListLogged = false;
    DataModule3->TInfSt.setConflictQuestion(askAboutConflict);
    DataModule3->setListStatusHandler([](const QString &status) {
        Form1->showListStatus(status);
        logWholeListOnce();
    });
    DataModule3->setWaitProgress([]() -> std::unique_ptr<WorkProgress> {
        return std::make_unique<WorkProgressDialog>(QApplication::activeWindow(), QStringLiteral("Чтение реестра"),
                                                    QStringLiteral("Дочитывается список студентов…"));
    });
    DataBindings::registerSource(storeSourceName, &DataModule3->DSInfST);
    DataBindings::resolve(Form1);
    Form1->ADOQuery1.setConnection(&DataModule3->ADOConnection1);
    // A store that cannot open is reported; start-up goes on with the table closed.
    if (guarded([] { DataModule3->open(); })) {
        // Said once: the boxes of the missing fields would otherwise ignore typing without a word.
        if (const QString missing = DataModule3->missingFieldsMessage(); !missing.isEmpty())
            showErrorMessage(missing);
        // Said once a start, to a clerk from the menu too, who sees no standard error.
        if (const QString shared = DataModule3->sharedFolderMessage(); !shared.isEmpty()) {
            QTextStream(stderr) << shared << '\n';
            showErrorMessage(shared);
        }
        dailySafetyCopy = DailySafetyCopy::start(DataModule3->ADOConnection1, QDate::currentDate(), [](const QString &message) {
            // Found on the copy's thread; boxes belong to the main one.
            QMetaObject::invokeMethod(qApp, [message] { showErrorMessage(message); }, Qt::QueuedConnection);
        });
    }
    logWholeListOnce();
    if (namesRegister) {
        const Connection &connection = DataModule3->ADOConnection1;
        const QString name = connection.serverHandle() ? ServerAddress::shown(connection.target())
                                                       : QFileInfo(connection.filePath()).fileName();
        if (!name.isEmpty())
            Form1->setWindowTitle(QStringLiteral("%1 — %2").arg(Form1->windowTitle(), name));
    }
    // Said once, where it stays in sight, rather than first by a save that fails.
    if (DataModule3->ADOConnection1.isReadOnly() || DataModule3->TInfSt.isReadOnly())
        Form1->setWindowTitle(Form1->windowTitle() + QStringLiteral(" — только чтение"));
    Form4 = new TForm4;
}

void prepareApplication(QApplication &app)
{
    // Russian numbers too (a decimal comma in the page settings), whatever the system's locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QtTranslation::installRussian(app);
    Fonts::installSubstitutes();
    // A call that waits for the server shows that it waits.
    WaitCursor::install();
    GroupBoxNames::install();
}

int run(QApplication &app, const CommandLine::Options &options)
{
    try {
        // A file given wins over the menu entry's --documents.
        QString whereTheRegisterIs;
        if (options.documentsRegister && options.file.isEmpty())
            whereTheRegisterIs = DocumentsRegister::enter();
        if (!options.database.isEmpty())
            RegisterLocation::setTarget(options.database);
        if (!options.file.isEmpty())
            RegisterLocation::setTarget(options.file);
        createInstances(options.documentsRegister || !options.file.isEmpty() || !options.database.isEmpty());
        if (!whereTheRegisterIs.isEmpty()) {
            QTextStream(stderr) << whereTheRegisterIs << '\n';
            showInformation(whereTheRegisterIs);
        }
    } catch (const UserFacingError &e) {
        destroyInstances();
        reportStartupFailure(QString::fromLatin1(e.kind()), e.message(),
                             dynamic_cast<const DatabaseError *>(&e) && registerFileIsMissing());
        return 1;
    } catch (const std::exception &e) {
        destroyInstances();
        reportStartupFailure(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what()));
        return 1;
    }
    if (startupLog().isInfoEnabled())
        if (QAbstractScrollArea *list = Form1->findChild<QAbstractScrollArea *>(QStringLiteral("DBGrid1")))
            list->viewport()->installEventFilter(new FirstPaint(list));
    Form1->show();
    qCInfo(startupLog) << "main window shown";
    app.exec();
    destroyInstances();
    return 0;
}

}  // namespace Startup
