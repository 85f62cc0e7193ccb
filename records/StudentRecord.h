#pragma once

#include <QString>
#include <QStringView>

#include <array>

// The student table and its fields: the names every part of the program uses.
namespace StudentRecord {

inline const QString tableName = QStringLiteral("ИформацияОСтуденте");
inline const QString keyField = QStringLiteral("Код");

struct Field {
    const char16_t *name;
    int declaredSize;  // characters; the text columns' VARCHAR size
    // The caption the windows show for the field: the label beside its box (without the colon) in
    // the main window's summary panel for the fields it shows, else in the details window; a
    // parent's field also names its page there, as both parents' pages use the same labels.
    const char16_t *page;
    const char16_t *label;
};

inline constexpr const char16_t *mother = u"Сведения о матери";
inline constexpr const char16_t *father = u"Сведения об отце";

// In table order. "Код" comes first and is the database-assigned integer key; no window shows it.
inline constexpr std::array<Field, 44> fields{{
    {u"Код", 0, nullptr, u"Код"},
    {u"ФамилияСТ", 50, nullptr, u"Фамилия"},
    {u"ИмяСТ", 50, nullptr, u"Имя"},
    {u"ОтчествоСТ", 50, nullptr, u"Отчество"},
    {u"ДатаРождСТ", 20, nullptr, u"Дата рождения"},
    {u"СемПолСТ", 50, nullptr, u"Семейное положение"},
    {u"Муж_ЖенаСТ", 100, nullptr, u"Муж/жена"},
    {u"ДетиСт", 100, nullptr, u"Дети"},
    {u"МестоПроживДоПоступ", 255, nullptr, u"Место проживания до поступления"},
    {u"АдресПоПрописке", 255, nullptr, u"Адрес по прописке"},
    {u"АдресВРубц", 255, nullptr, u"Адрес в г.Vivovoreе"},
    {u"Школа", 255, nullptr, u"Школа"},
    {u"СКемПрожВРубц", 255, nullptr, u"Проживание в г.Vivovoreе"},
    {u"Обучение", 50, nullptr, u"Вид обучения"},
    {u"ТелДомСТ", 30, nullptr, u"Домашний телефон"},
    {u"ТелМобСТ", 30, nullptr, u"Мобильный телефон"},
    {u"Группа", 20, nullptr, u"Группа"},
    {u"ФамилияМатери", 50, mother, u"Фамилия"},
    {u"ИмяМатери", 50, mother, u"Имя"},
    {u"ОтчествоМатери", 50, mother, u"Отчество"},
    {u"ГодРожденияМатери", 20, mother, u"Год рождения"},
    {u"ОбразованиеМатери", 100, mother, u"Образование"},
    {u"МестоРаботыМатери", 255, mother, u"Место работы"},
    {u"ДолжностьМатери", 100, mother, u"Должность"},
    {u"ТелМобМатери", 30, mother, u"Мобильный"},
    {u"ТелДомМатери", 30, mother, u"Домашний"},
    {u"ТелСлужМатери", 30, mother, u"Служебный"},
    {u"ФамилияОтца", 50, father, u"Фамилия"},
    {u"ИмяОтца", 50, father, u"Имя"},
    {u"ОтчествоОтца", 50, father, u"Отчество"},
    {u"ГодРожденияОтца", 20, father, u"Год рождения"},
    {u"ОбразованиеОтца", 100, father, u"Образование"},
    {u"МестоРаботыОтца", 255, father, u"Место работы"},
    {u"ДолжностьОтца", 100, father, u"Должность"},
    {u"ТелМобОтца", 30, father, u"Мобильный"},
    {u"ТелДомОтца", 30, father, u"Домашний"},
    {u"ТелСлужОтца", 30, father, u"Служебный"},
    {u"СведОЗаболев", 255, nullptr, u"Сведения о заболеваниях"},
    {u"ОбществРабота", 255, nullptr, u"Общественная работа"},
    {u"СпортСекции", 255, nullptr, u"Спортивные секции"},
    {u"ТворКол", 255, nullptr, u"Творческие коллективы"},
    {u"СтоимостьОбуч", 50, nullptr, u"Стоимость обучения"},
    {u"ДолгПоОпл", 50, nullptr, u"Долг по оплате"},
    {u"Оплачено", 50, nullptr, u"Оплачено"},
}};

inline QString fieldName(int index) { return QString::fromUtf16(fields[index].name); }

// The field's caption for a heading or a list of fields: "Фамилия", "Сведения о матери: Фамилия".
inline QString caption(int index)
{
    const Field &field = fields[std::size_t(index)];
    const QString label = QString::fromUtf16(field.label);
    return field.page ? QString::fromUtf16(field.page) + QStringLiteral(": ") + label : label;
}

// The index of the field called `name`; -1 when there is none.
inline int fieldIndex(QStringView name, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive)
{
    for (int i = 0; i < int(fields.size()); ++i) {
        if (QStringView(fields[std::size_t(i)].name).compare(name, sensitivity) == 0)
            return i;
    }
    return -1;
}

// The caption of the field called `name`; a field the questionnaire does not know, by its name.
inline QString captionOf(const QString &name)
{
    const int index = fieldIndex(name);
    return index < 0 ? name : caption(index);
}

// The statements that read whole records for printing, in the words the print command has always
// used; the key is a number, so nothing typed reaches the text.
inline QString selectByKey(qint64 key)
{
    return QStringLiteral("select * from %1 where %2 =%3").arg(tableName, keyField, QString::number(key));
}
inline QString selectAllInKeyOrder()
{
    return QStringLiteral("select * from %1 order by %2").arg(tableName, keyField);
}

}  // namespace StudentRecord
