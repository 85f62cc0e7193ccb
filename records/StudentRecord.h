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
};

// In table order. "Код" comes first and is the database-assigned integer key.
inline constexpr std::array<Field, 44> fields{{
    {u"Код", 0},
    {u"ФамилияСТ", 50},
    {u"ИмяСТ", 50},
    {u"ОтчествоСТ", 50},
    {u"ДатаРождСТ", 20},
    {u"СемПолСТ", 50},
    {u"Муж_ЖенаСТ", 100},
    {u"ДетиСт", 100},
    {u"МестоПроживДоПоступ", 255},
    {u"АдресПоПрописке", 255},
    {u"АдресВРубц", 255},
    {u"Школа", 255},
    {u"СКемПрожВРубц", 255},
    {u"Обучение", 50},
    {u"ТелДомСТ", 30},
    {u"ТелМобСТ", 30},
    {u"Группа", 20},
    {u"ФамилияМатери", 50},
    {u"ИмяМатери", 50},
    {u"ОтчествоМатери", 50},
    {u"ГодРожденияМатери", 20},
    {u"ОбразованиеМатери", 100},
    {u"МестоРаботыМатери", 255},
    {u"ДолжностьМатери", 100},
    {u"ТелМобМатери", 30},
    {u"ТелДомМатери", 30},
    {u"ТелСлужМатери", 30},
    {u"ФамилияОтца", 50},
    {u"ИмяОтца", 50},
    {u"ОтчествоОтца", 50},
    {u"ГодРожденияОтца", 20},
    {u"ОбразованиеОтца", 100},
    {u"МестоРаботыОтца", 255},
    {u"ДолжностьОтца", 100},
    {u"ТелМобОтца", 30},
    {u"ТелДомОтца", 30},
    {u"ТелСлужОтца", 30},
    {u"СведОЗаболев", 255},
    {u"ОбществРабота", 255},
    {u"СпортСекции", 255},
    {u"ТворКол", 255},
    {u"СтоимостьОбуч", 50},
    {u"ДолгПоОпл", 50},
    {u"Оплачено", 50},
}};

inline QString fieldName(int index) { return QString::fromUtf16(fields[index].name); }

// The index of the field called `name`; -1 when there is none.
inline int fieldIndex(QStringView name, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive)
{
    for (int i = 0; i < int(fields.size()); ++i) {
        if (QStringView(fields[std::size_t(i)].name).compare(name, sensitivity) == 0)
            return i;
    }
    return -1;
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
