/*
 * Builds a dialog for paper size, orientation and margins, and keeps its fields consistent while
 * the user edits them. The width and height fields show the sheet as it lies, while the layout is
 * built from the portrait size, so portraitSize converts between the two. Choosing a named paper
 * sets the fields, editing a side looks up the name again, and turning the sheet swaps the sides.
 * These handlers block the signals of what they set, so that they do not set each other off, and
 * end in validate, which rules the OK button.
 */
#include "report/PageSettingsDialog.h"

#include "report/PreparedReport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The sizes offered by name; any other is "Другой".
const QList<QPageSize::PageSizeId> namedSizes{QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::B5,
                                              QPageSize::Letter, QPageSize::Legal};

// The range clamps and the one decimal rounds whatever setValue is given, so a margin of 12.34 mm
// is shown and returned as 12.3. The parent owns the box.
QDoubleSpinBox *millimetres(QWidget *parent, const QString &name, double minimum)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(1);
    box->setRange(minimum, maxPaperMm);
    box->setSingleStep(1);
    box->setSuffix(QStringLiteral(" мм"));
    return box;
}

}  // namespace

PageSettingsDialog::PageSettingsDialog(const QPageLayout &layout, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PageSettingsDialog"));
    setWindowTitle(QStringLiteral("Параметры страницы"));

    auto *paperGroup = new QGroupBox(QStringLiteral("Бумага"), this);
    auto *paperForm = new QFormLayout(paperGroup);
    m_paper = new QComboBox(paperGroup);
    m_paper->setObjectName(QStringLiteral("PaperSize"));
    // Each item carries its size id as data; findData and paperChosen rely on that, not on the
    // text.
    for (QPageSize::PageSizeId id : namedSizes) {
        const QSizeF mm = QPageSize::size(id, QPageSize::Millimeter);
        m_paper->addItem(QStringLiteral("%1 (%2 × %3 мм)").arg(QPageSize::name(id)).arg(mm.width()).arg(mm.height()),
                         int(id));
    }
    // Must stay the last item: lookups that find no named size fall back on count() - 1.
    m_paper->addItem(QStringLiteral("Другой"), int(QPageSize::Custom));
    paperForm->addRow(QStringLiteral("Размер:"), m_paper);
    m_width = millimetres(paperGroup, QStringLiteral("PaperWidth"), 10);
    m_height = millimetres(paperGroup, QStringLiteral("PaperHeight"), 10);
    paperForm->addRow(QStringLiteral("Ширина:"), m_width);
    paperForm->addRow(QStringLiteral("Высота:"), m_height);

    // Radio buttons exclude each other within one parent, so orientation and scope each need a
    // group box of their own.
    auto *orientationGroup = new QGroupBox(QStringLiteral("Ориентация"), this);
    auto *orientationRow = new QHBoxLayout(orientationGroup);
    m_portrait = new QRadioButton(QStringLiteral("Книжная"), orientationGroup);
    m_portrait->setObjectName(QStringLiteral("Portrait"));
    m_landscape = new QRadioButton(QStringLiteral("Альбомная"), orientationGroup);
    m_landscape->setObjectName(QStringLiteral("Landscape"));
    orientationRow->addWidget(m_portrait);
    orientationRow->addWidget(m_landscape);

    auto *marginsGroup = new QGroupBox(QStringLiteral("Поля"), this);
    auto *marginsForm = new QFormLayout(marginsGroup);
    m_left = millimetres(marginsGroup, QStringLiteral("MarginLeft"), 0);
    m_top = millimetres(marginsGroup, QStringLiteral("MarginTop"), 0);
    m_right = millimetres(marginsGroup, QStringLiteral("MarginRight"), 0);
    m_bottom = millimetres(marginsGroup, QStringLiteral("MarginBottom"), 0);
    marginsForm->addRow(QStringLiteral("Левое:"), m_left);
    marginsForm->addRow(QStringLiteral("Верхнее:"), m_top);
    marginsForm->addRow(QStringLiteral("Правое:"), m_right);
    marginsForm->addRow(QStringLiteral("Нижнее:"), m_bottom);

    auto *scopeGroup = new QGroupBox(this);
    auto *scopeColumn = new QVBoxLayout(scopeGroup);
    m_currentPage = new QRadioButton(QStringLiteral("Применить к текущей странице"), scopeGroup);
    m_currentPage->setObjectName(QStringLiteral("ApplyToCurrentPage"));
    m_allPages = new QRadioButton(QStringLiteral("Применить ко всем страницам"), scopeGroup);
    m_allPages->setObjectName(QStringLiteral("ApplyToAllPages"));
    m_allPages->setChecked(true);
    scopeColumn->addWidget(m_currentPage);
    scopeColumn->addWidget(m_allPages);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("Problem"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    m_problem->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QHBoxLayout;
    auto *leftColumn = new QVBoxLayout;
    leftColumn->addWidget(paperGroup);
    leftColumn->addWidget(orientationGroup);
    leftColumn->addStretch();
    grid->addLayout(leftColumn);
    grid->addWidget(marginsGroup, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addWidget(scopeGroup);
    column->addWidget(m_problem);
    column->addWidget(buttons);

    // The fields show the sheet as it lies: width and height follow the orientation.
    const QSizeF portrait = layout.pageSize().size(QPageSize::Millimeter);
    const bool landscape = layout.orientation() == QPageLayout::Landscape;
    // A4 lying across has a portrait size of 210 × 297 and shows as 297 wide, 210 high.
    m_width->setValue(landscape ? portrait.height() : portrait.width());
    m_height->setValue(landscape ? portrait.width() : portrait.height());
    (landscape ? m_landscape : m_portrait)->setChecked(true);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    m_left->setValue(margins.left());
    m_top->setValue(margins.top());
    m_right->setValue(margins.right());
    m_bottom->setValue(margins.bottom());
    const int named = m_paper->findData(int(layout.pageSize().id()));
    m_paper->setCurrentIndex(named >= 0 ? named : m_paper->count() - 1);

    // Connected only after the fields are filled, as checking the landscape button above would
    // otherwise swap the sides just set. The activated signal reports the user's choice alone, not
    // setCurrentIndex.
    connect(m_paper, &QComboBox::activated, this, &PageSettingsDialog::paperChosen);
    for (QDoubleSpinBox *box : {m_width, m_height})
        connect(box, &QDoubleSpinBox::valueChanged, this, &PageSettingsDialog::sizeEdited);
    for (QDoubleSpinBox *box : {m_left, m_top, m_right, m_bottom})
        connect(box, &QDoubleSpinBox::valueChanged, this, &PageSettingsDialog::validate);
    // Turning the sheet swaps its sides.
    connect(m_landscape, &QRadioButton::toggled, this, [this] {
        // The landscape button toggles once per turn either way, since it and the portrait one
        // exclude each other. Both boxes are blocked, or sizeEdited would see the half-done swap:
        // from 210 × 297 the width is set first, giving 297 × 297 for a moment.
        const QSignalBlocker w(m_width), h(m_height);
        const double width = m_width->value();
        m_width->setValue(m_height->value());
        m_height->setValue(width);
        validate();
    });
    // The layout passed in may itself be one that the checks refuse.
    validate();
}

// Undoes the turn: 297 × 210 with landscape checked gives 210 × 297.
QSizeF PageSettingsDialog::portraitSize() const
{
    const QSizeF shown(m_width->value(), m_height->value());
    return m_landscape->isChecked() ? shown.transposed() : shown;
}

void PageSettingsDialog::paperChosen()
{
    const auto id = QPageSize::PageSizeId(m_paper->currentData().toInt());
    // The custom entry has no size of its own; the fields keep theirs for the user to edit.
    if (id == QPageSize::Custom)
        return;
    const QSizeF mm = QPageSize::size(id, QPageSize::Millimeter);
    // Without blocking, sizeEdited would run on the new width with the old height and could change
    // the paper name.
    const QSignalBlocker w(m_width), h(m_height);
    m_width->setValue(m_landscape->isChecked() ? mm.height() : mm.width());
    m_height->setValue(m_landscape->isChecked() ? mm.width() : mm.height());
    validate();
}

void PageSettingsDialog::sizeEdited()
{
    // QPageSize matches with a small tolerance but not a sheet turned round, hence the portrait
    // size. Only the name shown changes; the typed numbers stay.
    const QPageSize matched(portraitSize(), QPageSize::Millimeter);
    const int named = m_paper->findData(int(matched.id()));
    const QSignalBlocker blocker(m_paper);
    m_paper->setCurrentIndex(named >= 0 ? named : m_paper->count() - 1);
    validate();
}

void PageSettingsDialog::validate()
{
    QString problem;
    // Equal counts as too much, since nothing printable would remain: margins of 110 and 100 on a
    // sheet 210 mm wide are refused. The last check leaves to QPageLayout what the two sums let
    // through.
    if (m_left->value() + m_right->value() >= m_width->value())
        problem = QStringLiteral("Левое и правое поля вместе не должны быть шире листа.");
    else if (m_top->value() + m_bottom->value() >= m_height->value())
        problem = QStringLiteral("Верхнее и нижнее поля вместе не должны быть выше листа.");
    else if (!pageLayout().isValid())
        problem = QStringLiteral("Поля не помещаются на листе.");
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    m_ok->setEnabled(problem.isEmpty());
}

// Built afresh from the fields at each call, so validate tests the very layout the caller would
// get.
QPageLayout PageSettingsDialog::pageLayout() const
{
    const QMarginsF margins(m_left->value(), m_top->value(), m_right->value(), m_bottom->value());
    return paperLayout(portraitSize(), m_landscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait,
                       margins);
}

PageSettingsDialog::Scope PageSettingsDialog::scope() const
{
    return m_currentPage->isChecked() ? Scope::CurrentPage : Scope::AllPages;
}
