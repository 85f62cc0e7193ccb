// Filling and drawing one questionnaire page, against the floor: the whole student table read through
// SQLite's C API into one buffer.
// Usage: bench_report [DATABASE]   (made on first use; default bench-100k.mdb in the working folder)
#include "bench/BenchSupport.h"
#include "records/engines/Connection.h"
#include "records/engines/Schema.h"
#include "records/StudentRecord.h"
#include "report/PageDrawing.h"
#include "report/ReportDataSource.h"
#include "report/ReportFiller.h"
#include "report/ReportTemplate.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QSqlQuery>

#include <cstdio>
#include <stdexcept>

namespace {

// The print command's work: fetch one record by its key and fill the questionnaire from it.
PreparedReport fillOne(Connection &connection, qint64 key)
{
    // The data set and its source live only for this call, and the caller still draws the returned
    // pages after both are gone.
    QueryDataSet records(QStringLiteral("bench"));
    records.setConnection(&connection);
    records.setSql(StudentRecord::selectByKey(key));
    records.open();
    const ReportTemplate &questionnaire = ReportTemplate::questionnaire();
    QueryDataSetSource source(questionnaire.dataSetName, &records);
    PreparedReport report = fillReport(questionnaire, source);
    // A key that finds no record, or a fill that reports errors, must end the run: otherwise the
    // times would describe an empty or broken page.
    if (report.pages.size() != 1 || !report.errors.isEmpty())
        throw std::runtime_error("benchmark record did not fill one page");
    return report;
}

// Draws into memory, so no disk write enters the time, and returns the size of the PDF in bytes.
qint64 writePdf(const PreparedPage &page)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    SheetWriter sheets(writer);
    sheets.write(page);
    sheets.finish();
    return buffer.size();
}

}  // namespace

int main(int argc, char *argv[])
{
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // has to be set before that. A value already in the environment is kept; offscreen needs no
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString path = Bench::registerFile(app.arguments());

    qint64 bytes = 0;
    const double baseline = Bench::bestOf(3, [&] { bytes = Bench::plainRead(path); });
    std::printf("baseline: every value of %d students read into one buffer (%lld bytes of text): %.4f s\n",
                Bench::students, static_cast<long long>(bytes), baseline);

    Connection connection(QStringLiteral("bench"));
    connection.open(path);
    // A key from the middle of the register: with 100,000 students, 50,000.
    const qint64 key = Bench::students / 2;
    // Filled once outside the timing, so that the draw figure below holds no query or filling.
    const PreparedReport report = fillOne(connection, key);
    const double fill = Bench::bestOf(50, [&] { fillOne(connection, key); });
    qint64 pdfBytes = 0;
    const double draw = Bench::bestOf(50, [&] { pdfBytes = writePdf(report.pages[0]); });
    // Timed as one run, not added up from the two figures above. The temporary report lives until
    // writePdf returns, so the reference to its page stays valid.
    const double both = Bench::bestOf(50, [&] { writePdf(fillOne(connection, key).pages[0]); });
    std::printf("one page: fill %.2f ms, draw to PDF %.2f ms (%lld bytes), both %.2f ms\n", fill * 1e3, draw * 1e3,
                static_cast<long long>(pdfBytes), both * 1e3);
    Bench::report("fill one page (query included)", fill, baseline);
    Bench::report("draw one page to PDF", draw, baseline);
    Bench::report("fill and draw one page to PDF", both, baseline);
    return 0;
}
