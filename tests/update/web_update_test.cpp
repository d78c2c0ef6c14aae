// The update component against a real FTP server on 127.0.0.1.
#include "platform/single_instance.h"
#include "update/update_control.h"
#include "update/update_fixture.h"
#include "update/update_install.h"
#include "update/update_publish.h"
#include "update/update_signature.h"
#include "update/web_update.h"

#include <QCryptographicHash>
#include <QSignalSpy>

namespace {

const QString kRunning = QStringLiteral("2.3.0.9");

// The installed program has three files. The new version has three listed files, one of them in a
// new subfolder. Each test also has a signing key and a loopback FTP server over ServerRoot.
class UpdateWorld : public ::testing::Test {
public: // the fault table's lambdas reach in
    void SetUp() override {
        Key = MakeKey(Tmp.path(), QStringLiteral("publisher"));
        // An empty PEM means the openssl run failed, so the test stops before anything relies on
        // the key.
        ASSERT_FALSE(Key.PublicPem.isEmpty());
        // The installed program: an executable, a data file, a file the update keeps.
        WriteAll(Program() + "/Zentrivo", "old program");
        // The executable bit is set so the install can be checked for keeping the program
        // runnable.
        QFile::setPermissions(Program() + "/Zentrivo",
                              QFile::permissions(Program() + "/Zentrivo") | QFile::ExeOwner);
        WriteAll(Program() + "/boards.dat", "old boards");
        // This file is not in the published list, so the install must leave it alone.
        WriteAll(Program() + "/keep.txt", "untouched");
        // The new version's files.
        WriteAll(Src() + "/Zentrivo", "new program, longer than before");
        // 200000 bytes is large enough for the cut at 100000 to land mid-file and for the tampered
        // byte at index 1000 to lie inside it.
        WriteAll(Src() + "/boards.dat", QByteArray(200000, 'b'));
        WriteAll(Src() + "/plugins/extra.dat", "a new file in a new folder");
        QDir().mkpath(ServerRoot());
        Server.reset(new FtpServer(ServerRoot()));
        ASSERT_TRUE(Server->Ok());
    }

    QString Program() const { return Tmp.path() + "/program"; }
    QString Src() const { return Tmp.path() + "/src"; }
    QString ServerRoot() const { return Tmp.path() + "/server"; }
    QString Published() const { return ServerRoot() + "/systemfw"; }

    // Publishes through PublishUpdate rather than the tool, mapping each name below the program
    // folder to its source file. An ASSERT failure here returns only from this helper.
    void Publish(const QString& version, const TestKey& key) {
        const TOutcome o = PublishUpdate(Published(), version,
                                         {{"Zentrivo", Src() + "/Zentrivo"},
                                          {"boards.dat", Src() + "/boards.dat"},
                                          {"plugins/extra.dat", Src() + "/plugins/extra.dat"}},
                                         key.PrivatePem);
        ASSERT_TRUE(o.Ok) << o.LogDetail.toStdString();
    }

    // The log file name is set, but nothing is written until SetLogging(true).
    void Configure(TWebUpdate& u) {
        PointAtServer(u, *Server, Key.PublicPem, Program(), kRunning);
        u.SetLogFileName(Tmp.path() + "/Zentrivo.Log");
    }

    TUpdateResult RunThreaded(TWebUpdate& u) {
        // The spy exists before DoThreadUpdate, so even a fast end is caught. The result is the
        // first argument of the first emission.
        QSignalSpy done(&u, &TWebUpdate::OnThreadUpdateDone);
        EXPECT_TRUE(u.DoThreadUpdate());
        EXPECT_TRUE(done.wait(30000));
        if (done.isEmpty())
            return {};
        return done.first().first().value<TUpdateResult>();
    }

    QTemporaryDir Tmp;
    TestKey Key;
    std::unique_ptr<FtpServer> Server;
};

TEST_F(UpdateWorld, NewerVersionReplacesEveryListedFileOnTheUserInterfaceThread) {
    Publish(QStringLiteral("2.3.0.10"), Key); // 10 > 9: numbers, not text
    TWebUpdate u;
    Configure(u);
    EXPECT_TRUE(u.Connected());
    EXPECT_TRUE(u.NewVersionAvailable());

    // The slot's context is u, which lives on this thread, so the recorded thread shows where the
    // end was delivered.
    QThread* uiThread = QThread::currentThread();
    QThread* deliveredOn = nullptr;
    QObject::connect(&u, &TWebUpdate::OnThreadUpdateDone, &u,
                     [&] { deliveredOn = QThread::currentThread(); });
    const TUpdateResult r = RunThreaded(u);
    EXPECT_EQ(r.End, ueInstalled) << r.Outcome.LogDetail.toStdString();
    EXPECT_EQ(r.Version, QStringLiteral("2.3.0.10"));
    EXPECT_EQ(deliveredOn, uiThread);
    EXPECT_FALSE(u.Busy());

    // Compares every listed file, including the one in the newly created plugins folder, byte for
    // byte with its source.
    for (const char* name : {"Zentrivo", "boards.dat", "plugins/extra.dat"})
        EXPECT_EQ(ReadAll(Program() + "/" + name), ReadAll(Src() + "/" + name)) << name;
    EXPECT_EQ(ReadAll(Program() + "/keep.txt"), QByteArray("untouched"));
#ifndef _WIN32 // Windows knows a program by its name's extension, not by a file mode
    EXPECT_TRUE(QFileInfo(Program() + "/Zentrivo").isExecutable());
#endif
    // A successful install leaves no work folder behind.
    EXPECT_FALSE(QFileInfo::exists(UpdateWorkFolder(Program())));
}

TEST_F(UpdateWorld, SameOrOlderVersionIsNoUpdate) {
    // Checks the same version and an older one. Each run overwrites the published update, gets no
    // offer but a sound check, and a threaded run ends current with the folder unchanged.
    for (const QString& offered : {kRunning, QStringLiteral("2.3.0.8")}) {
        Publish(offered, Key);
        TWebUpdate u;
        Configure(u);
        const auto before = Snapshot(Program());
        EXPECT_FALSE(u.NewVersionAvailable());
        EXPECT_TRUE(u.LastCheck().Outcome.Ok);
        const TUpdateResult r = RunThreaded(u);
        EXPECT_EQ(r.End, ueCurrent) << offered.toStdString();
        EXPECT_EQ(Snapshot(Program()), before);
    }
}

// Each fault must leave the program folder byte for byte as it was and be reported.
TEST_F(UpdateWorld, EveryFaultLeavesTheProgramFolderUntouched) {
    // Break damages the published update after a clean publish. OfferBelieved is true only where
    // the control file and its signature are sound and the fault lies in a listed file or its
    // download.
    struct Case {
        const char* What;
        std::function<void(UpdateWorld&)> Break;
        const char* UserTextPart;
        bool OfferBelieved = false; // the control file itself is sound
    };
    const Case cases[] = {
        {"signed with another key",
         [](UpdateWorld& w) { w.Publish("9.0.0.0", MakeKey(w.Tmp.path(), "intruder")); },
         "not signed by the publisher"},
        {"signature missing",
         [](UpdateWorld& w) {
             w.Publish("9.0.0.0", w.Key);
             QFile::remove(w.Published() + "/Zentrivo.INF.sig");
         },
         "not signed by the publisher"},
        {"control file changed after signing",
         [](UpdateWorld& w) {
             w.Publish("9.0.0.0", w.Key);
             QByteArray inf = ReadAll(w.Published() + "/Zentrivo.INF");
             WriteAll(w.Published() + "/Zentrivo.INF", inf.replace("9.0.0.0", "9.0.0.1"));
         },
         "not signed by the publisher"},
        {"signed control file naming a path outside the program folder",
         [](UpdateWorld& w) {
             // Appends a line naming "../escaped" and re-signs with the real key, so the signature
             // passes and only the path rule can stop it. The file is present on the server beside
             // systemfw.
             w.Publish("9.0.0.0", w.Key);
             const QByteArray inf =
                 ReadAll(w.Published() + "/Zentrivo.INF") + "File: 4 " +
                 QCryptographicHash::hash("evil", QCryptographicHash::Sha256).toHex() +
                 " ../escaped\n";
             WriteAll(w.Published() + "/Zentrivo.INF", inf);
             WriteAll(w.Published() + "/Zentrivo.INF.sig",
                      SignUpdateControl(inf, w.Key.PrivatePem).Value);
             WriteAll(w.ServerRoot() + "/escaped", "evil");
         },
         "not readable"},
        {"tampered file (SHA-256)",
         [](UpdateWorld& w) {
             w.Publish("9.0.0.0", w.Key);
             QByteArray b = ReadAll(w.Published() + "/boards.dat");
             // Replacing one byte keeps the size, so only the SHA-256 comparison can notice it.
             b[1000] = 'X';
             WriteAll(w.Published() + "/boards.dat", b);
         },
         "damaged", true},
        {"file shorter than listed",
         [](UpdateWorld& w) {
             w.Publish("9.0.0.0", w.Key);
             // 100 bytes where the control file lists 200000.
             WriteAll(w.Published() + "/boards.dat", QByteArray(100, 'b'));
         },
         "incomplete", true},
        {"file longer than listed",
         [](UpdateWorld& w) {
             w.Publish("9.0.0.0", w.Key);
             WriteAll(w.Published() + "/plugins/extra.dat", QByteArray(5000, 'x'));
         },
         "wrong file", true},
        {"listed file missing on the server",
         [](UpdateWorld& w) {
             w.Publish("9.0.0.0", w.Key);
             QFile::remove(w.Published() + "/plugins/extra.dat");
         },
         "missing on the server", true},
        {"download cut off half-way",
         [](UpdateWorld& w) {
             w.Publish("9.0.0.0", w.Key);
             // The server sends 100000 of the 200000 bytes, then drops the connection.
             w.Server->Cut("boards.dat", 100000);
         },
         "cut off", true},
        {"server gone",
         [](UpdateWorld& w) {
             w.Publish("9.0.0.0", w.Key);
             w.Server->Stop();
         },
         "does not answer"},
    };
    // Each case starts from an empty published folder and a new server, so no cut or stop carries
    // over from an earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QDir(Published()).removeRecursively();
        Server.reset(new FtpServer(ServerRoot()));
        ASSERT_TRUE(Server->Ok());
        c.Break(*this);
        const auto before = Snapshot(Program());
        TWebUpdate u;
        Configure(u);
        EXPECT_EQ(u.NewVersionAvailable(), c.OfferBelieved);
        const TUpdateResult r = RunThreaded(u);
        EXPECT_EQ(r.End, ueFailed);
        EXPECT_TRUE(r.Outcome.UserText.contains(QLatin1String(c.UserTextPart)))
            << r.Outcome.UserText.toStdString() << " / " << r.Outcome.LogDetail.toStdString();
        EXPECT_EQ(Snapshot(Program()), before);
        // "../escaped" taken below the program folder would land at exactly this path.
        EXPECT_FALSE(QFileInfo::exists(Tmp.path() + "/escaped"));
    }
}

TEST_F(UpdateWorld, ASecondUpdateIsRefusedWhileOneRuns) {
    Publish(QStringLiteral("9.0.0.0"), Key);
    TWebUpdate u;
    Configure(u);
    QSignalSpy done(&u, &TWebUpdate::OnThreadUpdateDone);
    // The second call, made while the first still runs, returns false and adds no second end
    // signal.
    ASSERT_TRUE(u.DoThreadUpdate());
    EXPECT_TRUE(u.Busy());
    EXPECT_FALSE(u.DoThreadUpdate());
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(done.size(), 1);
    EXPECT_FALSE(u.Busy());
}

// A wrong password gives false. A stopped server gives false within 6 s, which the 2000 ms connect
// limit from PointAtServer allows.
TEST_F(UpdateWorld, ConnectedIsQuickAndFalseWithoutAServer) {
    TWebUpdate u;
    Configure(u);
    EXPECT_TRUE(u.Connected());
    u.Password = QStringLiteral("wrong");
    EXPECT_FALSE(u.Connected());
    u.Password = kFtpPassword;
    Server->Stop();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(u.Connected());
    EXPECT_LT(t.elapsed(), 6000);
}

TEST_F(UpdateWorld, LogHoldsProtocolStepsButNeverThePassword) {
    Publish(QStringLiteral("9.0.0.0"), Key);
    const QString log = Tmp.path() + "/Zentrivo.Log";
    TWebUpdate u;
    Configure(u);
    u.NewVersionAvailable();
    // Logging is off, so even a check creates no log file.
    EXPECT_FALSE(QFileInfo::exists(log)) << "logging is off by default";
    u.SetLogging(true);
    EXPECT_EQ(RunThreaded(u).End, ueInstalled);
    const QString text = QString::fromUtf8(ReadAll(log));
    // Sent commands are logged with a "> " prefix.
    EXPECT_TRUE(text.contains("> USER updater")) << text.toStdString();
    EXPECT_TRUE(text.contains("> RETR Zentrivo.INF"));
    EXPECT_TRUE(text.contains("Version 9.0.0.0 installed"));
    EXPECT_FALSE(text.contains(kFtpPassword));
    u.SetLogging(false);
    const qint64 size = QFileInfo(log).size();
    // With logging off again, the log file does not grow.
    u.Connected();
    EXPECT_EQ(QFileInfo(log).size(), size);
}

// TLS is used when the server offers it, and its certificate is checked: a server whose
// certificate cannot be verified gets no login, not a plain-text fall-back.
TEST(UpdateTls, UsedWhenOfferedAndCertificateChecked) {
    QTemporaryDir root;
    // With TLS enabled, the server writes a CA file into its own temporary folder, which CaFile
    // names.
    FtpServer server(root.path(), true);
    ASSERT_TRUE(server.Ok());
    TWebUpdate u;
    u.Host = TlsLoopbackName() + QStringLiteral(":%1").arg(server.Port); // as its certificate
    u.UserID = kFtpUser;
    u.Password = kFtpPassword;
    u.CaFile = server.CaFile();
    EXPECT_TRUE(u.Connected());
    QStringList log = server.Log();
    ASSERT_FALSE(log.isEmpty());
    // The first command the server received was AUTH TLS, before any login.
    EXPECT_EQ(log.first(), QStringLiteral("AUTH TLS"));
    EXPECT_TRUE(log.contains(QStringLiteral("USER updater")));

    // With no usable CA file the certificate cannot be verified. The USER count staying at one
    // shows this attempt never logged in.
    u.CaFile = root.path() + "/no-such-ca.pem";
    EXPECT_FALSE(u.Connected());
    log = server.Log();
    EXPECT_EQ(log.count(QStringLiteral("USER updater")), 1) << log.join(", ").toStdString();
}

// A power cut in the middle of an install is undone at the next start.
TEST_F(UpdateWorld, AnInstallCutOffByAPowerFailureIsUndoneAtTheNextStart) {
    Publish(QStringLiteral("9.0.0.0"), Key);
    TWebUpdate u;
    Configure(u);
    const auto before = Snapshot(Program());
    // A real install runs first. The middle of an install is then rebuilt by hand over its result.
    ASSERT_EQ(RunThreaded(u).End, ueInstalled);
    // Rebuild the state right after the first file was swapped: journal written,
    // Zentrivo aside and the new one in place, the rest still staged.
    const QString work = UpdateWorkFolder(Program());
    QDir().mkpath(work + "/new");
    QDir().mkpath(work + "/aside");
    WriteAll(work + "/aside/0", "old program");
    // The set-aside copy gets the executable's permissions, so undoing the install restores its
    // mode too.
    QFile::setPermissions(work + "/aside/0", QFile::permissions(Program() + "/Zentrivo"));
    // Only the first file had been swapped, so the new boards.dat goes back into staging slot 1
    // and the old content returns to the program folder.
    QFile::rename(Program() + "/boards.dat", work + "/new/1");
    WriteAll(Program() + "/boards.dat", "old boards");
    QFile::rename(Program() + "/plugins/extra.dat", work + "/new/2");
    // Removed because the journal's D line records it as created by the install; extra.dat now
    // sits only in staging slot 2.
    QDir(Program()).rmdir("plugins");
    WriteAll(work + "/journal", "Zentrivo update journal 1\nD\tplugins\nF\t0\t1\tZentrivo\n"
                                "F\t1\t1\tboards.dat\nF\t2\t0\tplugins/extra.dat\n");
    TUpdateLog log;
    // While an install holds the folder (another process, here another lock), its journal
    // is live: a start of the program leaves it alone.
    {
        const auto midInstall = Snapshot(Program());
        // A lock held by the test stands in for an install in another process. While it is held,
        // RemoveUpdateLeftovers must leave the journal alone, and a second update is refused.
        TFolderLock running(Program());
        ASSERT_TRUE(running.TryAcquire());
        RemoveUpdateLeftovers(Program(), log);
        EXPECT_EQ(Snapshot(Program()), midInstall);
        TWebUpdate second;
        Configure(second);
        const TUpdateResult refused = RunThreaded(second);
        EXPECT_EQ(refused.End, ueFailed);
        EXPECT_TRUE(refused.Outcome.UserText.startsWith("Another update is being installed"))
            << refused.Outcome.UserText.toStdString();
        EXPECT_EQ(Snapshot(Program()), midInstall);
    }
    // The lock was released at the end of the block. Now the journal is undone, and the folder
    // matches the snapshot taken before the real install.
    RemoveUpdateLeftovers(Program(), log);
    EXPECT_EQ(Snapshot(Program()), before);
}

} // namespace
