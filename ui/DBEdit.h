#pragma once

#include "ui/DataBindings.h"

#include <QLineEdit>

// An edit box bound to one field of the data source's current record. Typing puts the record
// into editing (or starts a new one on an empty view); the text goes into the record when the
// user leaves the box within its window, or when the store asks for typed text before a write.
// Escape puts back the value the record holds.
class DBEdit : public QLineEdit, public NotifiedBoundControl {
    Q_OBJECT
    Q_PROPERTY(QString dataSource READ dataSourceName WRITE setDataSource)
    Q_PROPERTY(QString dataField READ dataField WRITE setDataField)

public:
    explicit DBEdit(QWidget *parent = nullptr);

    QString dataField() const { return m_fieldName; }
    void setDataField(const QString &name);

    bool holdsTypedText() const override { return m_modified; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void attached() override;
    void activeChanged() override;  // the fields are those of the table as opened
    void currentRecordChanged(DataSetObserver::Scroll) override { refresh(); }
    void rowChanged(int viewRow) override;  // the current record may have been changed elsewhere
    void fieldChanged(int field) override;
    void updateRecord() override;

    void resolveField();
    void refresh();
    void takeText();
    void onTextEdited(const QString &text);

    QString m_fieldName;
    int m_field = -1;
    bool m_modified = false;
    bool m_refreshing = false;
};
