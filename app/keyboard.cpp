#include "app/keyboard.h"

#include "app/main_window.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QKeySequence>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>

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

} // namespace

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
}
