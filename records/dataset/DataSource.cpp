/*
 * Passes what one data set reports on to the controls bound to it, and lets a control's typing
 * start an edit. setDataSet registers this object as the observer; from then on the data set's
 * calls arrive at the private overrides, and tellLinks hands them to the links in the order they
 * were added. In the other direction, a control calls beginEdit before it accepts typing.
 */
#include "records/dataset/DataSource.h"

#include "records/dataset/TableDataSet.h"

#include <algorithm>
#include <utility>

DataSource::DataSource(QString name) : m_name(std::move(name)) {}

DataSource::~DataSource()
{
    // The list is emptied before the loop, so a link that calls removeLink from sourceDestroyed
    // does not disturb the iteration.
    for (DataLink *link : std::exchange(m_links, {}))
        link->sourceDestroyed();
    setDataSet(nullptr);
}

void DataSource::setDataSet(TableDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeObserver(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addObserver(this);
    // Sent after the pointer is replaced, so links that ask for the data set now get the new one,
    // or null.
    activeChanged();
}

bool DataSource::isActive() const
{
    return m_dataSet && m_dataSet->isActive();
}

void DataSource::addLink(DataLink *link)
{
    if (std::find(m_links.begin(), m_links.end(), link) == m_links.end())
        m_links.push_back(link);
}

void DataSource::removeLink(DataLink *link)
{
    std::erase(m_links, link);
}

bool DataSource::beginEdit()
{
    // A table the account may only read takes no typing; its boxes say so by being read-only.
    if (!isActive() || m_dataSet->isReadOnly())
        return false;
    switch (m_dataSet->state()) {
    case DataSetState::Edit:
    case DataSetState::Insert:
        return true;
    case DataSetState::Browse:
        // With no record to edit, typing starts a new one; an exception from either call passes on
        // to the control.
        if (m_dataSet->isEmpty())
            m_dataSet->insert();
        else
            m_dataSet->edit();
        return true;
    case DataSetState::Inactive:
        break;
    }
    return false;
}

bool DataSource::isRecordTouched() const
{
    if (m_dataSet && m_dataSet->isModified())
        return true;
    return std::any_of(m_links.begin(), m_links.end(), [](const DataLink *l) { return l->holdsTypedText(); });
}

template <typename Call>
void DataSource::tellLinks(Call call) const
{
    // A link may add or remove links while being told; iterating m_links itself would then use
    // invalidated iterators.
    const auto links = m_links;
    for (DataLink *link : links)
        call(*link);
}

void DataSource::activeChanged()
{
    tellLinks([](DataLink &l) { l.activeChanged(); });
}

void DataSource::viewReset()
{
    tellLinks([](DataLink &l) { l.viewReset(); });
}

void DataSource::rowsAboutToBeInserted(int first, int count)
{
    tellLinks([first, count](DataLink &l) { l.rowsAboutToBeInserted(first, count); });
}

void DataSource::rowsAboutToBeRemoved(int first, int count)
{
    tellLinks([first, count](DataLink &l) { l.rowsAboutToBeRemoved(first, count); });
}

void DataSource::rowsInserted(int first, int count)
{
    tellLinks([first, count](DataLink &l) { l.rowsInserted(first, count); });
}

void DataSource::rowsRemoved(int first, int count)
{
    tellLinks([first, count](DataLink &l) { l.rowsRemoved(first, count); });
}

void DataSource::rowChanged(int viewRow)
{
    tellLinks([viewRow](DataLink &l) { l.rowChanged(viewRow); });
}

void DataSource::currentRecordChanged(Scroll scroll)
{
    tellLinks([scroll](DataLink &l) { l.currentRecordChanged(scroll); });
}

void DataSource::fieldChanged(int field)
{
    tellLinks([field](DataLink &l) { l.fieldChanged(field); });
}

void DataSource::stateChanged()
{
    tellLinks([](DataLink &l) { l.stateChanged(); });
}

void DataSource::updateRecord()
{
    tellLinks([](DataLink &l) { l.updateRecord(); });
}
