#include "app/shell_layout.h"

#include "app/controls.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 988;
constexpr int kClientHeight = 499;
constexpr int kToolBarHeight = 137; // grows when larger text needs more

// Keeps the tool bar as tall as its Tools row needs (a horizontal scroll bar included), also
// when the row's contents change: more sticks, another page's controls, larger text.
constexpr const char* kOwnLeast = "zentrivoOwnLeastWidth";

class TToolRowFit : public QObject {
public:
    TToolRowFit(QTabWidget* toolBar, QScrollArea* scroll, QWidget* row)
        : QObject(row), FToolBar(toolBar), FScroll(scroll), FRow(row) {
        row->installEventFilter(this);
        scroll->installEventFilter(this);
    }
    static void Fit(QTabWidget* toolBar, QScrollArea* scroll, QWidget* row) {
        // A button is never narrower than its caption (the row scrolls instead); captions
        // change with the stick and the page, so this follows every layout change.
        for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
            if (b->minimumWidth() != b->sizeHint().width())
                b->setMinimumWidth(b->sizeHint().width());
        // A group keeps its own least width, and is never narrower than its items.
        for (QGroupBox* g : row->findChildren<QGroupBox*>()) {
            if (!g->property(kOwnLeast).isValid())
                g->setProperty(kOwnLeast, g->minimumWidth());
            const int least = qMax(g->property(kOwnLeast).toInt(), g->minimumSizeHint().width());
            if (g->minimumWidth() != least)
                g->setMinimumWidth(least);
        }
        // Room for the scroll bar only while the row is wider than its place.
        const QSize least = row->minimumSizeHint();
        const bool scrolls = least.width() > scroll->viewport()->width();
        const int bar = scrolls ? scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        scroll->setMinimumHeight(least.height() + bar);
        toolBar->setFixedHeight(qMax(kToolBarHeight, toolBar->minimumSizeHint().height()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((watched == FRow && event->type() == QEvent::LayoutRequest) ||
            (watched == FScroll && event->type() == QEvent::Resize))
            Fit(FToolBar, FScroll, FRow);
        return false;
    }

private:
    QTabWidget* FToolBar;
    QScrollArea* FScroll;
    QWidget* FRow;
};

// Before it is shown a window's frame is not known (the desktop adds it), so a window sized to
// the whole screen may get a title bar that pushes its status bar off the bottom. Once the
// frame is known the window is made to fit, once; later moves are the user's.
class TFitOnceFramed : public QObject {
public:
    explicit TFitOnceFramed(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t != QEvent::Move && t != QEvent::Resize && t != QEvent::Show)
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isVisible() || !w->screen() || w->frameGeometry() == w->geometry())
            return false; // not framed yet (or never: no desktop)
        w->removeEventFilter(this);
        deleteLater();
        if (w->isMaximized() || w->isFullScreen())
            return false;
        const QRect area = w->screen()->availableGeometry();
        const QRect frame = w->frameGeometry();
        if (area.contains(frame))
            return false;
        const QSize margins = frame.size() - w->size();
        w->resize(w->size().boundedTo(area.size() - margins));
        const QSize framed = w->size() + margins;
        w->move(
            qBound(area.left(), frame.left(), qMax(area.left(), area.right() + 1 - framed.width())),
            qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() + 1 - framed.height())));
        return false;
    }
};

// The tool bar's right corner (the caption, then Help). A tab widget gives its corners their
// whole size hint and squeezes the tab bar into the rest, so a fixed hint hid tabs behind
// scroll arrows on a narrow window or with a wide font. This hint is at most the room the tabs
// leave: the caption is elided before any tab is cut. It never asks for less than its least size.
class TToolBarCorner : public QWidget {
public:
    explicit TToolBarCorner(QTabWidget* toolBar) : QWidget(toolBar), FToolBar(toolBar) {}
    QSize sizeHint() const override {
        const QSize own = QWidget::sizeHint();
        int room = FToolBar->width();
        if (QWidget* left = FToolBar->cornerWidget(Qt::TopLeftCorner);
            left && left->isVisibleTo(FToolBar))
            room -= left->sizeHint().width();
        if (FToolBar->tabBar()->isVisibleTo(FToolBar))
            room -= FToolBar->tabBar()->sizeHint().width();
        return {qMax(qMin(room, own.width()), minimumSizeHint().width()), own.height()};
    }

private:
    QTabWidget* FToolBar;
};

QWidget* MakePage(const char* name) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

void BuildShell(QMainWindow& window, TShellControls& c) {
    auto* central = new QWidget(&window);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    window.setCentralWidget(central);

    c.AdvToolBarPager1 = new QTabWidget(&window);
    c.AdvToolBarPager1->setObjectName(QStringLiteral("AdvToolBarPager1"));
    c.AdvToolBarPager1->setFixedHeight(kToolBarHeight);
    c.ToolBarCorner = new TToolBarCorner(c.AdvToolBarPager1);
    c.ToolBarCorner->setObjectName(QStringLiteral("ToolBarCorner"));
    auto* corner = new QHBoxLayout(c.ToolBarCorner);
    corner->setContentsMargins(0, 0, 4, 0); // clear of the frame edge
    corner->setSpacing(4);
    c.AdvToolBarPager1Caption = new TElidedLabel(c.ToolBarCorner);
    c.AdvToolBarPager1Caption->setObjectName(QStringLiteral("AdvToolBarPager1Caption"));
    c.AdvToolBarPager1Caption->setAlignment(Qt::AlignCenter);
    c.AdvToolBarPager1Caption->setContentsMargins(6, 0, 4, 0);
    corner->addWidget(c.AdvToolBarPager1Caption, 1);
    c.AdvToolBarPager1->setCornerWidget(c.ToolBarCorner, Qt::TopRightCorner);

    // The Tools tab scrolls its row sideways rather than cutting it or widening the window
    // past a small screen with large text; a control taking the focus is scrolled into view.
    c.ToolsPage = MakePage("ToolsPage");
    auto* page = new QVBoxLayout(c.ToolsPage);
    page->setContentsMargins(0, 0, 0, 0);
    auto* scroll = c.ToolsScroll = new QScrollArea(c.ToolsPage);
    scroll->setObjectName(QStringLiteral("ToolsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the row's controls, not the row
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    c.ToolsRow = MakePage("ToolsRow");
    auto* tools = new QHBoxLayout(c.ToolsRow);
    tools->setContentsMargins(4, 0, 4, 0);
    scroll->setWidget(c.ToolsRow);
    page->addWidget(scroll);
    new TToolRowFit(c.AdvToolBarPager1, scroll, c.ToolsRow);
    c.AdvPager = new QTabWidget(&window);
    c.AdvPager->setObjectName(QStringLiteral("AdvPager"));
    c.WebPage = MakePage("WebPage");
    c.eMailPage = MakePage("eMailPage");

    c.StatusBar = new QStatusBar(&window);
    c.StatusBar->setObjectName(QStringLiteral("StatusBar"));
    c.StatusBar->setSizeGripEnabled(false);
    const int widths[4] = {180, 165, 130, 50};
    for (int i = 0; i < 4; ++i) {
        c.StatusPanels[i] = new QLabel(c.StatusBar);
        c.StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        // The given widths as the least: larger text widens a panel rather than cutting it.
        c.StatusPanels[i]->setMinimumWidth(widths[i]);
        c.StatusBar->addWidget(c.StatusPanels[i]);
    }
    window.setStatusBar(c.StatusBar);

    v->addWidget(c.AdvToolBarPager1);
    v->addWidget(c.AdvPager, 1);
}

void AddShellTabs(TShellControls& c, std::initializer_list<QWidget*> toolsRow, QWidget* stretched,
                  QWidget* devToolsPage) {
    auto* tools = static_cast<QHBoxLayout*>(c.ToolsRow->layout());
    for (QWidget* w : toolsRow)
        tools->addWidget(w, w == stretched ? 1 : 0);
    tools->addStretch(0); // takes the room only while the write line is hidden

    c.AdvToolBarPager1->addTab(c.ToolsPage, QStringLiteral("Tools"));
    c.AdvToolBarPager1->addTab(c.WebPage, QStringLiteral("Web Update"));
    c.AdvToolBarPager1->addTab(devToolsPage, QStringLiteral("Dev Tools"));
    c.AdvToolBarPager1->setCurrentWidget(c.ToolsPage);
    // After the board pages' own tabs.
    c.AdvPager->addTab(c.eMailPage, QStringLiteral("eMail Files"));
}

void AddHelpButton(TShellControls& c, QWidget* help) {
    c.ToolBarCorner->layout()->addWidget(help);
}

// Laid out, not fixed: the window can be resized and larger text gets its room.
void FitToScreen(QMainWindow& window, TShellControls& c) {
    window.ensurePolished(); // sizes as they will be shown, fonts and style applied
    TToolRowFit::Fit(c.AdvToolBarPager1, c.ToolsScroll, c.ToolsRow);
    const QSize size = window.minimumSizeHint().expandedTo(QSize(kClientWidth, kClientHeight));
    QScreen* screen = window.screen();
    if (!screen) {
        window.resize(size);
        return;
    }
    // Large text scales every pixel: never open larger than the screen.
    const QRect area = screen->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    window.resize(size.boundedTo(area.size() - frame).expandedTo(window.minimumSizeHint()));
    window.move(area.center() - window.rect().center());
    if (frame.isNull())
        new TFitOnceFramed(&window);
}
