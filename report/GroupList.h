#pragma once

#include "records/WorkProgress.h"
#include "records/dataset/ListedRows.h"
#include "report/PreparedReport.h"

#include <QDate>

#include <memory>
#include <optional>

class Connection;
class ListTemplate;

// The printed list of the students of a data set's view (or of the records a window lists), group by group in alphabetical order,
// each group from a new page, its students in the view's order and numbered from 1. A row is as
// tall as its longest value needs, so that nothing typed is cut. A page item may show the
// institution ("Организация"), the group ("Группа"), its number of students ("Студентов"), the
// date ("Дата"), the page's number within the group and the group's number of pages ("Страница",
// "Страниц"); a row item "№" and the fields of the student. An expression naming anything else
// is a filling error, collected once per item, and reads as empty text.
//
// The pages are made one at a time, as they are asked for: a list of any length holds one group's
// layout in memory, never its pages.
class GroupListPages {
public:
    struct Heading {
        QDate date;
        QString institution;  // empty when the register's settings name none
    };
    GroupListPages(const ListTemplate &list, const ListedRows &rows, const Heading &heading);
    ~GroupListPages();
    GroupListPages(const GroupListPages &) = delete;
    GroupListPages &operator=(const GroupListPages &) = delete;

    // The next page; none after the last.
    std::optional<PreparedPage> next();
    // The students placed on the pages made so far, of the rows' count().
    int studentsPlaced() const;
    const QStringList &errors() const;

private:
    class Filling;
    std::unique_ptr<Filling> m_filling;
};

// The heading of a list printed on `date` from the register on `connection`: with the institution
// its settings name, when this account may read them; a list prints without it all the same.
GroupListPages::Heading listHeading(const Connection &connection, const QDate &date);

// Every page at once, telling `progress` of each and stopping (ActionWithdrawn) when it asks.
PreparedReport fillGroupList(const ListTemplate &list, const ListedRows &rows, const GroupListPages::Heading &heading,
                             WorkProgress &progress = WorkProgress::unwatched());
