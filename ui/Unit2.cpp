/*
 * Collects a new student's data and stores it as one new record of the store's table. A static
 * table pairs inputs with field names and drives both the filling of the record and the emptying
 * of the inputs. Saving runs the duplicate check, insert, the field values and post in that order,
 * and the inputs are emptied only after post succeeds, so a refusal or an error keeps the typed
 * text.
 */
#include "ui/Unit2.h"

#include "records/dataset/StudentIdentity.h"
#include "records/Unit3.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"
#include "ui/Unit1.h"
#include "ui_Unit2.h"

#include <QKeyEvent>

TForm2 *Form2 = nullptr;

namespace {

struct EntryField {
    // A pointer to member, so the table can be constant and exist before any window; `ui->*` picks
    // the actual input.
    QLineEdit *Ui_TForm2::*input;
    const char16_t *field;
};

// The order in which "Сохранить" sets the fields.
constexpr EntryField entryOrder[] = {
    {&Ui_TForm2::Edit1, u"ФамилияСТ"},
    {&Ui_TForm2::Edit2, u"ИмяСТ"},
    {&Ui_TForm2::Edit3, u"ОтчествоСТ"},
    {&Ui_TForm2::Edit4, u"ДатаРождСТ"},
    {&Ui_TForm2::Edit5, u"СемПолСТ"},
    {&Ui_TForm2::Edit6, u"Муж_ЖенаСТ"},
    {&Ui_TForm2::Edit7, u"ДетиСт"},
    {&Ui_TForm2::Edit8, u"МестоПроживДоПоступ"},
    {&Ui_TForm2::Edit9, u"АдресПоПрописке"},
    {&Ui_TForm2::Edit10, u"АдресВРубц"},
    {&Ui_TForm2::Edit11, u"Школа"},
    {&Ui_TForm2::Edit12, u"СКемПрожВРубц"},
    {&Ui_TForm2::Edit13, u"Обучение"},
    {&Ui_TForm2::Edit15, u"ТелДомСТ"},
    {&Ui_TForm2::Edit14, u"ТелМобСТ"},
    {&Ui_TForm2::Edit43, u"Группа"},
    {&Ui_TForm2::Edit16, u"ФамилияМатери"},
    {&Ui_TForm2::Edit17, u"ИмяМатери"},
    {&Ui_TForm2::Edit18, u"ОтчествоМатери"},
    {&Ui_TForm2::Edit19, u"ГодРожденияМатери"},
    {&Ui_TForm2::Edit20, u"ОбразованиеМатери"},
    {&Ui_TForm2::Edit21, u"МестоРаботыМатери"},
    {&Ui_TForm2::Edit22, u"ДолжностьМатери"},
    {&Ui_TForm2::Edit23, u"ТелМобМатери"},
    {&Ui_TForm2::Edit24, u"ТелДомМатери"},
    {&Ui_TForm2::Edit25, u"ТелСлужМатери"},
    {&Ui_TForm2::Edit26, u"ФамилияОтца"},
    {&Ui_TForm2::Edit27, u"ИмяОтца"},
    {&Ui_TForm2::Edit28, u"ОтчествоОтца"},
    {&Ui_TForm2::Edit29, u"ГодРожденияОтца"},
    {&Ui_TForm2::Edit30, u"ОбразованиеОтца"},
    {&Ui_TForm2::Edit31, u"МестоРаботыОтца"},
    {&Ui_TForm2::Edit32, u"ДолжностьОтца"},
    {&Ui_TForm2::Edit33, u"ТелМобОтца"},
    {&Ui_TForm2::Edit34, u"ТелДомОтца"},
    {&Ui_TForm2::Edit35, u"ТелСлужОтца"},
    {&Ui_TForm2::Edit36, u"СведОЗаболев"},
    {&Ui_TForm2::Edit37, u"ОбществРабота"},
    {&Ui_TForm2::Edit38, u"СпортСекции"},
    {&Ui_TForm2::Edit39, u"ТворКол"},
    {&Ui_TForm2::Edit40, u"СтоимостьОбуч"},
    {&Ui_TForm2::Edit41, u"ДолгПоОпл"},
    {&Ui_TForm2::Edit42, u"Оплачено"},
};

}  // namespace

TForm2::TForm2(QWidget *parent) : QDialog(parent), ui(new Ui::TForm2)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint);
    FormSetup::apply(this);
}

TForm2::~TForm2()
{
    delete ui;
}

void TForm2::Button1Click()
{
    // Returning early or throwing inside this handler skips the clearing at its end; guarded shows
    // the message of an error.
    guarded([this] {
        TableDataSet &table = DataModule3->TInfSt;
        if (!isNewOrConfirmed(table))
            return;
        // A failure here leaves the previous record as it was, its typed values included.
        table.insert();
        // Starts only after insert() has succeeded: cancel() following a failed insert could drop
        // the previous record's typed values.
        try {
            for (const EntryField &entry : entryOrder)
                table.setFieldValue(QString::fromUtf16(entry.field), (ui->*entry.input)->text());
            table.post();
        } catch (...) {
            // Drop the half-made record, so that the user can correct the inputs and save again
            // without the earlier attempt being written as well.
            table.cancel();
            throw;
        }
        showInformation(QStringLiteral("Данные записаны!"));
        for (const EntryField &entry : entryOrder)
            (ui->*entry.input)->clear();
    });
}

// Compares surname, first name and date of birth with the register's records. No match gives true
// without a question; otherwise the user's answer decides.
bool TForm2::isNewOrConfirmed(TableDataSet &table) const
{
    // Records not yet loaded would be missed by the search, so the whole table comes first.
    table.awaitWholeTable();
    const std::vector<int> same = StudentIdentity::recordsOf(
        table, StudentIdentity::of(ui->Edit1->text(), ui->Edit2->text(), ui->Edit4->text()));
    if (same.empty())
        return true;
    const auto stored = [&](int place, const QString &field) {
        // A missing value reads as empty text.
        return table.tableValue(place, table.fieldIndex(field)).value_or(QString());
    };
    QStringList groups;
    // Groups are gathered from every match, blanks and repeats left out: matches in А, none, А and
    // Б give А, Б.
    for (int place : same) {
        const QString group = stored(place, QStringLiteral("Группа"));
        if (!group.isEmpty() && !groups.contains(group))
            groups << group;
    }
    // Exists because an empty result has returned above; the question quotes this record's stored
    // name and date, not the typed ones.
    const int first = same.front();
    return confirmAddingProbableDuplicate(
        stored(first, QStringLiteral("ФамилияСТ")) + u' ' + stored(first, QStringLiteral("ИмяСТ")),
        stored(first, QStringLiteral("ДатаРождСТ")), groups);
}

void TForm2::Button2Click()
{
    close();
}

void TForm2::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Minimised while it blocks every other window, it takes the program down with it; restoring the
    // main window brings it back (TForm1::changeEvent).
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isModal() && Form1)
        Form1->showMinimized();
}

void TForm2::keyPressEvent(QKeyEvent *event)
{
    // Bypasses QDialog::keyPressEvent, which would close the window on Escape and press a default
    // button on Enter.
    QWidget::keyPressEvent(event);
}
