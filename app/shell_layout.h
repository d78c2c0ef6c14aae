#pragma once

#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QMainWindow;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QWidget;

// The window's frame, each control with its name as objectName: the tool bar pager with its
// caption, the board pager and the status bar. The pages fill it with their own controls.
struct TShellControls {
    QTabWidget* AdvToolBarPager1 = nullptr;
    QLabel* AdvToolBarPager1Caption = nullptr; // the pager's caption area
    QWidget* ToolBarCorner = nullptr;          // the caption, then the Help button
    QWidget* ToolsPage = nullptr;
    QWidget* ToolsRow = nullptr; // the Tools tab's controls, scrolled when the window is narrow
    QScrollArea* ToolsScroll = nullptr;
    QWidget* WebPage = nullptr;     // its controls are the web page's
    QTabWidget* AdvPager = nullptr; // the board pages and the e-mail page
    QWidget* eMailPage = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanels[4] = {}; // panel 4 is the update panel's
};

// Makes the frame inside the window; the tabs come once the pages exist (AddShellTabs).
void BuildShell(QMainWindow& window, TShellControls& c);
// The Tools tab's row (left to right, `stretched` taking the spare room) and the tabs of
// both pagers.
void AddShellTabs(TShellControls& c, std::initializer_list<QWidget*> toolsRow, QWidget* stretched,
                  QWidget* devToolsPage);
// Puts the Help button at the right end of the tool bar's tab row, after the caption.
void AddHelpButton(TShellControls& c, QWidget* help);
// Sizes and centres the window once the start-up steps have hidden what the first page
// does not use.
void FitToScreen(QMainWindow& window, TShellControls& c);
