/*
 * Implements small reusable widgets: radio and check groups built from a string list, a
 * caption-and-data label pair, a string grid that signals after handling a key, a file frame with
 * two grids and an empty-state panel, an eliding label and a tool bar button factory. The groups
 * recreate their buttons whenever the items change. They then rethread the focus chain from a
 * hidden anchor, so Tab keeps the group's place. TRadioGroup keeps its own chosen index beside the
 * button group's checked state, set by user clicks and by SetItemIndex.
 */
#include "app/controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A stop that is never shown (Tab passes it by) and holds a group's place in the window's
// focus chain: items made anew are put right after it, where the group's old items were,
// rather than at the end of the chain.
QWidget* MakeFocusAnchor(QWidget* group) {
    auto* anchor = new QWidget(group);
    anchor->setObjectName(QStringLiteral("FocusAnchor"));
    anchor->setFocusPolicy(Qt::TabFocus);
    anchor->hide();
    return anchor;
}

// Chains each item after the one before it, starting from the anchor: anchor, item 0, item 1 and
// so on.
template <typename TItem> void PlaceAfter(QWidget* anchor, const QList<TItem*>& items) {
    QWidget* previous = anchor;
    for (TItem* item : items) {
        QWidget::setTabOrder(previous, item);
        previous = item;
    }
}

} // namespace

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), FGroup(new QButtonGroup(this)), FLayout(new QGridLayout(this)),
      FFocusAnchor(MakeFocusAnchor(this)) {
    FLayout->setContentsMargins(6, 4, 6, 4);
    FLayout->setSpacing(2);
    // idClicked comes only from the user's clicks, not from setChecked, so FIndex and Clicked
    // follow real choices and programmatic changes stay silent.
    connect(FGroup, &QButtonGroup::idClicked, this, [this](int id) {
        FIndex = id;
        emit Clicked(id);
    });
}

void TRadioGroup::SetItems(const QStringList& items) {
    FItems = items;
    // New items drop any earlier choice.
    FIndex = -1;
    Rebuild();
}

void TRadioGroup::Rebuild() {
    // Old buttons leave the group and are deleted before the new ones are made, which also takes
    // them out of the layout.
    for (QAbstractButton* b : FGroup->buttons()) {
        FGroup->removeButton(b);
        delete b;
    }
    const int columns = qMax(1, FColumns);
    // Rows are the item count divided by columns, rounded up, and items fill column by column: 5
    // items in 2 columns give 3 rows, items 0 to 2 in column 0 and items 3 and 4 in column 1.
    const int rows = (int(FItems.size()) + columns - 1) / columns;
    for (int i = 0; i < FItems.size(); ++i) {
        auto* b = new QRadioButton(FItems[i], this);
        b->setObjectName(objectName() + QStringLiteral("Item%1").arg(i));
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed); // never cut a label
        FGroup->addButton(b, i);
        FLayout->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
        // When called from SetColumns, the chosen item is checked again in its new place.
        b->setChecked(i == FIndex);
    }
    PlaceAfter(FFocusAnchor, FGroup->buttons());
}

int TRadioGroup::ItemIndex() const {
    return FIndex;
}

void TRadioGroup::SetItemIndex(int index) {
    // Any index outside the items becomes -1, meaning none chosen.
    FIndex = (index >= 0 && index < FItems.size()) ? index : -1;
    if (FIndex < 0) {
        // An exclusive group will not let its checked button be unchecked, so exclusivity is
        // lifted while every button is cleared.
        FGroup->setExclusive(false);
        for (QAbstractButton* b : FGroup->buttons())
            b->setChecked(false);
        FGroup->setExclusive(true);
    } else if (QAbstractButton* b = FGroup->button(FIndex)) {
        b->setChecked(true);
    }
}

void TRadioGroup::SetColumns(int columns) {
    // Column counts below 1 become 1.
    FColumns = qMax(1, columns);
    Rebuild();
}

TCheckGroup::TCheckGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent), FLayout(new QGridLayout(this)),
      FFocusAnchor(MakeFocusAnchor(this)) {
    FLayout->setContentsMargins(6, 4, 6, 4);
    FLayout->setSpacing(2);
}

void TCheckGroup::SetItems(const QStringList& items) {
    // The old boxes are deleted together with their checked states; callers set them again
    // afterwards.
    qDeleteAll(FBoxes);
    FBoxes.clear();
    FItems = items;
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QCheckBox(items[i], this);
        b->setObjectName(objectName() + QStringLiteral("Item%1").arg(i));
        FLayout->addWidget(b, i, 0);
        // Each box reports its own index, captured when it was made.
        connect(b, &QCheckBox::clicked, this, [this, i] { emit CheckBoxClick(i); });
        FBoxes << b;
    }
    PlaceAfter(FFocusAnchor, FBoxes);
}

bool TCheckGroup::Checked(int index) const {
    // An index outside the boxes reads as unchecked.
    return index >= 0 && index < FBoxes.size() && FBoxes[index]->isChecked();
}

void TCheckGroup::SetChecked(int index, bool checked) {
    if (index >= 0 && index < FBoxes.size())
        FBoxes[index]->setChecked(checked);
}

TDataLabel::TDataLabel(const QString& caption, const QString& data, QWidget* parent)
    : QWidget(parent), FCaption(new QLabel(caption, this)), FData(new QLabel(data, this)) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(4, 2, 4, 2);
    QFont bold = FCaption->font();
    bold.setBold(true);
    FCaption->setFont(bold);
    FCaption->setObjectName(QStringLiteral("Caption"));
    FData->setObjectName(QStringLiteral("Data"));
    FData->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(FCaption);
    l->addWidget(FData, 1);
}

namespace {
// Builds a read-only grid that selects one whole row at a time, with both headers hidden.
QTableWidget* MakeGrid(QWidget* parent, const QString& name) {
    auto* g = new TStringGrid(parent);
    g->setObjectName(name);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setTabKeyNavigation(false); // Tab leaves the grid; the arrows move the row
    g->horizontalHeader()->hide(); // fixed rows are ordinary rows drawn bold
    g->verticalHeader()->hide();
    g->setFont(QFont(QStringLiteral("Tahoma"), 8));
    // Rows are at least 22 px high, or the font's height plus 6 px when that is more.
    g->verticalHeader()->setDefaultSectionSize(qMax(22, g->fontMetrics().height() + 6));
    return g;
}
} // namespace

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    // The base class handles the key first, so KeyHandled arrives after Qt has moved its
    // selection.
    QTableWidget::keyPressEvent(event);
    emit KeyHandled();
}

TParameterFrame::TParameterFrame(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    FilesonPCSG = MakeGrid(this, QStringLiteral("FilesonPCSG"));
    FilesonUSBSG = MakeGrid(this, QStringLiteral("FilesonUSBSG"));
    EmptyPanel = new QWidget(this);
    EmptyPanel->setObjectName(QStringLiteral("EmptyPanel"));
    auto* empty = new QHBoxLayout(EmptyPanel);
    empty->setContentsMargins(4, 4, 4, 4);
    EmptyLBL = new QLabel(EmptyPanel);
    EmptyLBL->setObjectName(QStringLiteral("EmptyLBL"));
    EmptyLBL->setWordWrap(true);
    EmptyLBL->setTextInteractionFlags(Qt::TextSelectableByMouse);
    OpenFolderGB = new QPushButton(QStringLiteral("Open Folder"), EmptyPanel);
    OpenFolderGB->setObjectName(QStringLiteral("OpenFolderGB"));
    empty->addWidget(EmptyLBL, 1);
    empty->addWidget(OpenFolderGB, 0, Qt::AlignTop);
    EmptyPanel->hide();
    connect(OpenFolderGB, &QPushButton::clicked, this,
            [this] { emit OpenFolderRequested(FEmptyFolder); });
    auto* left = new QVBoxLayout;
    left->addWidget(FilesonPCSG, 1);
    left->addWidget(EmptyPanel);
    l->addLayout(left, 1);
    l->addWidget(FilesonUSBSG, 1);
    // Only the PC grid and the empty panel take part in the visible layout; the stick grid is
    // added but hidden.
    FilesonUSBSG->hide();
}

void TParameterFrame::ShowEmptyState(const QString& text, const QString& folder) {
    FEmptyFolder = folder;
    EmptyLBL->setText(text);
    OpenFolderGB->setToolTip(QDir::toNativeSeparators(folder));
    EmptyPanel->show();
}

void TParameterFrame::HideEmptyState() {
    FEmptyFolder.clear();
    EmptyPanel->hide();
}

QSize TElidedLabel::sizeHint() const {
    // Room for a typical selection; longer texts are elided rather than widening the bar.
    const QSize full = QLabel::sizeHint();
    // Capped at 70 average characters; with a character width of 6 px that is 420 px, however long
    // the text.
    return {qMin(full.width(), fontMetrics().averageCharWidth() * 70), full.height()};
}

QSize TElidedLabel::minimumSizeHint() const {
    // As wide as a few letters, as high as all the lines.
    const int lines = int(text().count(QLatin1Char('\n'))) + 1;
    const QMargins m = contentsMargins();
    return {fontMetrics().averageCharWidth() * 8,
            qMax(QLabel::minimumSizeHint().height(),
                 lines * fontMetrics().lineSpacing() + m.top() + m.bottom())};
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QStringList lines = text().split(QLatin1Char('\n'));
    QStringList shown;
    for (const QString& line : lines)
        shown << fontMetrics().elidedText(line, FElideMode, area.width());
    painter.drawText(area, int(alignment()), shown.join(QLatin1Char('\n')));
}

QToolButton* MakeGlowButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // At least 96 by 60; the width may grow with the caption, while the height stays fixed.
    b->setMinimumSize(96, 60);
    b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return b;
}
