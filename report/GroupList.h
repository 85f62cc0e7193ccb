#pragma once

#include "report/PreparedReport.h"

#include <QDate>

class ListTemplate;
class TableDataSet;

// The printed list of the students of a data set's view, group by group in alphabetical order,
// each group from a new page, its students in the view's order and numbered from 1. A page item
// may show the group ("Группа"), the date ("Дата"), the page's number and the number of pages
// ("Страница", "Страниц"); a row item "№" and the fields of the student. An expression naming
// anything else is a filling error, collected once per item, and reads as empty text.
PreparedReport fillGroupList(const ListTemplate &list, const TableDataSet &table, const QDate &date);
