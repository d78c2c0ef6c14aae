#include "app/keyboard.h"

#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/dev_tools_page.h"
#include "app/pages/mail_page.h"
#include "app/pages/stick_panel.h"
#include "app/pages/update_panel.h"
#include "app/pages/web_page.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>

namespace {

// The next shown tab of `pager` in direction `step`, wrapping around.
void StepPage(QTabWidget* pager, int step) {
    const int n = pager->count();
    for (int i = 1; i < n; ++i) {
        const int index = ((pager->currentIndex() + step * i) % n + n) % n;
        if (pager->isTabVisible(index) && pager->isTabEnabled(index)) {
            pager->setCurrentIndex(index);
            return;
        }
    }
}

void OnKeys(TMainFrm& w, const QList<QKeySequence>& keys, const std::function<void()>& action) {
    for (const QKeySequence& k : keys) {
        auto* s = new QShortcut(k, &w);
        s->setContext(Qt::WindowShortcut);
        QObject::connect(s, &QShortcut::activated, &w, [&w, action] { w.Guard(action); });
    }
}

// The tab of the tool bar holding `control` comes to the front, so the control can be seen.
void ShowToolBarTabOf(TMainFrm& w, QWidget* control) {
    for (int i = 0; i < w.AdvToolBarPager1->count(); ++i)
        if (w.AdvToolBarPager1->widget(i)->isAncestorOf(control))
            w.AdvToolBarPager1->setCurrentIndex(i);
}

// A group gets the focus on its chosen item, else its first.
void FocusControl(QWidget* control) {
    const QList<QRadioButton*> items = control->findChildren<QRadioButton*>();
    QWidget* target = control;
    for (QRadioButton* r : items)
        if (r->isChecked())
            target = r;
    if (target == control && !items.isEmpty())
        target = items.first();
    target->setFocus(Qt::ShortcutFocusReason);
}

void Mnemonic(TMainFrm& w, const TMnemonic& m) {
    const QString name = QString::fromLatin1(m.Control);
    auto* control = w.findChild<QWidget*>(name);
    if (!control)
        return;
    const QString keys = QStringLiteral("Alt+%1").arg(QLatin1Char(m.Letter));
    const QString tip = control->toolTip();
    control->setToolTip(tip.isEmpty() ? keys
                                      : tip + QStringLiteral(" (") + keys + QLatin1Char(')'));
    OnKeys(w, {QKeySequence(keys)}, [&w, name, m] {
        auto* c = w.findChild<QWidget*>(name);
        if (!c)
            return;
        ShowToolBarTabOf(w, c);
        if (!c->isVisible() || !c->isEnabled())
            return; // not on this page, or not now: the key does nothing
        if (m.Click) {
            if (auto* b = qobject_cast<QAbstractButton*>(c)) {
                b->setFocus(Qt::ShortcutFocusReason);
                b->click();
            }
            return;
        }
        FocusControl(c);
    });
}

// The controls of `part` Tab stops at, in the order the window's focus chain has them now.
QList<QWidget*> TabStops(QWidget* part) {
    QList<QWidget*> stops;
    if (!part)
        return stops;
    QWidget* window = part->window();
    for (QWidget* it = window->nextInFocusChain(); it != window; it = it->nextInFocusChain())
        if ((it == part || part->isAncestorOf(it)) && (it->focusPolicy() & Qt::TabFocus) &&
            !it->focusProxy())
            stops << it;
    return stops;
}

// What the tab order walks through, first to last: the main job as it reads on screen
// (page, PCB version, the file, the stick, what else goes with the file, Write), then the
// rest of the tool bar. Pages not shown are skipped by Tab, so every page's controls can
// be in one chain.
QList<QWidget*> TabOrderParts(TMainFrm& w) {
    const TBoardPages& b = w.Boards();
    const TMailPage& mail = w.MailPage();
    const TStickPanel& sticks = w.StickPanel();
    QList<QWidget*> parts{w.AdvPager->tabBar(), b.PCBVersionRG};
    for (tSystem s : kSystems) // the pages' order
        parts << b.Frame(s)->FilesonPCSG << b.Frame(s)->OpenFolderGB << b.Frame(s)->FilesonUSBSG;
    parts << mail.MailRecipientListCG << mail.eMailNoteMemo << mail.StatusMemo << mail.CancelMailGB
          << mail.DriveComboBox << mail.DirectoryListBox << mail.CheckFileListBox
          << mail.FileTypeCB;
    parts << sticks.USBStickRG << b.BrowseFileGB << sticks.WipeSerialPlace << sticks.USBWriteGB
          << mail.SendMailGB;
    parts << w.WebPanel().DropBoxConnectGB << w.WebPanel().DownloadAllGB
          << w.DevTools().DevToolsPage;
    parts << w.HistoryGB << w.AdvToolBarPager1->tabBar() << w.ToolBarCorner;
    return parts;
}

} // namespace

void OrderFocus(TMainFrm& w) {
    QList<QWidget*> stops;
    for (QWidget* part : TabOrderParts(w))
        for (QWidget* stop : TabStops(part))
            if (!stops.contains(stop))
                stops << stop;
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

void InstallKeyboard(TMainFrm& w) {
    OnKeys(w, {QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)},
           [&w] { StepPage(w.AdvPager, +1); });
    OnKeys(w,
           {QKeySequence(Qt::CTRL | Qt::Key_PageUp),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
           [&w] { StepPage(w.AdvPager, -1); });
    for (const TMnemonic& m : kMnemonics)
        Mnemonic(w, m);

    // Write: the button's own rules (shown, enabled) decide, as for a click.
    if (auto* write = w.findChild<QToolButton*>(QStringLiteral("USBWriteGB"))) {
        write->setToolTip(QStringLiteral("Write the chosen file to the chosen USB stick "
                                         "(Ctrl+Return, Alt+W)"));
        OnKeys(w, {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
               [&w] {
                   auto* b = w.findChild<QToolButton*>(QStringLiteral("USBWriteGB"));
                   if (b && b->isVisible() && b->isEnabled())
                       b->click();
               });
    }
    // Tab leaves a grid: the arrows, Home, End and the page keys move within it.
    for (QAbstractItemView* view : w.findChildren<QAbstractItemView*>())
        view->setTabKeyNavigation(false);
    // The notes are plain lines: Tab moves on rather than typing a tab into them.
    for (QPlainTextEdit* memo : w.findChildren<QPlainTextEdit*>())
        memo->setTabChangesFocus(true);

    // A pager hands its focus to its tab bar; as a stop of its own it would send Tab from the
    // last control back to the tool bar's tabs rather than on to the board pages' tabs.
    for (QTabWidget* pager : {w.AdvPager, w.AdvToolBarPager1}) {
        pager->setFocusProxy(nullptr);
        pager->setFocusPolicy(Qt::NoFocus);
    }
    // A group keeps its place when it makes its items anew (sticks come and go).
    OrderFocus(w);
    // A control of the Tools row that takes the focus is scrolled into view on a narrow
    // window.
    QObject::connect(qApp, &QApplication::focusChanged, &w, [&w](QWidget*, QWidget* now) {
        if (now && w.ToolsRow->isAncestorOf(now))
            w.ToolsScroll->ensureWidgetVisible(now);
    });
    // The window opens with the focus on the board pages' tabs, where the main job starts.
    w.AdvPager->tabBar()->setFocus(Qt::OtherFocusReason);
}
