// The "Web Update" tab and the Web File List window against the loopback web store:
// captions and button states before, during and after a transfer, the tree, the account
// label, the messages of a download run, Cancel and closing during a transfer.
#include "app/DownloadListV.h"
#include "app/main_window.h"
#include "app/pages/web_page.h"
#include "support/test_files.h"
#include "web/Dropbox.h"
#include "web/store_fixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "app/window_fixture.h"

namespace {

QByteArray Body(const QString& rel) {
    // Repeats "rel|" 200 times, so each body is unique to its published path and a file written to
    // the wrong place shows up as a content mismatch. For example, Body("a") is "a|" (2 bytes)
    // times 200, which gives 400 bytes. Body("readme.txt") gives 11 × 200 = 2200 bytes.
    return (rel + QStringLiteral("|")).toUtf8().repeated(200);
}

// Every button that could start a transfer, and Cancel, as one line.
struct TButtons {
    // The field order matches the order in which Buttons() reads them: the tab's connect button,
    // the tab's download button, the window's download button, then the window's Cancel.
    bool Connect, Download, WindowDownload, Cancel;
    // The defaulted comparison lets EXPECT_EQ compare all four states at once.
    bool operator==(const TButtons&) const = default;
};
// Lets gtest print both sides of a failed TButtons comparison as readable text instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const TButtons& b) {
    return os << "connect " << b.Connect << " download " << b.Download << " window download "
              << b.WindowDownload << " cancel " << b.Cancel;
}

struct WebWindowFixture : MainWindowFixture {
    // Each test gets its own store server, built as a member, so settings sent with Set() never
    // leak into another test.
    StoreServer Server{{QStringLiteral("--deployed-app")}};
    // The window owns the dialog as its child, so resetting W also destroys *Dlg.
    std::unique_ptr<TMainFrm> W;
    // Dlg is not owned here: it dangles after W.reset() until MakeWindow assigns it again.
    TOKRightDlg* Dlg = nullptr;

    void SetUp() override {
        MainWindowFixture::SetUp();
        // A server that failed to start ends the test before any window is built.
        ASSERT_TRUE(Server.Ok());
    }
    void TearDown() override {
        // The window is the main window's child.
        W.reset();
    }

    // Builds the window on the fixture's services with the given deployment, then gives the page a
    // fresh dialog parented to that window. Call it before Page(), Buttons() or Tree(), since they
    // all dereference W or Dlg. Building the window must raise no message box.
    void MakeWindow(TDeployment deploy) {
        TMainFrmServices s = Services();
        s.Deploy = std::move(deploy);
        W = std::make_unique<TMainFrm>(s);
        Dlg = new TOKRightDlg(W.get());
        Page().AttachWindow(Dlg);
        ASSERT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
    }
    // Uses the deployment that points the client at the loopback server.
    void MakeWindow() { MakeWindow(Server.Deploy()); }
    TWebPage& Page() const { return W->WebPanel(); }

    // Publishes one empty folder and four files, two of them named app.kfwf in different folders.
    // The connect test expects this layout to give four downloadable files.
    void Publish() {
        Server.Mkdir("empty");
        for (const char* f :
             {"K310_bin/app.kfwf", "K310_bin/old/legacy.kfwf", "P310_bin/app.kfwf", "readme.txt"})
            Server.Put(f, Body(f));
    }
    void Set(QJsonObject o) {
        // Sets the command after copying, so a "cmd" key in the caller's object is overwritten.
        // The server must answer with ok true.
        o["cmd"] = "set";
        ASSERT_TRUE(Server.Command(o).value("ok").toBool());
    }
    // The place a download lands, below the documents folder's product folder.
    QString Local(const QString& rel) const { return docs + QStringLiteral("/Zentrivo/") + rel; }
    // Files below the product folder whose names are not published ones (what an
    // interrupted download could leave behind).
    QStringList Strays() const {
        QStringList r;
        QDirIterator it(docs + QStringLiteral("/Zentrivo"), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        // The index file is always allowed, besides every published node name.
        QStringList known{QStringLiteral("_FileStructure1.idx")};
        for (const TWebNode& n : Page().Sync().Nodes())
            known << n.Name;
        while (it.hasNext()) {
            it.next();
            // Matching is by file name only, not by path. A published name in the wrong folder is
            // not reported, while a hidden partial file is, because QDir::Hidden is included.
            if (!known.contains(it.fileName()))
                r << it.filePath();
        }
        return r;
    }

    TButtons Buttons() const {
        // Reads the tab's two buttons and the window's two buttons, in TButtons order.
        return {Page().DropBoxConnectGB->isEnabled(), Page().DownloadAllGB->isEnabled(),
                Dlg->DownloadAllGB->isEnabled(), Dlg->CancelGB->isEnabled()};
    }
    // Runs `during` once inside the next transfer, when the window has shown its first
    // progress report.
    void During(std::function<void()> during) {
        // The connection lives in a shared_ptr that the lambda copies, so the lambda can
        // disconnect itself. It disconnects before running `during`, which means progress signals
        // raised by clicks inside `during` cannot run it again. With W as the context object, the
        // lambda runs in the window's thread and is dropped if W is destroyed first.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(&Page().Jobs(), &TJobRunner::Progress, W.get(),
                                 [once, during = std::move(during)] {
                                     QObject::disconnect(*once);
                                     during();
                                 });
    }
    // A click starts the transfer on the page's worker; the window's loop runs until it
    // has ended.
    void ClickConnect() {
        // click() returns once the transfer has started. WaitForJobs then spins the window's loop,
        // and fails the test if the transfer is still running after its timeout.
        Page().DropBoxConnectGB->click();
        ASSERT_TRUE(WaitForJobs(*W));
    }
    void ClickDownload() {
        Dlg->DownloadAllGB->click();
        ASSERT_TRUE(WaitForJobs(*W));
    }

    // The tree as "indent text image" lines.
    QStringList Tree() const {
        QStringList r;
        // A std::function rather than a plain lambda, so the walk can call itself. Each level adds
        // two spaces: legacy.kfwf at depth 3 becomes six spaces, then "legacy.kfwf 0". In the
        // expected trees, folders carry image 1 and files image 0.
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
            r << QString(depth * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char(' ') +
                     QString::number(TOKRightDlg::ImageOf(item));
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        // The dialog's tree may hold several roots; each is walked depth-first in child order.
        for (int i = 0; i < Dlg->FilesTV->topLevelItemCount(); ++i)
            walk(Dlg->FilesTV->topLevelItem(i), 0);
        return r;
    }
};

TEST_F(WebWindowFixture, StartState) {
    // Before any connect the page offers only the connect button, and the window stays hidden.
    MakeWindow();
    EXPECT_EQ(Page().DropBoxConnectGB->text(), QStringLiteral("Web Update Files"));
    EXPECT_EQ(Page().ConnLbl->text(), QStringLiteral("Not connected"));
    // isVisibleTo(W) checks the button's own hidden state even though W itself is never shown in
    // this test.
    EXPECT_FALSE(Page().DownloadAllGB->isVisibleTo(W.get()));
    EXPECT_EQ(Page().DownloadAllGB->text(), QStringLiteral("No Files to Download"));
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false}));
    EXPECT_EQ(Dlg->windowTitle(), QStringLiteral("Web File List"));
    EXPECT_EQ(Dlg->CloseGB->text(), QStringLiteral("Close"));
    EXPECT_TRUE(Dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(Dlg->isVisible());
    // The button found by object name under the web tab is the same widget the page exposes.
    EXPECT_EQ(W->WebPage->findChild<QToolButton*>(QStringLiteral("DropBoxConnectGB")),
              Page().DropBoxConnectGB);
}

TEST_F(WebWindowFixture, ConnectShowsTheTreeTheAccountAndTheCount) {
    Publish();
    MakeWindow();
    W->show();
    // Zero-initialised, so a `during` callback that never ran would fail the comparison below.
    TButtons during{};
    QString labelDuring;
    During([&] {
        during = Buttons();
        labelDuring = Page().ConnLbl->text();
    });
    ClickConnect();
    // Inside the transfer only Cancel is enabled.
    EXPECT_EQ(during, (TButtons{false, false, false, true}));
    EXPECT_EQ(labelDuring, QStringLiteral("Please wait..."));
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();

    EXPECT_TRUE(Dlg->isVisible());
    EXPECT_EQ(Page().ConnLbl->text(), QStringLiteral("Connected to Norrowind's account"));
    EXPECT_EQ(Page().DropBoxConnectGB->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(Buttons(), (TButtons{true, true, true, false}));
    EXPECT_EQ(Dlg->DownloadAllGB->text(), QStringLiteral("4 Files to Download"));
    EXPECT_EQ(Page().DownloadAllGB->text(), QStringLiteral("4 Files to Download"));
    // Both download buttons carry the same count text, but only the window's button is shown.
    EXPECT_FALSE(Page().DownloadAllGB->isVisibleTo(W.get())); // the tab's twin stays hidden
    EXPECT_EQ(Tree(), (QStringList{"App folder 1", "  empty 1", "  K310_bin 1", "    old 1",
                                   "      legacy.kfwf 0", "    app.kfwf 0", "  P310_bin 1",
                                   "    app.kfwf 0", "  readme.txt 0"}));
    QTreeWidgetItem* root = Dlg->FilesTV->topLevelItem(0);
    EXPECT_EQ(Dlg->FilesTV->currentItem(), root);
    EXPECT_FALSE(root->icon(0).isNull());
    EXPECT_TRUE(root->child(1)->isExpanded());
    // Each node knows its published entry, so same names in two folders stay apart.
    EXPECT_EQ(root->child(1)->child(1)->data(0, TOKRightDlg::EntryRole).toInt(), 4);
    EXPECT_EQ(root->child(2)->child(0)->data(0, TOKRightDlg::EntryRole).toInt(), 6);
    EXPECT_EQ(Page().Sync().Nodes()[6].Path, QStringLiteral("/P310_bin/app.kfwf"));

    // A second connect starts again from the start and rebuilds the tree.
    Server.Put("K310_bin/new.kfwf", "new");
    ClickConnect();
    // Ten lines: the nine lines above plus new.kfwf.
    EXPECT_EQ(Tree().size(), 10);
    EXPECT_EQ(Dlg->DownloadAllGB->text(), QStringLiteral("5 Files to Download"));
}

TEST_F(WebWindowFixture, AccountLabel) {
    struct Case {
        const char* name;
        const char* label;
    } cases[] = {{"Dravelle", "Connected to Norrowind's account"},
                 {"Ada Smith", "Connected to Ada Smith's account"},
                 {"dravelle", "Connected to dravelle's account"}};
    // A name matching the first case exactly gets a different label text, while the same name in
    // lowercase is shown as it stands, so the check is case-sensitive.
    for (const Case& c : cases) {
        // The client reads the account once per session: a new window for each name.
        W.reset();
        MakeWindow();
        // The account answer is sent as a compact JSON string in "account_body". It is set after
        // MakeWindow but before the connect that reads it.
        Set({{"account_body", QString::fromUtf8(QJsonDocument(QJsonObject{{"display_name", c.name},
                                                                          {"uid", 1},
                                                                          {"country", "NL"},
                                                                          {"email", "a@b.example"}})
                                                    .toJson(QJsonDocument::Compact))}});
        ClickConnect();
        EXPECT_EQ(Page().ConnLbl->text(), QString::fromUtf8(c.label)) << c.name;
    }
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
}

TEST_F(WebWindowFixture, DownloadRunShowsEachFileThenTheCount) {
    Publish();
    MakeWindow();
    ClickConnect();
    ASSERT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
    TButtons during{};
    QString statusDuring, selectedDuring;
    bool inside = false;
    // Captures the state once, at the first progress report of the download.
    During([&] {
        inside = Page().Busy();
        during = Buttons();
        statusDuring = Dlg->StatusLBL->text();
        selectedDuring = Dlg->FilesTV->currentItem()->text(0);
        // A click that was already queued must not start a second transfer.
        W->DropBoxConnectGBClick();
        W->DownloadAllGBClick();
    });
    ClickDownload();
    ASSERT_TRUE(inside);
    EXPECT_EQ(during, (TButtons{false, false, false, true}));
    // The first file in tree order, old/legacy.kfwf, is downloaded first and selected in the tree.
    EXPECT_EQ(statusDuring, QStringLiteral("Downloading 1 of 4: legacy.kfwf"));
    EXPECT_EQ(selectedDuring, QStringLiteral("legacy.kfwf"));

    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("4 Files Downloaded"));
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Information);
    // Exactly one file request per published file.
    EXPECT_EQ(Server.Requests("/1/files/").size(), 4);
    EXPECT_EQ(ReadAll(Local("K310_bin/app.kfwf")), Body("K310_bin/app.kfwf"));
    EXPECT_EQ(ReadAll(Local("P310_bin/app.kfwf")), Body("P310_bin/app.kfwf"));
    // The file from K310_bin/old is expected at old/legacy.kfwf below the product folder.
    EXPECT_EQ(ReadAll(Local("old/legacy.kfwf")), Body("K310_bin/old/legacy.kfwf"));
    EXPECT_EQ(ReadAll(Local("readme.txt")), Body("readme.txt"));
    // After a complete run nothing is left to download, so only connect is enabled.
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false}));
    EXPECT_EQ(Dlg->DownloadAllGB->text(), QStringLiteral("No Files to Download"));
    EXPECT_EQ(Page().DownloadAllGB->text(), QStringLiteral("No Files to Download"));
    EXPECT_EQ(Dlg->StatusLBL->text(), QStringLiteral("4 Files Downloaded"));
    // The progress bar is back at zero once the run has ended.
    EXPECT_EQ(Dlg->ProgressBar->value(), 0);

    // One file changed: the run says "1 Files Downloaded".
    Server.Command({{"cmd", "rev"}, {"path", "/readme.txt"}, {"rev", "7f"}});
    ClickConnect();
    EXPECT_EQ(Dlg->DownloadAllGB->text(), QStringLiteral("1 File to Download"));
    ClickDownload();
    // Message boxes accumulate over the test, so the second run's box is at index 1.
    ASSERT_EQ(dialogs.Messages.size(), 2);
    EXPECT_EQ(dialogs.Messages[1].Text, QStringLiteral("1 Files Downloaded"));
}

TEST_F(WebWindowFixture, CutConnectionEndsTheRunWithTheCountAndTheFailure) {
    // Three files in one folder: a downloads, b is cut by the server, and c is never reached.
    Server.Put("K310_bin/a.kfwf", Body("a"));
    Server.Put("K310_bin/b.kfwf", Body("b"));
    Server.Put("K310_bin/c.kfwf", Body("c"));
    MakeWindow();
    ClickConnect();
    // The server cuts the transfer of b partway through.
    Set({{"drop_after", 100}, {"drop_path", "/K310_bin/b.kfwf"}});
    ClickDownload();
    // Two boxes are shown: first the count of finished files (only a), then an error naming both
    // the cut file and the file not yet fetched.
    ASSERT_EQ(dialogs.Messages.size(), 2) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("1 Files Downloaded"));
    EXPECT_EQ(dialogs.Messages[1].Icon, TMsgIcon::Error);
    EXPECT_TRUE(dialogs.Messages[1].Text.contains(QStringLiteral("/K310_bin/b.kfwf")));
    EXPECT_TRUE(dialogs.Messages[1].Text.contains(QStringLiteral("/K310_bin/c.kfwf")));
    EXPECT_TRUE(QFileInfo::exists(Local("K310_bin/a.kfwf")));
    // The cut file leaves neither its final name nor any stray file behind.
    EXPECT_FALSE(QFileInfo::exists(Local("K310_bin/b.kfwf")));
    EXPECT_EQ(Strays(), QStringList{});
    EXPECT_EQ(Buttons(), (TButtons{true, true, true, false}));
    // b and c are still outstanding, so the count offers them again.
    EXPECT_EQ(Dlg->DownloadAllGB->text(), QStringLiteral("2 Files to Download"));
    // The technical detail goes to the error log.
    EXPECT_TRUE(ReadAll(ErrorLogPath()).contains("/K310_bin/b.kfwf"));
}

TEST_F(WebWindowFixture, CancelStopsTheRunAndKeepsWhatFinished) {
    Server.Put("K310_bin/a.kfwf", Body("a"));
    Server.Put("K310_bin/b.kfwf", Body("b"));
    MakeWindow();
    ClickConnect();
    // Slow bodies, so the click lands inside the first download.
    Set({{"trickle", 0.002}});
    bool inside = false;
    During([&] {
        inside = Page().Busy();
        Dlg->CancelGB->click();
    });
    ClickDownload();
    // Turned off before the assertions, so an early ASSERT return leaves the server fast.
    Set({{"trickle", 0.0}});
    ASSERT_TRUE(inside);
    ASSERT_EQ(dialogs.Messages.size(), 2) << dialogs.Texts().join('|').toStdString();
    // The count box comes first (zero files), then a warning beginning with "Cancelled.".
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("No Files Downloaded"));
    EXPECT_EQ(dialogs.Messages[1].Icon, TMsgIcon::Warning);
    EXPECT_TRUE(dialogs.Messages[1].Text.startsWith(QStringLiteral("Cancelled.")));
    // The file that was being fetched when Cancel came is not kept.
    EXPECT_FALSE(QFileInfo::exists(Local("K310_bin/a.kfwf")));
    EXPECT_EQ(Strays(), QStringList{});
    // Only the first download was ever requested.
    EXPECT_EQ(Server.Requests("/1/files/").size(), 1);
    EXPECT_EQ(Buttons(), (TButtons{true, true, true, false}));
    EXPECT_EQ(Dlg->DownloadAllGB->text(), QStringLiteral("2 Files to Download"));
    EXPECT_TRUE(Dlg->StatusLBL->text().contains(QStringLiteral("Cancelled.")));
}

// The store client's question after the browser step is the window's OK/Cancel box.
TEST_F(WebWindowFixture, ContinueQuestionGoesToTheDialog) {
    TDeployment d = Server.Deploy();
    // With no access token, the first API call goes through the browser authorisation step.
    d.DropboxAppCredentials.AccessToken.clear(); // the first request authorises
    MakeWindow(d);
    // The scripted dialogs answer the first question with Cancel.
    dialogs.MessageAnswers = {TMsgResult::Cancel};
    try {
        W->Dropbox->GetUID();
        // Reached only if GetUID returned instead of throwing.
        FAIL() << "no error";
    } catch (const EDropbox& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Authorization cancelled by user"));
    }
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages[0].Caption,
              QStringLiteral("Click OK when ready or Cancel to abort"));
    EXPECT_EQ(dialogs.Messages[0].Buttons, TMsgButtons::OkCancel);
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Confirmation);
    // The fake system records the authorisation page the client asked to open.
    EXPECT_EQ(system.OpenedUrls,
              QStringList{"https://web.store.test/1/oauth/authorize?oauth_token=rt1"});
    // A cancelled authorisation stores no token.
    EXPECT_TRUE(W->Dropbox->Token().isEmpty());
    dialogs.MessageAnswers = {TMsgResult::Ok};
    // With OK as the answer, the same call completes authorisation and returns the account's uid.
    EXPECT_EQ(W->Dropbox->GetUID(), QStringLiteral("12345678"));
}

TEST_F(WebWindowFixture, FailedConnectShowsTheErrorAndAReason) {
    TDeployment d = Server.Deploy();
    // Points the API host at the server's plain port, so the encrypted connection cannot be made.
    d.DropboxApiHost = QStringLiteral("127.0.0.1:%1").arg(Server.PlainPort); // no TLS there
    MakeWindow(d);
    ClickConnect();
    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_FALSE(dialogs.Messages[0].Text.isEmpty());
    // The label keeps "Not connected: " followed by the reason.
    EXPECT_TRUE(Page().ConnLbl->text().startsWith(QStringLiteral("Not connected: ")))
        << Page().ConnLbl->text().toStdString();
    EXPECT_EQ(Page().DropBoxConnectGB->text(), QStringLiteral("Web Update Files"));
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false}));
    // The tree shows only its root, since nothing was listed.
    EXPECT_EQ(Tree(), QStringList{"App folder 1"});
}

TEST_F(WebWindowFixture, UnsafeNamesAreLeftOutWithAWarning) {
    Server.Put("K310_bin/app.kfwf", Body("a"));
    // Adds a folder entry whose path ends in "..". The client must skip it rather than map it to a
    // local path.
    ASSERT_TRUE(
        Server
            .Command({{"cmd", "extra"},
                      {"folder", "/K310_bin"},
                      {"entries", QJsonArray{QJsonObject{{"path", "/K310_bin/.."}, {"rev", "5"}}}}})
            .value("ok")
            .toBool());
    MakeWindow();
    ClickConnect();
    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Warning);
    EXPECT_TRUE(dialogs.Messages[0].Text.contains(QStringLiteral("/K310_bin/..")));
    // The skipped entry is missing from both the tree and the count; only app.kfwf remains.
    EXPECT_EQ(Tree(), (QStringList{"App folder 1", "  K310_bin 1", "    app.kfwf 0"}));
    EXPECT_EQ(Dlg->DownloadAllGB->text(), QStringLiteral("1 File to Download"));
}

TEST_F(WebWindowFixture, CloseGoesBackToTheToolsTab) {
    MakeWindow();
    W->show();
    ClickConnect();
    // Switching to the web tab first means the final check proves that Close moved the pager away
    // from it.
    W->AdvToolBarPager1->setCurrentWidget(W->WebPage);
    ASSERT_TRUE(Dlg->isVisible());
    Dlg->CloseGB->click();
    EXPECT_FALSE(Dlg->isVisible());
    EXPECT_EQ(W->AdvToolBarPager1->currentWidget(), W->ToolsPage);
}

TEST_F(WebWindowFixture, ClosingTheMainWindowDuringARunWaitsForItsEnd) {
    // A single top-level file, so one slow download spans the whole run.
    Server.Put("a.kfwf", Body("a"));
    MakeWindow();
    W->show();
    ClickConnect();
    Set({{"trickle", 0.002}});
    // Starts as true, so only a close that was actually refused inside the run passes.
    bool closedInside = true;
    During([&] { closedInside = W->close(); });
    ClickDownload();
    Set({{"trickle", 0.0}});
    // A close during the run is refused and the window stays shown.
    EXPECT_FALSE(closedInside);
    EXPECT_TRUE(W->isVisible());
    // Once the run has ended the window closes by itself.
    QApplication::processEvents();
    EXPECT_FALSE(W->isVisible());
    // The run ended without keeping a.kfwf or any partial file.
    EXPECT_FALSE(QFileInfo::exists(Local("a.kfwf")));
    EXPECT_EQ(Strays(), QStringList{});
}

// The transfers run beside the window: while a slow connect and a slow download run, the
// window's thread never waits long between timer ticks (it keeps repainting and answering
// clicks), and the progress bar moves.
TEST_F(WebWindowFixture, WindowKeepsTickingDuringSlowTransfers) {
    Server.Put("K310_bin/a.kfwf", Body("a")); // 400 bytes, one at a time
    MakeWindow();
    W->show();
    // The first answer of each transfer comes after a pause, the bodies byte by byte.
    Set({{"trickle", 0.001}, {"delay", 1.5}});
    {
        // Clicked directly rather than through ClickConnect, so that TTickGaps starts measuring
        // while the connect is under way.
        Page().DropBoxConnectGB->click();
        ASSERT_TRUE(Page().Busy()); // the click returned with the connect under way
        // Measures the gaps only between the click and the end of the connect.
        TTickGaps gaps;
        ASSERT_TRUE(WaitForJobs(*W));
        // More than ten ticks show that the 10 ms timer ran throughout the transfer, not just once
        // at the end.
        EXPECT_GT(gaps.Ticks, 10);
        // The measured gap is recorded in the test's output whether or not the bound holds.
        RecordProperty("LongestTickGapMs", int(gaps.Longest));
        EXPECT_LT(gaps.Longest, kWindowStallLimitMs) << "connect";
    }
    ASSERT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
    int barMoved = 0;
    // Counts only positive values, so the reset to zero at the end does not count as movement.
    QObject::connect(Dlg->ProgressBar, &QProgressBar::valueChanged, W.get(), [&](int v) {
        if (v > 0)
            ++barMoved;
    });
    // Sets the pause again for the download's first answer; the trickle from before still applies.
    Set({{"delay", 1.5}});
    Dlg->DownloadAllGB->click();
    ASSERT_TRUE(Page().Busy());
    TTickGaps gaps;
    ASSERT_TRUE(WaitForJobs(*W));
    Set({{"trickle", 0.0}});
    EXPECT_GT(gaps.Ticks, 10);
    RecordProperty("LongestTickGapMsDownload", int(gaps.Longest));
    EXPECT_LT(gaps.Longest, kWindowStallLimitMs) << "download";
    // More than one positive value means progress was reported during the file, not only at its
    // end.
    EXPECT_GT(barMoved, 1);
    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("1 Files Downloaded"));
    EXPECT_EQ(ReadAll(Local("K310_bin/a.kfwf")), Body("a"));
}

// Cancel during the connect: the walk stops, the window says why and offers the connect again.
TEST_F(WebWindowFixture, CancelDuringTheConnectEndsIt) {
    // Three files in two folders, so listing them takes several requests and Cancel can land
    // between them.
    for (const char* f : {"K310_bin/a.kfwf", "K310_bin/b.kfwf", "P310_bin/c.kfwf"})
        Server.Put(f, Body(f));
    MakeWindow();
    Set({{"trickle", 0.002}});
    // Cancel is clicked at the connect's first progress report.
    During([&] { Dlg->CancelGB->click(); });
    ClickConnect();
    Set({{"trickle", 0.0}});
    EXPECT_TRUE(Page().ConnLbl->text().startsWith(QStringLiteral("Not connected: ")))
        << Page().ConnLbl->text().toStdString();
    // All buttons return to their state before connecting, with only connect enabled.
    EXPECT_EQ(Buttons(), (TButtons{true, false, false, false}));
    EXPECT_EQ(Page().DropBoxConnectGB->text(), QStringLiteral("Web Update Files"));
}

} // namespace
