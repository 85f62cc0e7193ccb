/*
 * Carries a list export through its steps, which the caller runs in order: chooseFile gives the
 * path, write produces the file and returns the number of replaced values, and tellWritten reports
 * it. The format is not passed between them but worked out from the path's extension each time.
 * chooseFile returns only paths whose format is known, and write relies on that.
 */
#include "ui/ListExportDialog.h"

#include "exports/ListExport.h"
#include "records/Unit3.h"
#include "ui/Messages.h"
#include "ui/WorkProgressDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>

namespace ListExportDialog {

namespace {

// The export's save dialog, Excel first as the default. The dialog itself gives a name without
// an extension the chosen filter's, so that its question about replacing a file is about the name
// written.
class ExportFileDialog : public QFileDialog {
public:
    ExportFileDialog(QWidget *parent, const QString &folder, const QString &suggestedName)
        : QFileDialog(parent, QStringLiteral("Экспорт списка"), folder)
    {
        setObjectName(QStringLiteral("ExportFileDialog"));
        setAcceptMode(QFileDialog::AcceptSave);
        setNameFilters(names());
        selectFile(suggestedName);
    }

    // The suffix must be set before the base accept, which appends it to a bare name and then asks
    // about replacing a file. With the second filter chosen, "list" gets index 1 and so the Ods
    // extension. A filter that is not found gives -1, which falls back to entry 0, Xlsx.
    void accept() override
    {
        const qsizetype chosen = names().indexOf(selectedNameFilter());
        setDefaultSuffix(ListExport::extension(formats[std::size_t(std::max<qsizetype>(0, chosen))].first));
        QFileDialog::accept();
    }

private:
    // The order matters: names() lists the filters in it, and accept uses a filter's position
    // there as the index here.
    static constexpr std::array<std::pair<ListExport::Format, const char16_t *>, 3> formats{{
        {ListExport::Format::Xlsx, u"Книга Excel (*.xlsx)"},
        {ListExport::Format::Ods, u"Электронная таблица OpenDocument (*.ods)"},
        {ListExport::Format::Csv, u"Текст CSV, поля через «;» (*.csv)"},
    }};
    static QStringList names()
    {
        QStringList names;
        for (const auto &format : formats)
            names << QString::fromUtf16(format.second);
        return names;
    }
};

}  // namespace

QString registerFolder()
{
    const QString registerFile = DataModule3->ADOConnection1.filePath();
    return registerFile.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                  : QFileInfo(registerFile).absolutePath();
}

QString chooseFile(QWidget *parent, QString &chosenLast, const QString &suggestedName)
{
    ExportFileDialog dialog(parent, chosenLast.isEmpty() ? registerFolder() : chosenLast, suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().constFirst();
    // The default suffix is added only to a name without an extension, so a typed "list.txt"
    // arrives unchanged and is refused here.
    if (!ListExport::formatOfFile(path))
        throw ExportError(QStringLiteral("Формат файла «%1» не известен: имя должно оканчиваться на .xlsx, .ods или .csv")
                              .arg(path));
    // Remembered only now, so a cancelled dialog or a refused name leaves the caller's folder as
    // it was.
    chosenLast = QFileInfo(path).absolutePath();
    return path;
}

int write(QWidget *parent, const ListedRows &rows, const QString &path)
{
    WorkProgressDialog progress(parent, QStringLiteral("Экспорт списка"), QStringLiteral("Запись «%1»…").arg(path));
    // The format is dereferenced unchecked: `path` must have an extension that formatOfFile knows,
    // as one from chooseFile does.
    return ListExport::write(rows, path, *ListExport::formatOfFile(path), progress);
}

void tellWritten(const QString &path, int students, int replacedValues)
{
    showInformation(QStringLiteral("Список записан в «%1»: студентов %2").arg(path, QString::number(students))
                    + ListExport::replacementNote(replacedValues));
}

}  // namespace ListExportDialog
