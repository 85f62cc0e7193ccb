/*
 * Prepares a report and shows it in the preview. The pages come either from a filling function
 * given at construction or from a template filled from a data set. showReport opens the window,
 * which calls back into prepareReport, and again when the paper changes.
 */
#include "report/ReportComponent.h"

#include "records/UserFacingError.h"
#include "report/PreviewWindow.h"
#include "report/ReportError.h"
#include "report/ReportFiller.h"

#include <malloc.h>

ReportComponent::ReportComponent(QString name, const ReportTemplate &reportTemplate)
    : m_name(std::move(name)), m_template(reportTemplate), m_templateConnection(QStringLiteral("std"))
{
}

ReportComponent::ReportComponent(QString name, const QString &title, const QPageLayout &layout, Filling fill)
    : m_name(std::move(name)), m_templateConnection(QStringLiteral("std")), m_fill(std::move(fill))
{
    m_template.title = title;
    m_template.pageLayout = layout;
}

void ReportComponent::connectTemplate(const QString &target)
{
    m_templateConnection.setRole(QStringLiteral("print template"));
    try {
        // A failure is thrown on as a DatabaseError that starts with "Error reading std.Connected:
        // ".
        m_templateConnection.open(target);
    } catch (const UserFacingError &e) {
        throw DatabaseError(QStringLiteral("Error reading %1%2%3: %4")
                                .arg(QStringLiteral("std"), QStringLiteral("."), QStringLiteral("Connected"), e.message()));
    }
}

PreparedReport ReportComponent::prepareReport()
{
    // The filling function comes first; with one, no data set is needed.
    if (m_fill)
        return m_fill(m_template.pageLayout);
    if (!m_dataSet)
        throw ReportError(QStringLiteral("%1: отчёту не назначен набор данных").arg(m_name));
    return fillReport(m_template, *m_dataSet);
}

void ReportComponent::showReport(QWidget *parent)
{
    {
        // The inner block destroys the window and its pages before malloc_trim runs.
        PreviewWindow preview(*this, parent);
        preview.exec();
    }
    // The pages of a long list, freed, go back to the system, not only to the heap.
    malloc_trim(0);
}
