#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QStringList>
#include <QTableWidget>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QKeyEvent;

class QPushButton;
class QToolButton;

// A tool bar button (the glow button): text only, its name as objectName.
QToolButton* MakeGlowButton(QWidget* parent, const char* name, const QString& caption);

// Radio group: a captioned box of radio buttons laid out in columns; ItemIndex -1 when
// none is chosen. Clicked fires only for a user's choice.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(const QString& caption, QWidget* parent = nullptr);
    void SetItems(const QStringList& items);
    QStringList Items() const { return FItems; }
    void ClearItems() { SetItems({}); }
    int ItemIndex() const;
    void SetItemIndex(int index);
    int Columns() const { return FColumns; }
    void SetColumns(int columns);
signals:
    void Clicked(int index);

private:
    void Rebuild();
    QStringList FItems;
    int FColumns = 1;
    int FIndex = -1;
    QButtonGroup* FGroup;
    QGridLayout* FLayout;
    QWidget* FFocusAnchor;
};

// Check group: a captioned box of check boxes; CheckBoxClick fires for a user's change.
class TCheckGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TCheckGroup(const QString& caption, QWidget* parent = nullptr);
    void SetItems(const QStringList& items);
    QStringList Items() const { return FItems; }
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    int Count() const { return int(FItems.size()); }
signals:
    void CheckBoxClick(int index);

private:
    QStringList FItems;
    QList<class QCheckBox*> FBoxes;
    QGridLayout* FLayout;
    QWidget* FFocusAnchor;
};

// Data label: a caption with a data text beside it ("NL9000 File Selected" / "No File
// Selected").
class TDataLabel : public QWidget {
    Q_OBJECT
public:
    TDataLabel(const QString& caption, const QString& data, QWidget* parent = nullptr);
    QString Caption() const { return FCaption->text(); }
    QString Data() const { return FData->text(); }
    void SetData(const QString& data) { FData->setText(data); }

private:
    QLabel* FCaption;
    QLabel* FData;
};

// A string grid that tells when a key has been handled, so what it highlights can be drawn
// again from the state it shows (a key moves Qt's own selection as it likes).
class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;

signals:
    void KeyHandled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A board page's file frame: the PC grid on the left, the stick grid (always hidden) on
// the right.
class TParameterFrame : public QWidget {
    Q_OBJECT
public:
    explicit TParameterFrame(const QString& name, QWidget* parent = nullptr);
    // Under the PC grid when it lists nothing: which folder was looked in, how files get
    // there, and a button that opens that folder in the file manager.
    QWidget* EmptyPanel;
    QLabel* EmptyLBL;
    QPushButton* OpenFolderGB;
    void ShowEmptyState(const QString& text, const QString& folder);
    void HideEmptyState();
    QString EmptyFolder() const { return FEmptyFolder; }
signals:
    void OpenFolderRequested(const QString& folder);

private:
    QString FEmptyFolder;

public:
    QTableWidget* FilesonPCSG;
    QTableWidget* FilesonUSBSG;
};

// A caption that shows its text elided in the middle when it does not fit, so a long path
// never pushes its neighbours (the tool bar's tabs) away; text() keeps the whole text.
// Each line of a text with line breaks is elided on its own, so every line stays visible
// (the write plan: the source on the first line, the target on the second).
class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where a line too long loses its letters: in the middle (the default) or at its end,
    // for lines that put what must stay readable first.
    void SetElideMode(Qt::TextElideMode mode) {
        FElideMode = mode;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode FElideMode = Qt::ElideMiddle;
};
