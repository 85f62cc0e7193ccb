#pragma once

#include "report/PreparedReport.h"
#include "report/ReportDataSource.h"

#include <QList>
#include <QStringList>

#include <optional>

class ReportTemplate;
struct ContentPart;
struct TemplateItem;

// Fills a template from the records of a data source, one page per record, in order.
// A field without value reads as empty text. An expression that names a data set or a field the
// source does not have is a filling error: it is collected (once per item), and the item reads
// as empty text.
class ReportFiller {
public:
    // Rewinds `source`; both must outlive the filler.
    ReportFiller(const ReportTemplate &report, ReportDataSource &source);

    // The page of the next record; nullopt when no record is left. Errors of the data source
    // (the database failing) are thrown.
    std::optional<PreparedPage> nextPage();
    const QStringList &errors() const { return m_errors; }

private:
    // An item's content with every field reference resolved to a column of the source.
    struct BoundPart {
        QString literal;
        int column = -1;  // -1: the literal
    };
    struct BoundItem {
        const TemplateItem *item;
        QList<BoundPart> parts;
        bool isCaption;  // nothing to fill: the same text on every page
    };

    const ReportTemplate &m_template;
    ReportDataSource &m_source;
    QList<BoundItem> m_items;
    QStringList m_bindingErrors;
    QStringList m_errors;
    FieldValues m_values;
    bool m_started = false;
};

// All pages at once, for a report of a few records (the preview and printing).
PreparedReport fillReport(const ReportTemplate &report, ReportDataSource &source);

// The filling error of the item `itemName` whose field reference `part` the data set `dataSet`
// cannot fill: the reference names another data set, or a field that `dataSet` does not have.
QString bindingError(const QString &itemName, const ContentPart &part, const QString &dataSet);
