#pragma once

#include <QDialog>
#include <QPageLayout>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;

// "Параметры страницы": paper size, width and height, orientation and the four margins, applied to
// the page shown or to the whole report.
class PageSettingsDialog : public QDialog {
    Q_OBJECT

public:
    enum class Scope { CurrentPage, AllPages };

    explicit PageSettingsDialog(const QPageLayout &layout, QWidget *parent = nullptr);

    // Valid once the dialog is accepted.
    QPageLayout pageLayout() const;
    Scope scope() const;

private:
    void paperChosen();
    void sizeEdited();
    void validate();
    QSizeF portraitSize() const;

    QComboBox *m_paper;
    QDoubleSpinBox *m_width;
    QDoubleSpinBox *m_height;
    QRadioButton *m_portrait;
    QRadioButton *m_landscape;
    QDoubleSpinBox *m_left;
    QDoubleSpinBox *m_top;
    QDoubleSpinBox *m_right;
    QDoubleSpinBox *m_bottom;
    QRadioButton *m_currentPage;
    QRadioButton *m_allPages;
    QLabel *m_problem;
    QPushButton *m_ok;
};
