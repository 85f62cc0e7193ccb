#pragma once

#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QStringList>

// The longest side of a sheet, in millimetres, that the page settings offer and a prepared-report
// file may hold.
inline constexpr double maxPaperMm = 2000;

// Paper given as its portrait sheet in millimetres; a standard size keeps its name (A4) for the
// printer. Invalid when the margins do not fit on the sheet.
inline QPageLayout paperLayout(QSizeF portraitMm, QPageLayout::Orientation orientation, QMarginsF marginsMm)
{
    QPageLayout layout(QPageSize(portraitMm, QPageSize::Millimeter), orientation, marginsMm, QPageLayout::Millimeter);
    // Qt checks each margin alone; together they must leave room to print in.
    const QSizeF sheet = layout.fullRect(QPageLayout::Millimeter).size();
    if (!layout.isValid() || layout.margins() != marginsMm || marginsMm.left() + marginsMm.right() >= sheet.width() ||
        marginsMm.top() + marginsMm.bottom() >= sheet.height())
        return QPageLayout();
    return layout;
}

// A text placed on a prepared page, with its content already filled in.
struct PreparedText {
    QString name;        // the template item it comes from
    QRectF box;          // 1/96-inch units, from the top-left corner of the area inside the margins
    QString fontFamily;
    int fontPoints = 10;
    bool bottomRule = false;
    QString text;

    bool operator==(const PreparedText &) const = default;
};

// One sheet: its paper and margins, and the texts on it.
struct PreparedPage {
    QPageLayout layout;
    QList<PreparedText> texts;

    bool operator==(const PreparedPage &) const = default;
};

struct PreparedReport {
    QList<PreparedPage> pages;
    QStringList errors;  // problems met while filling; the pages are produced all the same
};
