#pragma once

#include "report/PreparedReport.h"

#include <QString>
#include <QtGlobal>

// The text that the template item `name` placed on `page`: its `occurrence`-th where the item
// repeats, as a list's row does; qFatal when there is none.
inline const PreparedText &preparedText(const PreparedPage &page, const QString &name, int occurrence = 0)
{
    for (const PreparedText &text : page.texts)
        if (text.name == name && occurrence-- == 0)
            return text;
    qFatal("no item %s", qPrintable(name));
}
