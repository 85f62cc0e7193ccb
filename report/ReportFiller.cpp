/*
 * Turns each record into one page in two stages. The constructor resolves field references to
 * column numbers once, and nextPage() then only looks values up by number. fillReport() runs both
 * stages and gathers the pages and errors.
 */
#include "report/ReportFiller.h"

#include "report/ReportDataSource.h"
#include "report/ReportTemplate.h"

ReportFiller::ReportFiller(const ReportTemplate &report, ReportDataSource &source)
    : m_template(report), m_source(source)
{
    // An unopened query throws here, before any item is bound.
    m_source.rewind();
    const QString dataSet = m_source.name();
    const QStringList fields = m_source.fieldNames();
    for (const TemplateItem &item : report.items) {
        BoundItem bound{&item, {}, true};
        for (const ContentPart &part : item.parts) {
            if (!part.isField()) {
                bound.parts.append({part.literal, -1});
                continue;
            }
            // Cleared even when the reference cannot be resolved, so the item never shows its raw
            // content as a caption.
            bound.isCaption = false;
            // For fields A and B, a reference to B gives 1; an unknown field or another data set
            // gives -1.
            const int column = part.dataSet == dataSet ? int(fields.indexOf(part.field)) : -1;
            if (column >= 0)
                bound.parts.append({{}, column});
            else
                m_bindingErrors.append(bindingError(item.name, part, dataSet));
        }
        m_items.append(std::move(bound));
    }
}

std::optional<PreparedPage> ReportFiller::nextPage()
{
    if (!m_source.next(m_values))
        return std::nullopt;
    // Reported with the first page: a data set without records fills nothing, so it has no errors.
    if (!m_started) {
        m_errors += m_bindingErrors;
        m_started = true;
    }
    PreparedPage page{m_template.pageLayout, {}};
    page.texts.reserve(m_items.size());
    for (const BoundItem &bound : m_items) {
        const TemplateItem &item = *bound.item;
        QString text;
        if (bound.isCaption) {
            text = item.content;
        } else {
            // Parts "No. " (-1) and column 1, with values "7" and "Ann", join to "No. Ann".
            for (const BoundPart &part : bound.parts)
                text += part.column < 0 ? part.literal : m_values[part.column].value_or(QString());
        }
        page.texts.append({item.name, item.box, m_template.fontFamily, item.fontPoints(), item.bottomRule, text});
    }
    return page;
}

QString bindingError(const QString &itemName, const ContentPart &part, const QString &dataSet)
{
    // The data set is compared first, since a field name means nothing in a different set.
    if (part.dataSet != dataSet)
        return QStringLiteral("%1: набор данных «%2» не подключён к отчёту").arg(itemName, part.dataSet);
    return QStringLiteral("%1: поле «%2» отсутствует в наборе данных «%3»").arg(itemName, part.field, dataSet);
}

PreparedReport fillReport(const ReportTemplate &report, ReportDataSource &source)
{
    ReportFiller filler(report, source);
    PreparedReport prepared;
    // If the source throws midway, the exception passes through and the pages gathered so far are
    // discarded.
    while (std::optional<PreparedPage> page = filler.nextPage())
        prepared.pages.append(std::move(*page));
    // Read after the loop because binding errors join the list only with the first page.
    prepared.errors = filler.errors();
    return prepared;
}
