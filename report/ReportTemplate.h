#pragma once

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>

// One piece of an item's content: literal text, or the value of a field of a named data set
// (written in the template as [DataSet."Field"]).
struct ContentPart {
    QString literal;  // used when dataSet is empty
    QString dataSet;
    QString field;

    bool isField() const { return !dataSet.isEmpty(); }
};

// A text box of the template.
struct TemplateItem {
    QString name;
    QRectF box;       // 1/96-inch units, from the top-left corner of the area inside the margins
    int fontPixels = 0;  // character height at 96 pixels per inch, as the template stores it
    bool bottomRule = false;  // a 1-unit black line along the bottom edge
    QString content;  // as written: "Фамилия:" or [frxDBDataset1."ФамилияСТ"]
    QList<ContentPart> parts;

    // The size the item is drawn at: the stored height in points, to the nearest whole point.
    int fontPoints() const;
};

// A one-page report template: the page and the positioned items on it.
class ReportTemplate {
public:
    // Reads a template strictly: every key required, none unknown. Throws ReportError.
    static ReportTemplate fromJson(const QByteArray &json);
    // The student questionnaire, compiled into the program.
    static const ReportTemplate &questionnaire();

    QString title;
    QString dataSetName;  // the data set the template's expressions name
    QString fontFamily;
    QPageLayout pageLayout;
    QList<TemplateItem> items;
};

// A list report template: the items of every page (a heading, the table's column titles, the page
// number), and the items of one row of the table, placed from the row's top. Rows follow one
// another rowHeight apart from rowsTop, as far as rowsBottom allows, then go on on the next page.
class ListTemplate {
public:
    // Reads a template strictly, as ReportTemplate::fromJson does. Throws ReportError.
    static ListTemplate fromJson(const QByteArray &json);
    // The list of a group's students, compiled into the program.
    static const ListTemplate &groupList();
    // The same for the archive's students, with the day and the reason each left the list.
    static const ListTemplate &archiveList();

    QString title;
    QString dataSetName;
    QString fontFamily;
    QPageLayout pageLayout;
    QList<TemplateItem> pageItems;
    double rowsTop = 0;
    double rowHeight = 0;
    double rowsBottom = 0;
    QList<TemplateItem> rowItems;

    // Rows a page holds; at least one.
    int rowsPerPage() const;
};
