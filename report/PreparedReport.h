#pragma once

#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>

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
