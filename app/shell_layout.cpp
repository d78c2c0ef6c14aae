#include "app/shell_layout.h"

#include "app/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int kClientWidth = 988;
constexpr int kClientHeight = 499;
constexpr int kToolBarHeight = 137; // grows when larger text needs more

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
    c.ToolBarCorner = new QWidget(c.AdvToolBarPager1);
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

    c.ToolsPage = MakePage("ToolsPage");
    auto* tools = new QHBoxLayout(c.ToolsPage);
    tools->setContentsMargins(4, 0, 4, 0);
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
        c.StatusPanels[i]->setFixedWidth(widths[i]);
        c.StatusBar->addWidget(c.StatusPanels[i]);
    }
    window.setStatusBar(c.StatusBar);

    v->addWidget(c.AdvToolBarPager1);
    v->addWidget(c.AdvPager, 1);
}

void AddShellTabs(TShellControls& c, std::initializer_list<QWidget*> toolsRow, QWidget* stretched,
                  QWidget* devToolsPage) {
    auto* tools = static_cast<QHBoxLayout*>(c.ToolsPage->layout());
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
void FitToScreen(QMainWindow& window, QTabWidget* toolBar) {
    toolBar->setFixedHeight(qMax(kToolBarHeight, toolBar->minimumSizeHint().height()));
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
}
