#include "records/Unit3.h"

#include "records/engines/RegisterLocation.h"
#include "records/StudentRecord.h"

#include <QStringList>

TDataModule3 *DataModule3 = nullptr;

TDataModule3::TDataModule3()
    : ADOConnection1(QStringLiteral("ADOConnection1")), TInfSt(QStringLiteral("TInfSt")), DSInfST(QStringLiteral("DSInfST"))
{
    TInfSt.setConnection(&ADOConnection1);
    TInfSt.setTableName(StudentRecord::tableName);
    DSInfST.setDataSet(&TInfSt);
}

TDataModule3::~TDataModule3()
{
    m_liveView.reset();
    DSInfST.setDataSet(nullptr);
    TInfSt.close();
    ADOConnection1.close();
}

void TDataModule3::open()
{
    ADOConnection1.openRegister(RegisterLocation::target());
    TInfSt.open();
    m_liveView = std::make_unique<LiveView>(TInfSt, ADOConnection1);
}

QString TDataModule3::missingFieldsMessage() const
{
    if (!TInfSt.isActive())
        return QString();
    QStringList missing;
    for (int i = 0; i < int(StudentRecord::fields.size()); ++i) {
        const QString name = StudentRecord::fieldName(i);
        if (TInfSt.fieldIndex(name) < 0)
            missing << QStringLiteral("«%1» (%2)").arg(StudentRecord::caption(i), name);
    }
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("В таблице «%1» реестра «%2» нет полей: %3. Введённое в них не будет записано")
        .arg(StudentRecord::tableName, ADOConnection1.target(), missing.join(QStringLiteral(", ")));
}
