#include "ui/DBEdit.h"

#include "records/dataset/TableDataSet.h"
#include "ui/FormSetup.h"
#include "ui/Messages.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace {
constexpr int unlimitedLength = 32767;
}

DBEdit::DBEdit(QWidget *parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &DBEdit::onTextEdited);
}

void DBEdit::setDataField(const QString &name)
{
    m_fieldName = name;
    refresh();
}

void DBEdit::attached()
{
    refresh();
}

void DBEdit::resolveField()
{
    TableDataSet *table = source() ? source()->dataSet() : nullptr;
    m_field = table && table->isActive() ? table->fieldIndex(m_fieldName) : -1;
    setReadOnly(table && table->isReadOnly());
    setMaxLength(m_field >= 0 && table->declaredSize(m_field) > 0 ? table->declaredSize(m_field) : unlimitedLength);
}

void DBEdit::activeChanged()
{
    refresh();
}

void DBEdit::fieldChanged(int field)
{
    // The field changed elsewhere (another box of it was left): show what the record now holds,
    // so that what every window shows is what will be written.
    if (field == m_field)
        refresh();
}

void DBEdit::rowChanged(int viewRow)
{
    // What the user types is never replaced: a record in editing keeps its values.
    const TableDataSet *table = source() ? source()->dataSet() : nullptr;
    if (table && viewRow == table->recNo() && !m_modified)
        refresh();
}

void DBEdit::refresh()
{
    m_refreshing = true;
    resolveField();
    const TableDataSet *table = source() ? source()->dataSet() : nullptr;
    const QString value = m_field >= 0 ? table->currentValue(m_field).value_or(QString()) : QString();
    // A stored value longer than the field's size (an imported one) is shown whole, not cut.
    if (value.size() > maxLength())
        setMaxLength(int(value.size()));
    setText(value);
    setCursorPosition(0);  // a value longer than the box shows its start
    m_modified = false;
    m_refreshing = false;
}

void DBEdit::onTextEdited(const QString &text)
{
    if (m_refreshing || m_modified)
        return;
    const int cursor = cursorPosition();
    bool editing = false;
    // Starting the edit may insert a new record, which refreshes this box too: keep what was typed.
    guarded([&] { editing = m_field >= 0 && source()->beginEdit(); });
    if (!editing) {
        refresh();
        return;
    }
    m_refreshing = true;
    setText(text);
    setCursorPosition(cursor);
    m_refreshing = false;
    m_modified = true;
}

void DBEdit::takeText()
{
    if (!m_modified || m_field < 0)
        return;
    m_modified = false;
    const QString typed = text();
    try {
        source()->dataSet()->setFieldValue(m_field, typed);
    } catch (...) {
        m_modified = true;
        throw;
    }
}

void DBEdit::updateRecord()
{
    takeText();
}

void DBEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_field >= 0) {
        refresh();
        selectAll();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!FormSetup::leavesControl(*event))
        return;
    if (m_modified && !guarded([this] { takeText(); }))
        setFocus();
}
