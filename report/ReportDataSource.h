#pragma once

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <optional>

class QueryDataSet;

// A field's value as a report reads it: text, or no value at all.
using FieldValues = QList<std::optional<QString>>;

// The records a report is filled from, under the name the template's expressions use.
class ReportDataSource {
public:
    virtual ~ReportDataSource() = default;

    virtual QString name() const = 0;
    virtual QStringList fieldNames() const = 0;
    // Goes back to before the first record, so that the report can be filled again.
    virtual void rewind() = 0;
    // The next record's values in fieldNames() order; false when no record is left.
    virtual bool next(FieldValues &values) = 0;
};

// The records of an executed SELECT. A forward-only query is run again to rewind;
// any other is scrolled back.
class QueryDataSource : public ReportDataSource {
public:
    // Throws ReportError when `query` is not an executed SELECT.
    QueryDataSource(QSqlQuery query, QString name);

    QString name() const override { return m_name; }
    QStringList fieldNames() const override { return m_fieldNames; }
    void rewind() override;
    // Throws DatabaseError when the database fails while the records are read.
    bool next(FieldValues &values) override;

private:
    QSqlQuery m_query;
    QString m_name;
    QStringList m_fieldNames;
};

// The records of a query data set, which is left open when a report is done with it, so that the
// report can be filled from it again. The query must be open when the report is filled.
class QueryDataSetSource : public ReportDataSource {
public:
    explicit QueryDataSetSource(QString name);

    void setDataSet(QueryDataSet *dataSet) { m_dataSet = dataSet; }
    QString name() const override { return m_name; }
    QStringList fieldNames() const override;
    // Throws ReportError when the query is not open.
    void rewind() override;
    // Throws DatabaseError when the database fails while the records are read.
    bool next(FieldValues &values) override;

private:
    QSqlQuery &openQuery() const;

    QString m_name;
    QueryDataSet *m_dataSet = nullptr;
};
