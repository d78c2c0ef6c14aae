// The window on small screens with large text, and driven from the keyboard alone.
#include "app/controls.h"
#include "app/keyboard.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/mail_page.h"
#include "app/pages/stick_panel.h"
#include "app/pages/update_panel.h"
#include "support/host_paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <functional>

#include <algorithm>
#include <optional>

#include "app/window_fixture.h"

namespace {

struct FitFixture : MainWindowFixture {
    std::unique_ptr<TMainFrm> MakeWindow() { return std::make_unique<TMainFrm>(Services()); }

    // One K310 file on the PC and the stick "TECHSTICK" at `root`; the window shown and
    // active. Null when the file cannot be made.
    std::unique_ptr<TMainFrm> ShownWithAK310FileAndAStick(const QString& root) {
        const QString folder = docs + QStringLiteral("/Zentrivo/K310_mf");
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/K310V4_LoadOnly.kfwf"));
        if (!f.open(QIODevice::WriteOnly) || f.write("load only firmware") < 0)
            return nullptr;
        f.close();
        QDir().mkpath(root);
        drives.Insert({root, QStringLiteral("TECHSTICK"), QStringLiteral("FAT32"), 4000000000});
        auto w = MakeWindow();
        w->show();
        QApplication::setActiveWindow(w.get());
        w->activateWindow();
        QApplication::processEvents();
        return w;
    }
};

// Room a desktop leaves a window on a screen: a title bar and a panel.
constexpr int kTitleBar = 32;
constexpr int kPanel = 36;

// Controls whose text must show whole: buttons, radio and check boxes, group titles,
// plain labels (elided labels shorten their text on purpose).
QStringList ClippedTexts(QWidget& window) {
    QStringList clipped;
    for (QWidget* c : window.findChildren<QWidget*>()) {
        if (!c->isVisible() || c->visibleRegion().isEmpty())
            continue;
        QString text;
        int need = 0;
        if (auto* b = qobject_cast<QAbstractButton*>(c)) {
            text = b->text();
            need = b->sizeHint().width();
        } else if (auto* g = qobject_cast<QGroupBox*>(c)) {
            text = g->title();
            need = g->fontMetrics().horizontalAdvance(g->title()) + 8;
        } else if (auto* e = qobject_cast<TElidedLabel*>(c)) {
            // Shortened sideways on purpose, but every line of it shows (the write line's
            // source and target).
            if (e->height() < e->minimumSizeHint().height())
                clipped << QStringLiteral("%1 \"%2\" %3 lines high < %4")
                               .arg(c->objectName(), e->text())
                               .arg(e->height())
                               .arg(e->minimumSizeHint().height());
            continue;
        } else if (auto* l = qobject_cast<QLabel*>(c)) {
            if (l->wordWrap() || !l->pixmap().isNull())
                continue;
            text = l->text();
            need = l->minimumSizeHint().width();
        }
        if (!text.isEmpty() && c->width() < need)
            clipped << QStringLiteral("%1 \"%2\" %3 < %4")
                           .arg(c->objectName(), text)
                           .arg(c->width())
                           .arg(need);
    }
    return clipped;
}

// Run by LeastSizeFitsSmallScreensWithLargeText in a child process with QT_FONT_DPI set:
// every page's least size fits the screen, and at the screen's size no text is cut.
TEST_F(FitFixture, LeastSizeOnOneScreen) {
    const QString screen = qEnvironmentVariable("ZENTRIVO_FIT_SCREEN");
    if (screen.isEmpty())
        GTEST_SKIP() << "runs inside LeastSizeFitsSmallScreensWithLargeText";
    const QStringList wh = screen.split(QLatin1Char('x'));
    ASSERT_EQ(wh.size(), 2);

    // A stick with a long label, listed and chosen; a file chosen on the K310 page, so the
    // write line holds its two lines there.
    const QString k310 = docs + QStringLiteral("/Zentrivo/K310_mf");
    QDir().mkpath(k310);
    QFile file(k310 + QStringLiteral("/K310V4_LoadOnly.kfwf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("load only firmware");
    file.close();
    const QString root = tmp.filePath(QStringLiteral("sticks/TECHSTICK"));
    QDir().mkpath(root);
    drives.Insert({root, QStringLiteral("TECHSTICK"), QStringLiteral("FAT32"), 4000000000});
    auto w = MakeWindow();
    // It opens no larger than the screen it is on.
    // Large text scales every pixel here: the screen is smaller in the window's pixels.
    const QRect area = w->screen()->availableGeometry();
    const qreal scale = w->devicePixelRatioF();
    EXPECT_NEAR(area.width() * scale, wh[0].toInt(), 2);
    EXPECT_NEAR(area.height() * scale, wh[1].toInt(), 2);
    const QSize room(area.width(), area.height() - qRound((kTitleBar + kPanel) / scale));
    EXPECT_LE(w->width(), area.width());
    EXPECT_LE(w->height(), area.height());
    w->show();
    ChooseStick(*w, 0);
    ShowPage(*w, w->Boards().K310Page);
    QTableWidget* grid = w->Boards().Frame(stK310)->FilesonPCSG;
    for (int row = 2;
         row < grid->rowCount() && !w->ToolBarCaption().contains(QStringLiteral("Load Only"));
         ++row)
        emit grid->cellClicked(row, 0);
    ASSERT_EQ(w->Boards().WritePlanLBL->text().count(QLatin1Char('\n')), 1)
        << w->Boards().WritePlanLBL->text().toStdString();
    for (int bar = 0; bar < w->AdvToolBarPager1->count(); ++bar) {
        if (!w->AdvToolBarPager1->isTabVisible(bar))
            continue;
        w->AdvToolBarPager1->setCurrentIndex(bar);
        for (int page = 0; page < w->AdvPager->count(); ++page) {
            w->AdvPager->setCurrentIndex(page);
            QApplication::processEvents();
            const QString where = w->AdvToolBarPager1->tabText(bar) + QStringLiteral(" / ") +
                                  w->AdvPager->tabText(page);
            SCOPED_TRACE(where.toStdString());
            const QSize least = w->minimumSizeHint();
            EXPECT_LE(least.width(), room.width());
            EXPECT_LE(least.height(), room.height());
            w->resize(room);
            for (int i = 0; i < 4; ++i) // the scroll area and the rows settle in turns
                QApplication::processEvents();
            EXPECT_EQ(ClippedTexts(*w).join(QLatin1Char('\n')).toStdString(), "");
        }
    }
}

TEST_F(FitFixture, LeastSizeFitsSmallScreensWithLargeText) {
    if (!qEnvironmentVariable("ZENTRIVO_FIT_SCREEN").isEmpty())
        GTEST_SKIP();
    struct Case {
        const char* Screen;
        const char* FontDpi;
    };
    for (const Case& c : {Case{"1024x768", "144"}, Case{"1280x800", "192"}}) {
        SCOPED_TRACE(c.Screen);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_FONT_DPI"), QString::fromLatin1(c.FontDpi));
        env.insert(QStringLiteral("ZENTRIVO_FIT_SCREEN"), QString::fromLatin1(c.Screen));
        // The offscreen screen of that size and text scale.
        const QStringList wh = QString::fromLatin1(c.Screen).split(QLatin1Char('x'));
        const QString config = tmp.filePath(QStringLiteral("screen.json"));
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, "
                               "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                               "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                    .arg(wh[0], wh[1])
                    .toUtf8());
        f.close();
        // By a name without a folder: the platform's arguments are split at colons, so a
        // path with a drive letter would be cut.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=screen.json"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FitFixture.LeastSizeOnOneScreen")});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    }
}

// Each letter reaches one control only.
TEST(Keyboard, MnemonicsDoNotClash) {
    QSet<QChar> letters{QLatin1Char('H')}; // "&Help"
    for (const TMnemonic& m : kMnemonics) {
        const QChar c = QLatin1Char(m.Letter);
        EXPECT_FALSE(letters.contains(c)) << m.Control;
        letters.insert(c);
    }
}

} // namespace

namespace {

// A first start: the empty listings name the folder they looked in, say how files get there
// and open that folder; a page with files shows none of it.
TEST_F(FitFixture, EmptyListingsNameTheirFolderAndOpenIt) {
    auto w = MakeWindow();
    w->show();
    const QString product = docs + QStringLiteral("/Zentrivo/");
    struct Case {
        const char* Name;
        QWidget* Page;
        TParameterFrame* Frame;
        QString Folder;
        bool Containers;
    };
    TBoardPages& b = w->Boards();
    const Case cases[] = {
        {"K310", b.K310Page, b.Frame(stK310), product + QStringLiteral("K310_mf"), false},
        {"HX310", b.HX310Page, b.Frame(stHX310), product + QStringLiteral("HX310_mf"), false},
        {"V8800", b.V8800ListPage, b.Frame(stV8800), product + QStringLiteral("V8800_mf"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ShowPage(*w, b.K310Page == c.Page ? b.W310Page : b.K310Page);
        ShowPage(*w, c.Page);
        QApplication::processEvents();
        ASSERT_TRUE(c.Frame->EmptyPanel->isVisibleTo(w.get()));
        const QString text = c.Frame->EmptyLBL->text();
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(QDir::cleanPath(c.Folder))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\"Web Update Files\" on the Web Update tab")));
        EXPECT_EQ(text.contains(QStringLiteral(".24d")), c.Containers);
        system.OpenedUrls.clear();
        c.Frame->OpenFolderGB->click();
        ASSERT_EQ(system.OpenedUrls.size(), 1);
        EXPECT_EQ(QUrl(system.OpenedUrls[0]).toLocalFile(), QDir::cleanPath(c.Folder));
        EXPECT_TRUE(QFileInfo(c.Folder).isDir());
    }
    // Files there: the listing is no longer empty.
    QFile f(product + QStringLiteral("K310_mf/K310V4_LoadOnly.kfwf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("firmware");
    f.close();
    ShowPage(*w, b.W310Page);
    ShowPage(*w, b.K310Page);
    EXPECT_FALSE(b.Frame(stK310)->EmptyPanel->isVisibleTo(w.get()));
    // A folder that cannot be opened is told, not ignored.
    system.OpenUrlResult = false;
    dialogs.Messages.clear();
    b.Frame(stV8800)->OpenFolderGB->click();
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
}

} // namespace

namespace {

// Lets the window's loop run until `done` holds; false after `ms` (a failure gtest sees, where
// QTRY_VERIFY's would go unreported).
bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Presses Tab until `target` (or, for a group, one of its items) has the focus; false after
// `limit` presses.
bool TabTo(QWidget& window, QWidget* target, int limit = 40) {
    const auto there = [target] {
        QWidget* at = QApplication::focusWidget();
        return at && target->isAncestorOf(at);
    };
    for (int i = 0; i < limit; ++i) {
        if (there())
            return true;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                        Qt::Key_Tab);
    }
    return there();
}

// The main job with the keyboard alone: to the K310 page, a row, the stick, Write; the file
// lands on the stick. Tab reaches the grid and leaves it again; focus alone selects nothing.
TEST_F(FitFixture, MainJobWithTheKeyboardAlone) {
    const QString root = tmp.filePath(QStringLiteral("sticks/TECHSTICK"));
    auto w = ShownWithAK310FileAndAStick(root);
    ASSERT_TRUE(w);

    // Ctrl+PgDn: V8800 -> K310; Ctrl+PgUp back and forth again; Ctrl+Tab as well.
    const auto key = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
        QTest::keyClick(at, Qt::Key(k), m);
        QApplication::processEvents();
    };
    ASSERT_EQ(w->AdvPager->currentWidget(), w->Boards().V8800ListPage);
    key(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w->AdvPager->currentWidget(), w->Boards().K310Page);
    key(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w->AdvPager->currentWidget(), w->Boards().V8800ListPage);
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(w->AdvPager->currentWidget(), w->Boards().K310Page);

    // Tab reaches the grid; reaching it selects nothing.
    QTableWidget* grid = w->Boards().Frame(stK310)->FilesonPCSG;
    const QString captionBefore = w->ToolBarCaption();
    ASSERT_TRUE(TabTo(*w, grid));
    EXPECT_EQ(w->ToolBarCaption(), captionBefore);
    EXPECT_TRUE(grid->selectionModel()->selectedRows().isEmpty());
    // The arrows choose the row (the catalogue's first V4 entry is row 2).
    int guard = 0;
    while (w->ToolBarCaption() == captionBefore && ++guard < 12)
        key(Qt::Key_Down);
    EXPECT_TRUE(w->ToolBarCaption().startsWith(QStringLiteral("Selected - ")))
        << w->ToolBarCaption().toStdString();
    // Down until the row of the file that is there (the plan follows the row).
    guard = 0;
    while (!w->ToolBarCaption().contains(QStringLiteral("Load Only")) && ++guard < 14)
        key(Qt::Key_Down);
    ASSERT_TRUE(w->ToolBarCaption().contains(QStringLiteral("Load Only")))
        << w->ToolBarCaption().toStdString();
    // Tab leaves the grid at once.
    key(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), grid);

    // Alt+S: the stick list; Space chooses the stick; Ctrl+Return writes.
    key(Qt::Key_S, Qt::AltModifier);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(w->StickPanel().USBStickRG->isAncestorOf(QApplication::focusWidget()));
    key(Qt::Key_Space);
    EXPECT_TRUE(w->StickPanel().USBWriteGB->isEnabled());
    EXPECT_TRUE(w->StickPanel().USBWriteGB->toolTip().contains(QStringLiteral("Ctrl+Return")));
    dialogs.MessageAnswers = {TMsgResult::Ok, TMsgResult::Ok, TMsgResult::Ok};
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] {
        return QFileInfo::exists(root + QStringLiteral("/K310_bin/K310V4.bin"));
    })) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
    QFile written(root + QStringLiteral("/K310_bin/K310V4.bin"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("load only firmware"));
}

} // namespace

namespace {

// What a Tab stop is, in the words of the main job; anything else by its name.
QString StopName(TMainFrm& w, QWidget* stop) {
    TBoardPages& b = w.Boards();
    TStickPanel& sticks = w.StickPanel();
    const std::optional<tSystem> family = b.CurrentFamily();
    const struct {
        QWidget* Control;
        const char* Name;
    } names[] = {
        {w.AdvPager->tabBar(), "pages"},
        {family ? b.Frame(*family)->FilesonPCSG : nullptr, "grid"},
        {family ? b.Frame(*family)->OpenFolderGB : nullptr, "open folder"},
        {family ? b.Frame(*family)->FilesonUSBSG : nullptr, "stick grid"},
        {b.BrowseFileGB, "browse"},
        {sticks.WriteWipeFileGB, "wipe"},
        {sticks.SerialNumberEDT, "serial"},
        {sticks.USBWriteGB, "write"},
        {w.MailPage().SendMailGB, "send"},
        {w.HistoryGB, "history"},
        {w.AdvToolBarPager1->tabBar(), "tool tabs"},
        {w.UpdatePanel().HelpGB, "help"},
    };
    for (const auto& n : names)
        if (n.Control == stop)
            return QString::fromLatin1(n.Name);
    if (b.PCBVersionRG->isAncestorOf(stop))
        return QStringLiteral("pcb");
    if (sticks.USBStickRG->isAncestorOf(stop))
        return QStringLiteral("stick");
    if (w.eMailPage->isAncestorOf(stop))
        return QStringLiteral("mail");
    return stop->objectName() + QLatin1Char('/') +
           QString::fromLatin1(stop->metaObject()->className());
}

// The stops one key visits from the board pages' tabs until it is back there (at most 60).
QStringList WalkTabs(TMainFrm& w, Qt::Key key) {
    w.AdvPager->tabBar()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QStringList names;
    for (int i = 0; i < 60; ++i) {
        QWidget* at = QApplication::focusWidget();
        if (!at)
            return names << QStringLiteral("(no focus)");
        if (i > 0 && at == w.AdvPager->tabBar())
            return names;
        EXPECT_TRUE(at->isVisible() && at->isEnabled()) << StopName(w, at).toStdString();
        names << StopName(w, at);
        QTest::keyClick(at, key);
        QApplication::processEvents();
    }
    return names << QStringLiteral("(no way back)");
}

// The names joined, the e-mail page's own controls as one.
QString Joined(QStringList names) {
    for (qsizetype i = names.size() - 1; i > 0; --i)
        if (names[i] == QStringLiteral("mail") && names[i - 1] == names[i])
            names.removeAt(i);
    return names.join(QLatin1Char(','));
}

// Tab walks the main job in screen order, one stop per group and per grid, and Shift+Tab
// walks it backwards; reaching a grid or a group chooses nothing.
TEST_F(FitFixture, TabOrderFollowsTheMainJob) {
    const QString root = tmp.filePath(QStringLiteral("sticks/TECHSTICK"));
    auto w = ShownWithAK310FileAndAStick(root);
    ASSERT_TRUE(w);
    // The window opens where the main job starts.
    EXPECT_EQ(QApplication::focusWidget(), w->AdvPager->tabBar());
    ChooseStick(*w, 0);

    TBoardPages& b = w->Boards();
    const QString tail = QStringLiteral("history,tool tabs,help");
    struct Case {
        const char* Name;
        QWidget* Page;
        QString Stops;
    };
    const Case cases[] = {
        {"V8800, nothing listed", b.V8800ListPage,
         QStringLiteral("pages,grid,open folder,stick grid,stick,browse,serial,write,") + tail},
        {"K310, a file chosen", b.K310Page,
         QStringLiteral("pages,pcb,grid,stick grid,stick,browse,wipe,write,") + tail},
        {"e-mail", w->eMailPage, QStringLiteral("pages,mail,stick,browse,send,") + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ShowPage(*w, c.Page);
        QApplication::processEvents();
        if (c.Page == b.K310Page) {
            QTableWidget* grid = b.Frame(stK310)->FilesonPCSG;
            for (int row = 2; row < grid->rowCount() &&
                              !w->ToolBarCaption().contains(QStringLiteral("Load Only"));
                 ++row)
                emit grid->cellClicked(row, 0);
            ASSERT_TRUE(w->StickPanel().USBWriteGB->isEnabled())
                << w->ToolBarCaption().toStdString();
        }
        const QString caption = w->ToolBarCaption();
        const int stick = w->StickPanel().USBStickRG->ItemIndex();
        QString stops = c.Stops;
        if (!w->MailPage().SendMailGB->isEnabled()) // nothing chosen to send yet
            stops.remove(QStringLiteral("send,"));
        EXPECT_EQ(Joined(WalkTabs(*w, Qt::Key_Tab)).toStdString(), stops.toStdString());
        QStringList backward = WalkTabs(*w, Qt::Key_Backtab);
        std::reverse(backward.begin() + 1, backward.end());
        EXPECT_EQ(Joined(backward).toStdString(), stops.toStdString());
        // Passing by chose nothing.
        EXPECT_EQ(w->ToolBarCaption(), caption);
        EXPECT_EQ(w->StickPanel().USBStickRG->ItemIndex(), stick);
    }
    // With the file and the stick chosen, Tab reaches Write and Space writes.
    ShowPage(*w, b.K310Page);
    w->AdvPager->tabBar()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(TabTo(*w, w->StickPanel().USBWriteGB, 12));
    dialogs.MessageAnswers = {TMsgResult::Ok, TMsgResult::Ok, TMsgResult::Ok};
    QTest::keyClick(w->StickPanel().USBWriteGB, Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] {
        return QFileInfo::exists(root + QStringLiteral("/K310_bin/K310V4.bin"));
    })) << dialogs.Texts().join(QLatin1Char('\n')).toStdString();
}

// On a window too narrow for the Tools row, the control Tab reaches is scrolled into view.
TEST_F(FitFixture, TabScrollsTheToolsRowToTheFocus) {
    const QString root = tmp.filePath(QStringLiteral("sticks/TECHSTICK"));
    QDir().mkpath(root);
    drives.Insert({root, QStringLiteral("TECHSTICK"), QStringLiteral("FAT32"), 4000000000});
    auto w = MakeWindow();
    w->show();
    QApplication::setActiveWindow(w.get());
    QApplication::processEvents();
    ChooseStick(*w, 0);
    w->resize(w->minimumSizeHint().width(), w->height());
    QApplication::processEvents();
    QScrollArea* scroll = w->ToolsScroll;
    ASSERT_GT(w->ToolsRow->width(), scroll->viewport()->width()) << "the row does not scroll here";
    for (QWidget* target : std::initializer_list<QWidget*>{
             w->StickPanel().USBStickRG, w->StickPanel().USBWriteGB, w->Boards().BrowseFileGB}) {
        SCOPED_TRACE(target->objectName().toStdString());
        ASSERT_TRUE(TabTo(*w, target));
        QApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        const QRect shown(focus->mapTo(scroll->viewport(), QPoint(0, 0)), focus->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
            << shown.x() << "+" << shown.width() << " in " << scroll->viewport()->width();
    }
}

} // namespace

namespace {

// On the e-mail page the Tools row holds only what that page uses (browse, the stick list,
// "Send Mail"): no room kept for the board's controls pushes them off a small screen.
TEST_F(FitFixture, MailPageRowKeepsNoRoomForBoardControls) {
    const QString root = tmp.filePath(QStringLiteral("sticks/TECHSTICK"));
    QDir().mkpath(root);
    drives.Insert({root, QStringLiteral("TECHSTICK"), QStringLiteral("FAT32"), 4000000000});
    auto w = MakeWindow();
    w->show();
    ShowPage(*w, w->eMailPage);
    QApplication::processEvents();
    auto* row = static_cast<QBoxLayout*>(w->ToolsRow->layout());
    int used = row->contentsMargins().left() + row->contentsMargins().right();
    int shown = 0;
    for (QWidget* c : w->ToolsRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisible()) {
            used += c->minimumSizeHint().expandedTo(c->minimumSize()).width();
            ++shown;
        }
    used += row->spacing() * shown;
    EXPECT_EQ(shown, 3);
    EXPECT_LE(w->ToolsRow->minimumSizeHint().width(), used);
    // Back on a board page the places are kept again, so Write does not move.
    ShowPage(*w, w->Boards().K310Page);
    QApplication::processEvents();
    const int writeOnK310 = w->StickPanel().USBWriteGB->x();
    ShowPage(*w, w->Boards().V8800ListPage);
    QApplication::processEvents();
    EXPECT_EQ(w->StickPanel().USBWriteGB->x(), writeOnK310);
}

} // namespace
