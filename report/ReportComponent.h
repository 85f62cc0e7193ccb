#pragma once

#include "records/engines/Connection.h"
#include "report/PreparedReport.h"
#include "report/ReportTemplate.h"

#include <QString>

#include <functional>

class ReportDataSource;
class QWidget;

// A report as the program uses it: a template with its own database connection, the data set it
// is filled from, and what the user chooses in its preview that lasts for the rest of the run
// (the paper and margins, the printer).
class ReportComponent {
public:
    ReportComponent(QString name, const ReportTemplate &reportTemplate);
    // A report of another kind, titled `title`, whose pages `fill` makes in the paper and margins
    // it is given; shown, printed and saved as a template's are.
    using Filling = std::function<PreparedReport(const QPageLayout &layout)>;
    ReportComponent(QString name, const QString &title, const QPageLayout &layout, Filling fill);
    ReportComponent(const ReportComponent &) = delete;
    ReportComponent &operator=(const ReportComponent &) = delete;

    const QString &name() const { return m_name; }
    const ReportTemplate &reportTemplate() const { return m_template; }

    // Opens the template's own connection "std" on the register (a file or a server), as loading
    // the template does; it is kept open and never used for data. Throws DatabaseError
    // "Error reading std.Connected: <the reason>".
    void connectTemplate(const QString &target);

    void setDataSet(ReportDataSource *source) { m_dataSet = source; }

    // Every page in the paper and margins now in force. Filling errors are collected in the
    // result; a report that cannot be filled at all (no data set, the database failing) throws
    // UserFacingError.
    PreparedReport prepareReport();

    // Paper, orientation and margins of every later filling.
    const QPageLayout &pageLayout() const { return m_template.pageLayout; }
    void setPageLayout(const QPageLayout &layout) { m_template.pageLayout = layout; }

    // The printer the print dialog offers first; names no installed printer until one is chosen.
    const QString &printerName() const { return m_printerName; }
    void setPrinterName(const QString &name) { m_printerName = name; }

    // Opens a new preview, modally and maximised, fills it once it shows and returns when the
    // user closes it. Failures from then on are reported in the preview's own message boxes.
    void showReport(QWidget *parent = nullptr);

private:
    QString m_name;
    ReportTemplate m_template;
    Connection m_templateConnection;
    ReportDataSource *m_dataSet = nullptr;
    Filling m_fill;
    QString m_printerName = QStringLiteral("По умолчанию");
};
