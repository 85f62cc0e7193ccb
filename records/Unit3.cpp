#include "records/Unit3.h"

#include "records/RegisterLocation.h"
#include "records/StudentRecord.h"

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
    DSInfST.setDataSet(nullptr);
    TInfSt.close();
    ADOConnection1.close();
}

void TDataModule3::open()
{
    ADOConnection1.open(RegisterLocation::target());
    TInfSt.open();
}
