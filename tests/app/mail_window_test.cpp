// The "eMail Files" page in the main window: what the page offers, what "Send Mail" sends
// to a loopback SMTP server, and how failures and a pulled stick are shown.
#include "app/controls.h"
#include "app/main_window.h"
#include "app/pages/board_pages.h"
#include "app/pages/mail_page.h"
#include "app/pages/stick_panel.h"
#include "mail/smtp_fixture.h"
#include "platform/version_info.h"
#include "support/test_files.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHostAddress>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "app/window_fixture.h"

namespace {

struct MailWindowFixture : MainWindowFixture {
    std::unique_ptr<TMainFrm> MakeWindow(const TDeployment* deploy = nullptr) {
        TMainFrmServices s = Services();
        if (deploy)
            s.Deploy = *deploy;
        auto w = std::make_unique<TMainFrm>(std::move(s));
        w->show();
        return w;
    }

    static void EnterPage(TMainFrm& w) {
        w.AdvPager->setCurrentWidget(w.Boards().V8800ListPage);
        w.AdvPager->setCurrentWidget(w.eMailPage);
    }

    // What a user's click on a box of a check group does.
    static void Click(TCheckGroup* group, int index) {
        auto* b =
            group->findChild<QCheckBox*>(group->objectName() + QStringLiteral("Item%1").arg(index));
        ASSERT_NE(b, nullptr) << index;
        b->click();
    }

    static QStringList Listed(TMainFrm& w) {
        QStringList names;
        for (int i = 0; i < w.MailPage().CheckFileListBox->count(); ++i)
            names << w.MailPage().CheckFileListBox->item(i)->text();
        return names;
    }

    static void Tick(TMainFrm& w, const QString& name, bool on) {
        const auto found = w.MailPage().CheckFileListBox->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        found[0]->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

    static QString TreeFolder(TMainFrm& w) {
        auto* model = qobject_cast<QFileSystemModel*>(w.MailPage().DirectoryListBox->model());
        return model ? model->filePath(w.MailPage().DirectoryListBox->currentIndex()) : QString();
    }

    static QString ChosenDrive(TMainFrm& w) {
        return w.MailPage().DriveComboBox->currentData().toString();
    }

    QString AddStick(const QString& name) {
        const QString root = tmp.filePath(QStringLiteral("sticks/") + name);
        QDir().mkpath(root);
        drives.Insert({root, name, QStringLiteral("FAT32"), 4000000000});
        return root;
    }

    // A stick plugged in and chosen in the "USB Stick" list.
    void PlugAndChoose(TMainFrm& w, const QString& root) {
        monitor.Fire(TUsbChange::Arrival);
        const int index = w.StickPanel().Sticks()->ADriveList().indexOf(root);
        ASSERT_GE(index, 0);
        auto* b = w.StickPanel().USBStickRG->findChild<QRadioButton*>(
            QStringLiteral("USBStickRGItem%1").arg(index));
        ASSERT_NE(b, nullptr);
        b->click();
    }
};

TEST_F(MailWindowFixture, SendButtonFollowsTheRecipients) {
    auto w = MakeWindow();
    EnterPage(*w);
    TMailPage& p = w->MailPage();
    EXPECT_TRUE(p.SendMailGB->isVisibleTo(w.get()));
    EXPECT_FALSE(p.SendMailGB->isEnabled());
    const struct {
        int box;
        bool enabled;
    } steps[] = {{0, true}, {2, true}, {0, true}, {2, false}, {1, true}};
    for (const auto& s : steps) {
        Click(p.MailRecipientListCG, s.box);
        EXPECT_EQ(p.SendMailGB->isEnabled(), s.enabled) << s.box;
    }
    // Entering the page again offers the recipients unticked.
    EnterPage(*w);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(p.MailRecipientListCG->Checked(i)) << i;
    EXPECT_FALSE(p.SendMailGB->isEnabled());
    // A board page has no "Send Mail".
    w->AdvPager->setCurrentWidget(w->Boards().K310Page);
    EXPECT_FALSE(p.SendMailGB->isVisibleTo(w.get()));
}

TEST_F(MailWindowFixture, FileTypesFilterTheListAndTicksSetTheLabel) {
    const QString folder = docs + QStringLiteral("/Zentrivo");
    for (const char* name : {"a.cmdf", "b.txt", "c.RADF", "d.hex", "e.eedf", "f.bin"})
        WriteAll(folder + QLatin1Char('/') + QLatin1String(name), QByteArray(1024, 'x'));
    auto w = MakeWindow();
    EnterPage(*w);
    TMailPage& p = w->MailPage();
    ASSERT_EQ(p.Folder(), folder);
    // Until a type is ticked the list shows the text files.
    EXPECT_EQ(p.Mask(), QStringLiteral("*.txt"));
    EXPECT_EQ(Listed(*w), QStringList{"b.txt"});

    struct Case {
        const char* name;
        std::initializer_list<int> ticks; // the types ticked, in click order
        const char* mask;
        QStringList listed;
    };
    const Case cases[] = {
        {"moment capture and text",
         {ftMomentCapture, ftTextFile},
         ";*.cmdf;*.txt",
         {"a.cmdf", "b.txt"}},
        {"radius adjust", {ftRadiusAdjust}, ";*.radf;*.hex", {"c.RADF", "d.hex"}},
        {"all files with another",
         {ftEepromBackup, ftAllFiles},
         "*.*",
         {"a.cmdf", "b.txt", "c.RADF", "d.hex", "e.eedf", "f.bin"}},
        {"nothing", {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < kCapturedFileTypeCount; ++i) // untick what the last case ticked
            if (p.FileTypeCB->Checked(i))
                Click(p.FileTypeCB, i);
        for (int t : c.ticks)
            Click(p.FileTypeCB, t);
        EXPECT_EQ(p.Mask(), QString::fromLatin1(c.mask));
        EXPECT_EQ(Listed(*w), c.listed);
    }

    Click(p.FileTypeCB, ftAllFiles);
    EXPECT_EQ(p.AttachedFileLBL->Data(), QStringLiteral("No File Selected"));
    Tick(*w, "b.txt", true);
    Tick(*w, "f.bin", true);
    EXPECT_EQ(p.AttachedFileLBL->Data(), QStringLiteral("2 Files Selected (2.0 KB)"));
    // Narrowing the types keeps the tick of a file still listed.
    Click(p.FileTypeCB, ftTextFile);
    Click(p.FileTypeCB, ftAllFiles);
    EXPECT_EQ(Listed(*w), QStringList{"b.txt"});
    EXPECT_EQ(p.AttachedFileLBL->Data(), QStringLiteral("1 Files Selected (1.0 KB)"));
    Tick(*w, "b.txt", false);
    EXPECT_EQ(p.AttachedFileLBL->Data(), QStringLiteral("No File Selected"));

    p.eMailNoteMemo->setPlainText(QStringLiteral("note"));
    p.CleareEmailMemoText->trigger();
    EXPECT_TRUE(p.eMailNoteMemo->toPlainText().isEmpty());
}

// A file chosen with "Browse Files...." is attached: the list moves to its folder and ticks
// it, "All Files" ticked when its type was not listed; the label keeps the browse's text.
TEST_F(MailWindowFixture, BrowsedFileIsTickedSoItIsSent) {
    const QString other = tmp.filePath(QStringLiteral("captured"));
    for (const char* name : {"crane.bin", "notes.txt"})
        WriteAll(other + QLatin1Char('/') + QLatin1String(name), QByteArray(100, 'x'));
    auto w = MakeWindow();
    EnterPage(*w);
    TMailPage& p = w->MailPage();
    ASSERT_FALSE(p.FileTypeCB->Checked(ftAllFiles));

    const QString chosen = other + QStringLiteral("/crane.bin");
    dialogs.FileAnswers.push_back(chosen);
    w->Boards().BrowseFileGB->click();
    ASSERT_EQ(dialogs.FileRequests.size(), 1);
    EXPECT_EQ(dialogs.FileRequests.last().Title, QStringLiteral("Browse eMail Attachement"));
    EXPECT_EQ(p.Folder(), other);
    EXPECT_TRUE(p.FileTypeCB->Checked(ftAllFiles));
    EXPECT_EQ(Listed(*w), (QStringList{"crane.bin", "notes.txt"}));
    EXPECT_EQ(p.CheckFileListBox->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(p.CheckFileListBox->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(p.AttachedFileLBL->Data(), QStringLiteral("[crane.bin] from Path [") +
                                             QDir::toNativeSeparators(other + QLatin1Char('/')) +
                                             QLatin1Char(']'));
    // Ticking a second file counts both.
    Tick(*w, "notes.txt", true);
    EXPECT_EQ(p.AttachedFileLBL->Data(), QStringLiteral("2 Files Selected (200 bytes)"));

    // A cancelled browse changes nothing.
    dialogs.FileAnswers.push_back(std::nullopt);
    w->Boards().BrowseFileGB->click();
    EXPECT_EQ(p.Folder(), other);
    EXPECT_EQ(p.AttachedFileLBL->Data(), QStringLiteral("2 Files Selected (200 bytes)"));
    EXPECT_TRUE(dialogs.Messages.empty());

    // A file the list does not show (hidden) cannot be ticked: the user is told so.
    const QString hidden = other + QStringLiteral("/.hidden");
    WriteAll(hidden, "x");
    dialogs.FileAnswers.push_back(hidden);
    w->Boards().BrowseFileGB->click();
    ASSERT_EQ(dialogs.Messages.size(), 1);
    EXPECT_EQ(dialogs.Messages.last().Text,
              QStringLiteral("The file \"%1\" cannot be attached: it is not listed in its folder.")
                  .arg(QDir::toNativeSeparators(hidden)));
    EXPECT_EQ(dialogs.Messages.last().Icon, TMsgIcon::Error);
    EXPECT_EQ(p.AttachedFileLBL->Data(), QStringLiteral("2 Files Selected (200 bytes)"));
}

TEST_F(MailWindowFixture, PageEntryChoosesTheFolder) {
    struct Case {
        const char* name;
        bool stick;
        bool dataFolder;
        const char* expected; // under the stick's root, or (no stick) under documents
    };
    const Case cases[] = {
        {"stick with V8800DAT", true, true, "V8800DAT"},
        {"stick without it", true, false, ""},
        {"no stick", false, false, "Zentrivo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drives.Sticks.clear();
        const QString root = AddStick(QStringLiteral("STICK"));
        QDir(root + QStringLiteral("/V8800DAT")).removeRecursively();
        if (c.dataFolder)
            QDir().mkpath(root + QStringLiteral("/V8800DAT"));
        if (!c.stick)
            drives.Sticks.clear();
        auto w = MakeWindow();
        if (c.stick)
            PlugAndChoose(*w, root);
        EnterPage(*w);
        const QString base = c.stick ? root : docs;
        const QString expected =
            *c.expected ? base + QLatin1Char('/') + QLatin1String(c.expected) : base;
        EXPECT_EQ(w->MailPage().Folder(), expected);
        EXPECT_EQ(TreeFolder(*w), expected);
        // The drive box names the volume that holds the folder.
        EXPECT_EQ(ChosenDrive(*w), c.stick ? root : QStorageInfo(expected).rootPath());
    }
}

// A stick is offered however it came: plugged in before the program started, or arriving
// later, chosen in the "USB Stick" list or not. The folder tree starts at its root, and the
// page shows no "PCB Version".
TEST_F(MailWindowFixture, StickPresentAtStartIsOfferedLikeOneArrivingLater) {
    enum How { PresentAtStart, ArrivesLater, ArrivesAndChosen };
    for (How how : {PresentAtStart, ArrivesLater, ArrivesAndChosen}) {
        SCOPED_TRACE(int(how));
        drives.Sticks.clear();
        const QString root = AddStick(QStringLiteral("TECHSTICK"));
        QDir().mkpath(root + QStringLiteral("/V8800DAT"));
        if (how != PresentAtStart)
            drives.Sticks.clear();
        auto w = MakeWindow();
        if (how != PresentAtStart) {
            AddStick(QStringLiteral("TECHSTICK"));
            if (how == ArrivesAndChosen)
                PlugAndChoose(*w, root);
            else
                monitor.Fire(TUsbChange::Arrival);
        }
        w->AdvPager->setCurrentWidget(w->Boards().K310Page);
        ASSERT_TRUE(w->Boards().PCBVersionRG->isVisibleTo(w.get()));
        w->AdvPager->setCurrentWidget(w->eMailPage);
        const QString data = root + QStringLiteral("/V8800DAT");
        EXPECT_EQ(w->MailPage().Folder(), data);
        EXPECT_EQ(TreeFolder(*w), data);
        EXPECT_EQ(ChosenDrive(*w), root);
        auto* model = qobject_cast<QFileSystemModel*>(w->MailPage().DirectoryListBox->model());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->filePath(w->MailPage().DirectoryListBox->rootIndex()), root);
        EXPECT_FALSE(w->Boards().PCBVersionRG->isVisibleTo(w.get()));
        // Back on a board page that has PCB versions, the group returns.
        w->AdvPager->setCurrentWidget(w->Boards().K310Page);
        EXPECT_TRUE(w->Boards().PCBVersionRG->isVisibleTo(w.get()));
    }
}

TEST_F(MailWindowFixture, PulledStickSetsTheDriveBoxBackToTheSystemDrive) {
    const QString root = AddStick(QStringLiteral("DATA"));
    QDir().mkpath(root + QStringLiteral("/V8800DAT"));
    auto w = MakeWindow();
    PlugAndChoose(*w, root);
    EnterPage(*w);
    ASSERT_EQ(ChosenDrive(*w), root);
    drives.Remove(root);
    monitor.Fire(TUsbChange::Removal);
    TMailPage& p = w->MailPage();
    EXPECT_EQ(ChosenDrive(*w), QDir::rootPath());
    EXPECT_EQ(p.Folder(), QDir::rootPath());
    EXPECT_EQ(TreeFolder(*w), QDir::rootPath());
    EXPECT_EQ(p.DriveComboBox->findData(root), -1);
    // The stick side saw the removal too.
    EXPECT_EQ(w->StickPanel().ChosenRoot(), QStringLiteral("-"));
}

struct MailSendFixture : MailWindowFixture {
    SmtpServer Server;
    QString Folder;

    void SetUp() override {
        MailWindowFixture::SetUp();
        ASSERT_TRUE(Server.Ok());
        Folder = docs + QStringLiteral("/Zentrivo");
        WriteAll(Folder + QStringLiteral("/crane4.cmdf"), QByteArray("\x01\x02\x00moment", 9));
        WriteAll(Folder + QStringLiteral("/notes.txt"), QByteArray("not ticked"));
    }

    // The page ready to send crane4.cmdf to the first and third recipient.
    std::unique_ptr<TMainFrm> ReadyWindow(const TDeployment& deploy) {
        auto w = MakeWindow(&deploy);
        EnterPage(*w);
        TMailPage& p = w->MailPage();
        Click(p.FileTypeCB, ftAllFiles);
        Tick(*w, "crane4.cmdf", true);
        Click(p.MailRecipientListCG, 0);
        Click(p.MailRecipientListCG, 2);
        p.eMailNoteMemo->setPlainText(QStringLiteral("Boom sensor replaced."));
        return w;
    }
};

TEST_F(MailSendFixture, SendMailReachesTheServer) {
    const TDeployment d = Server.Deploy();
    auto w = ReadyWindow(d);
    TMailPage& p = w->MailPage();
    // A second click while the send runs starts nothing: the button is off and the page
    // refuses a send while one is under way.
    bool enabledWhileSending = true;
    bool statusShownWhileSending = false;
    QTimer::singleShot(0, w.get(), [&] {
        enabledWhileSending = p.SendMailGB->isEnabled();
        // The status box opens under the note; the note stays in view.
        statusShownWhileSending =
            p.StatusMemo->isVisibleTo(w.get()) && p.eMailNoteMemo->isVisibleTo(w.get());
        w->SendMailGBClick();
    });
    p.SendMailGB->click();
    ASSERT_TRUE(WaitForJobs(*w));
    EXPECT_FALSE(enabledWhileSending);
    EXPECT_TRUE(statusShownWhileSending);

    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("Mail sent to Maren, Pim"));
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Information);
    EXPECT_TRUE(p.eMailNoteMemo->isVisibleTo(w.get()));
    EXPECT_FALSE(p.StatusMemo->isVisibleTo(w.get()));
    EXPECT_EQ(p.eMailNoteMemo->toPlainText(), QStringLiteral("Boom sensor replaced."));
    EXPECT_TRUE(p.StatusMemo->toPlainText().startsWith(QStringLiteral("Status: ")));
    EXPECT_TRUE(p.SendMailGB->isEnabled());

    const QJsonArray got = Server.Messages();
    ASSERT_EQ(got.size(), 1);
    const QJsonObject m = got[0].toObject();
    EXPECT_TRUE(m["tls"].toBool());
    EXPECT_EQ(m["rcpt_tos"].toArray(),
              QJsonArray({d.MailRecipients[0].Address, d.MailRecipients[2].Address}));
    const QJsonObject parsed = m["parsed"].toObject();
    EXPECT_EQ(parsed["headers"].toObject()["Subject"].toString(),
              QStringLiteral("Captured Data via Zentrivo - [V") +
                  TVersionInfo::Program().FileVersion + QLatin1Char(']'));
    const QJsonArray parts = parsed["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(B64(parts[0].toObject()["data"]),
              QByteArray("Attachment List :-\r\ncrane4.cmdf\r\n\r\n\r\nBoom sensor replaced."
                         "\r\n\r\n\r\nSent from WORKSHOP-PC"));
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), QStringLiteral("crane4.cmdf"));
    EXPECT_EQ(B64(parts[1].toObject()["data"]), QByteArray("\x01\x02\x00moment", 9));
}

TEST_F(MailSendFixture, FailuresShowAPlainErrorBoxAndKeepTheNoteAndTheStatusLines) {
    struct Case {
        const char* name;
        std::function<void(TDeployment&)> change;
        QJsonObject serverState;
        QString text;
    };
    const Case cases[] = {
        {"refused login",
         [](TDeployment& d) { d.SmtpAccount.Password = QStringLiteral("Wrong-Pass1"); },
         {},
         "The mail was not sent: the server refused the login.\nDetails: The mail server "
         "refused the login"},
        {"rejected recipient",
         {},
         {{"reject_rcpt", Server.Deploy().MailRecipients[2].Address}},
         "The mail server did not accept the message: 550"},
        // Last: the server stays down.
        {"server unreachable",
         [this](TDeployment&) { Server.Stop(); },
         {},
         "The mail was not sent: the server is not reachable (check the network "
         "connection).\nDetails: Could not connect to the mail server " +
             TlsLoopbackName() + ":"},
    };
    const QString password = Server.Deploy().SmtpAccount.Password;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.Messages.clear();
        TDeployment d = Server.Deploy();
        if (!c.serverState.isEmpty())
            Server.Set(c.serverState);
        if (c.change)
            c.change(d);
        auto w = ReadyWindow(d);
        TMailPage& p = w->MailPage();
        p.SendMailGB->click();
        ASSERT_TRUE(WaitForJobs(*w));

        ASSERT_EQ(dialogs.Messages.size(), 1);
        EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
        EXPECT_TRUE(dialogs.Messages[0].Text.startsWith(c.text))
            << dialogs.Messages[0].Text.toStdString();
        EXPECT_FALSE(dialogs.Messages[0].Text.contains(password));
        EXPECT_FALSE(p.StatusMemo->toPlainText().contains(password));
        EXPECT_FALSE(ReadAll(ErrorLogPath()).contains(password.toUtf8()));
        // The status lines stay up under the note, with the failure among them in the words
        // of the box, until a click into them; the note never leaves its box.
        EXPECT_TRUE(p.StatusMemo->isVisibleTo(w.get()));
        EXPECT_TRUE(p.eMailNoteMemo->isVisibleTo(w.get()));
        EXPECT_EQ(p.eMailNoteMemo->toPlainText(), QStringLiteral("Boom sensor replaced."));
        EXPECT_TRUE(p.StatusMemo->toPlainText().contains(QStringLiteral("ERROR: ")));
        EXPECT_TRUE(p.StatusMemo->toPlainText().contains(dialogs.Messages[0].Text));
        EXPECT_TRUE(p.SendMailGB->isEnabled());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(p.StatusMemo->viewport(), &press);
        EXPECT_TRUE(p.eMailNoteMemo->isVisibleTo(w.get()));
        EXPECT_FALSE(p.StatusMemo->isVisibleTo(w.get()));
        EXPECT_EQ(p.eMailNoteMemo->toPlainText(), QStringLiteral("Boom sensor replaced."));
        if (!c.serverState.isEmpty())
            Server.Set({{"reject_rcpt", QJsonValue::Null}});
    }
    EXPECT_TRUE(ReadAll(ErrorLogPath()).contains("Error Class: EInOutError"));
}

// A mail server that takes the connection and then says nothing: the send waits on the
// page's worker while the window goes on painting, and Cancel or closing the window ends it.
struct MailStallFixture : MailSendFixture {
    QTcpServer Silent;
    QList<QTcpSocket*> Held; // open and silent

    void SetUp() override {
        MailSendFixture::SetUp();
        ASSERT_TRUE(Silent.listen(QHostAddress::LocalHost));
        QObject::connect(&Silent, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = Silent.nextPendingConnection())
                Held << s;
        });
    }
    TDeployment StallingDeploy() {
        TDeployment d = Server.Deploy();
        d.SmtpAccount.Port = Silent.serverPort();
        return d;
    }
};

TEST_F(MailStallFixture, WindowKeepsTickingAndCancelEndsTheSend) {
    auto w = ReadyWindow(StallingDeploy());
    TMailPage& p = w->MailPage();
    p.SendMailGB->click();
    ASSERT_TRUE(p.Sending()); // the click returned with the send under way
    TTickGaps gaps;
    EXPECT_FALSE(p.SendMailGB->isEnabled());
    EXPECT_TRUE(p.CancelMailGB->isVisibleTo(w.get()));
    RunWhileJobs(*w, 1500);
    ASSERT_TRUE(p.Sending()); // the server still says nothing
    EXPECT_GT(gaps.Ticks, 10);
    RecordProperty("LongestTickGapMs", int(gaps.Longest));
    EXPECT_LT(gaps.Longest, kWindowStallLimitMs)
        << "the window stood still for " << gaps.Longest << " ms";
    // The status lines arrived while the send was waiting.
    EXPECT_TRUE(p.StatusMemo->toPlainText().startsWith(QStringLiteral("Status: ")));

    QElapsedTimer t;
    t.start();
    p.CancelMailGB->click();
    ASSERT_TRUE(WaitForJobs(*w, 60000));
    EXPECT_LT(t.elapsed(), 20000); // well before the server's stall limit of 30 s
    ASSERT_EQ(dialogs.Messages.size(), 1) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("Sending the mail was cancelled."));
    EXPECT_EQ(dialogs.Messages[0].Icon, TMsgIcon::Error);
    EXPECT_FALSE(p.CancelMailGB->isVisibleTo(w.get()));
    EXPECT_TRUE(p.SendMailGB->isEnabled());
    EXPECT_TRUE(Server.Messages().isEmpty());
}

TEST_F(MailStallFixture, ClosingTheWindowCancelsTheSendAndClosesOnceItEnded) {
    auto w = ReadyWindow(StallingDeploy());
    TMailPage& p = w->MailPage();
    p.SendMailGB->click();
    RunWhileJobs(*w, 300);
    ASSERT_TRUE(p.Sending());
    EXPECT_FALSE(w->close()); // not while the send runs
    EXPECT_TRUE(w->isVisible());
    ASSERT_TRUE(WaitForJobs(*w, 60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    // Nobody is told about a send the closing window ended.
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();

    // A window destroyed in the middle of a send waits for it.
    auto w2 = ReadyWindow(StallingDeploy());
    w2->MailPage().SendMailGB->click();
    RunWhileJobs(*w2, 300);
    ASSERT_TRUE(w2->MailPage().Sending());
    QElapsedTimer t;
    t.start();
    w2.reset();
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Texts().join('|').toStdString();
}

} // namespace
