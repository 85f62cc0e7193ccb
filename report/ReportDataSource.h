#pragma once

#include "records/dataset/QueryDataSet.h"

class TableDataSet;

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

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

// The records of a query data set, which is left open when a report is done with it, so that the
// report can be filled from it again. The query must be open when the report is filled.
class QueryDataSetSource : public ReportDataSource {
public:
    explicit QueryDataSetSource(QString name, QueryDataSet *dataSet = nullptr);

    void setDataSet(QueryDataSet *dataSet) { m_dataSet = dataSet; }
    QString name() const override { return m_name; }
    QStringList fieldNames() const override;
    // Throws ReportError when the query is not open.
    void rewind() override;
    // Throws DatabaseError when the database fails while the records are read.
    bool next(FieldValues &values) override;

private:
    QueryDataSet &openDataSet() const;

    QString m_name;
    QueryDataSet *m_dataSet;
};

// The records of a table data set's view, in its order, as they are when the report is filled;
// the current record does not move.
class TableViewSource : public ReportDataSource {
public:
    TableViewSource(QString name, const TableDataSet &table);

    QString name() const override { return m_name; }
    QStringList fieldNames() const override;
    void rewind() override { m_row = 0; }
    bool next(FieldValues &values) override;

private:
    QString m_name;
    const TableDataSet &m_table;
    int m_row = 0;
};

// One record given field by field (an archived student's, say).
class RecordSource : public ReportDataSource {
public:
    using Fields = std::vector<std::pair<QString, std::optional<QString>>>;
    RecordSource(QString name, Fields fields);

    QString name() const override { return m_name; }
    QStringList fieldNames() const override;
    void rewind() override { m_read = false; }
    bool next(FieldValues &values) override;

private:
    QString m_name;
    Fields m_fields;
    bool m_read = false;
};
