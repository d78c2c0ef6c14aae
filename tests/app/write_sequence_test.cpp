// Whole sequences of user actions against a small reference model of what the window must
// show and write. The model is written from what the program promises, not from its code:
//
// - Each family page and PCB version has one plan: the file chosen (and, on the V8800 page,
//   the serial number). A row click, the arrow keys and a browse set it; a browse lists the
//   chosen file's folder; a page entry lists the family folder at the default PCB version;
//   a wipe never changes it.
// - The caption, the highlighted row and the line beside "Write To USB Stick" follow the
//   plan of the page shown and the chosen stick; a single stick is chosen by itself, a
//   removed one is forgotten at once, also after a failed write.
// - A write puts exactly the bytes of the plan's file (on the V8800 page: the image made
//   from it with the serial number) under the target name on the chosen stick and changes
//   nothing else; otherwise nothing on any stick changes and a reason is shown.
//
// ZENTRIVO_SEQUENCE_SEEDS (number of seeds, default 20), ZENTRIVO_SEQUENCE_STEPS (actions
// per seed, default 200) and ZENTRIVO_SEQUENCE_SEED (run that one seed) widen or replay a
// run; a failure prints its seed and the actions that led to it.
// ZENTRIVO_SEQUENCE_CHECKS=writes checks only what lands on the sticks, and clicks the
// stick the model has chosen where the window has not, to tell a wrong file written from
// a screen that merely looks different.
#include "app/window_fixture.h"

#include "catalogue/catalogue.h"
#include "formats/format_fixtures.h"
#include "support/test_files.h"
#include <QSignalBlocker>

#include <QApplication>
#include <QDirIterator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <map>
#include <numeric>
#include <random>

namespace {

enum TPage { pV8800, pK310, pP310, pW310, pHX310, pMail, kPageCount };

QString Clean(const QString& path) {
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
QString FolderOf(const QString& file) {
    return Clean(QFileInfo(file).absolutePath());
}
int EnvInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

class Random16 : public TRandom16 {
public:
    quint16 Next() override { return quint16(Value++ % 65535); }
    quint32 Value = 7;
};

// A stick the sequence can plug in: a folder, a label.
struct TStickSlot {
    QString Root;
    QString Label;
};

// What the program promises, kept apart from how it does it.
struct TModel {
    TPage Page = pV8800;
    int Version[kSystemCount] = {-1, av4, mv3e, -1, -1};
    std::map<std::pair<int, int>, QString> Source;
    QString Serial = QStringLiteral("0000");
    QString Listed;          // the folder the page shown lists
    QStringList Present;     // sticks plugged in, in the system's order
    QStringList ListedMedia; // sticks the window lists
    QString Chosen;          // empty: none

    std::optional<tSystem> Family() const {
        return Page == pMail ? std::nullopt : std::optional<tSystem>(tSystem(Page));
    }
    int VersionOf(tSystem s) const { return Version[s]; }
    QString& Plan(tSystem s) { return Source[{int(s), Version[s]}]; }
    QString PlanOf(tSystem s) const {
        const auto it = Source.find({int(s), Version[s]});
        return it == Source.end() ? QString() : it->second;
    }
    // The window read the drive list again: a chosen stick still there stays chosen, a
    // single stick is chosen by itself.
    void Refill() {
        ListedMedia = Present;
        if (!ListedMedia.contains(Chosen))
            Chosen.clear();
        if (Chosen.isEmpty() && ListedMedia.size() == 1)
            Chosen = ListedMedia[0];
    }
    // The files the body rows of the page shown stand for (grid row 2 + i).
    QStringList Rows(bool developer) const;
    QString Caption(const QString& familyFolder) const;
};

QStringList TModel::Rows(bool developer) const {
    QStringList rows;
    const tSystem s = *Family();
    if (s == stV8800) {
        QFileInfoList files = QDir(Listed).entryInfoList({QStringLiteral("*.24d")}, QDir::Files);
        std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
            return a.lastModified() > b.lastModified();
        });
        for (const QFileInfo& f : files)
            rows << Clean(f.absoluteFilePath());
        return rows;
    }
    const auto table = ApplicationTable(s, VersionOf(s));
    bool found = false;
    for (const tAppEntry& e : table)
        found = found || QFileInfo(Listed + QLatin1Char('/') + e.FileName).isFile();
    if (found) {
        const int n = s == stHX310 && !developer ? 5 : int(table.size());
        for (int i = 0; i < n; ++i)
            rows << Clean(Listed + QLatin1Char('/') + table[i].FileName);
        return rows;
    }
    // No catalogue file: the one row shows the page's own file when it is in this folder.
    const QString own = PlanOf(s);
    rows << (!own.isEmpty() && FolderOf(own) == Clean(Listed) && QFileInfo(own).isFile()
                 ? own
                 : QString());
    return rows;
}

QString TModel::Caption(const QString& familyFolder) const {
    if (!Family())
        return {};
    const tSystem s = *Family();
    const QString own = PlanOf(s);
    if (own.isEmpty()) {
        QString what = SystemName(s);
        if (VersionOf(s) >= 0)
            what += QStringLiteral(" PCB ") + PcbVersionCaptions(s)[VersionOf(s)];
        return QStringLiteral("No File Selected for ") + what;
    }
    const QString name = QFileInfo(own).fileName();
    if (s != stV8800 && FolderOf(own) == Clean(familyFolder))
        for (const tAppEntry& e : ApplicationTable(s, VersionOf(s)))
            if (name == QString::fromUtf8(e.FileName))
                return QStringLiteral("Selected - ") + QString::fromUtf8(e.Description) +
                       QStringLiteral(" from PC");
    return QStringLiteral("Selected File - [") + name + QStringLiteral("] from Path [") +
           QDir::toNativeSeparators(FolderOf(own) + QLatin1Char('/')) + QLatin1Char(']');
}

// What a stick holds: path below the stick folder -> bytes, for every slot.
using TSnapshot = std::map<QString, QByteArray>;

struct SequenceFixture : MainWindowFixture {
    QString product = docs + QStringLiteral("/Zentrivo/");
    QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
    QList<TStickSlot> stickSlots;
    Random16 random;
    std::mt19937 rng;
    TModel model;
    std::unique_ptr<TMainFrm> w;
    QStringList trail; // the actions so far, for the failure message
    QString failure;
    bool writesOnly = qgetenv("ZENTRIVO_SEQUENCE_CHECKS") == "writes";

    void TestBody() override {} // run by hand, once per seed

    int Pick(int n) { return n <= 0 ? 0 : int(rng() % unsigned(n)); }
    QString FamilyFolder(tSystem s) const { return product + PCFolderNames(s); }
    QString LabelOf(const QString& root) const {
        for (const TStickSlot& s : stickSlots)
            if (s.Root == root)
                return s.Label;
        return {};
    }

    void Fail(const QString& what) {
        if (failure.isEmpty())
            failure = what;
    }
    void Expect(bool ok, const QString& what) {
        if (!ok)
            Fail(what);
    }

    // Unique bytes for every file, so a file written can be told from every other.
    void Put(const QString& path, const QByteArray& bytes = {}) {
        WriteAll(path,
                 bytes.isEmpty() ? path.toUtf8() + QByteArray::number(quint32(rng())) : bytes);
    }
    void Seed();
    TSnapshot Snapshot() const;
    QTableWidget* Grid() const { return w->Boards().Frame(*model.Family())->FilesonPCSG; }

    void Step();
    void EnterPage();
    void ChooseVersion();
    void ClickRow(int row);
    void ArrowKey();
    void Browse();
    void Wipe();
    void StickArrives();
    void StickLeaves(bool notified);
    // Waits for the write on the window's worker. The model leaves the stick list's
    // one-second timer out, so it must not tick inside a step while the write is waited for.
    bool WaitForWrite() {
        const QSignalBlocker quiet(w->StickPanel().USBDelayTimer);
        return WaitForJobs(*w);
    }
    void ChooseStick();
    void TypeSerial();
    void Write();
    void CheckScreen();
    bool RunSeed(unsigned seed, int steps);
};

void SequenceFixture::Seed() {
    for (tSystem s : {stK310, stP310, stW310, stHX310}) {
        for (int v : {DefaultPcbVersion(s), s == stK310 ? int(av3d) : -1}) {
            if (v == -1 && DefaultPcbVersion(s) != -1)
                continue;
            const auto table = ApplicationTable(s, v);
            for (size_t i = 0; i < table.size() && i < 3; i += 1 + Pick(2)) {
                Put(FamilyFolder(s) + QLatin1Char('/') + table[i].FileName);
                // The same name in another folder, with other bytes.
                Put(elsewhere + QLatin1Char('/') + PCFolderNames(s) + QLatin1Char('/') +
                    table[i].FileName);
            }
        }
    }
    QByteArray damaged = fx::SmallContainer();
    damaged[20] = char(damaged[20] ^ 1);
    const QDateTime now = QDateTime::currentDateTime();
    int age = 0;
    for (const QString& c : {FamilyFolder(stV8800) + QStringLiteral("/new.24d"),
                             FamilyFolder(stV8800) + QStringLiteral("/older.24d"),
                             FamilyFolder(stV8800) + QStringLiteral("/broken.24d"),
                             elsewhere + QStringLiteral("/V8800_mf/new.24d"),
                             elsewhere + QStringLiteral("/V8800_mf/other.24d")}) {
        Put(c, c.contains(QLatin1String("broken")) ? damaged : fx::SmallContainer());
        QFile f(c);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-60 * ++age), QFileDevice::FileModificationTime));
    }
    for (const char* name : {"ALPHA", "BRAVO", "CHARLIE"}) {
        const QString root = tmp.filePath(QStringLiteral("sticks/") + QLatin1String(name));
        QDir().mkpath(root);
        stickSlots.append({root, QString::fromLatin1(name)});
    }
    // Something on the first stick to browse to.
    Put(stickSlots[0].Root + QStringLiteral("/K310_mf/K310V4_Main_ADS16209.kfwf"));
    Put(stickSlots[0].Root + QStringLiteral("/fw/crane.24d"), fx::SmallContainer());
}

TSnapshot SequenceFixture::Snapshot() const {
    TSnapshot out;
    for (const TStickSlot& s : stickSlots) {
        QDirIterator it(s.Root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            out[f] = ReadAll(f);
        }
    }
    return out;
}

void SequenceFixture::EnterPage() {
    const TPage p = TPage(Pick(kPageCount));
    trail << QStringLiteral("enter page %1")
                 .arg(p == pMail ? QStringLiteral("eMail") : SystemName(tSystem(p)));
    QWidget* page = p == pMail    ? w->eMailPage
                    : p == pV8800 ? w->Boards().V8800ListPage
                                  : w->Boards().Frame(tSystem(p))->parentWidget();
    const bool same = p == model.Page;
    ShowPage(*w, page);
    if (same)
        return;
    model.Page = p;
    if (p == pMail)
        return;
    model.Listed = Clean(FamilyFolder(tSystem(p)));
    if (p == pK310)
        model.Version[stK310] = av4;
    if (p == pP310)
        model.Version[stP310] = mv3e;
}

void SequenceFixture::ChooseVersion() {
    if (model.Page != pK310 && model.Page != pP310)
        return EnterPage();
    const tSystem s = tSystem(model.Page);
    const int v = Pick(int(PcbVersionCaptions(s).size()));
    trail << QStringLiteral("PCB version %1").arg(PcbVersionCaptions(s)[v]);
    auto* b = w->Boards().PCBVersionRG->findChild<QRadioButton*>(
        QStringLiteral("PCBVersionRGItem%1").arg(v));
    ASSERT_NE(b, nullptr);
    b->click();
    model.Version[s] = v;
}

void SequenceFixture::ClickRow(int row) {
    const tSystem s = *model.Family();
    const QStringList rows = model.Rows(false);
    if (row < 0)
        row = Pick(int(rows.size()) + 3);
    trail << QStringLiteral("click row %1").arg(row);
    emit Grid()->cellClicked(row, 1);
    if (row >= 2 && row - 2 < rows.size() && !rows[row - 2].isEmpty())
        (s == stV8800 ? model.Source[{int(stV8800), -1}] : model.Plan(s)) = rows[row - 2];
}

void SequenceFixture::ArrowKey() {
    QTableWidget* grid = Grid();
    const int before = grid->currentRow();
    const bool down = Pick(2) == 0;
    trail << QStringLiteral("arrow %1 from row %2").arg(down ? "down" : "up").arg(before);
    QKeyEvent press(QEvent::KeyPress, down ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(grid, &press);
    const int after = grid->currentRow();
    // The key moves the current row; the row it lands on is chosen as by a click.
    const QStringList rows = model.Rows(false);
    if (after != before && after >= 2 && after - 2 < rows.size() && !rows[after - 2].isEmpty())
        model.Source[{int(*model.Family()), model.VersionOf(*model.Family())}] = rows[after - 2];
}

void SequenceFixture::Browse() {
    const tSystem s = *model.Family();
    const tSystem other = tSystem((s + 1 + Pick(kSystemCount - 1)) % kSystemCount);
    QStringList candidates;
    const int kind = Pick(5);
    const auto files = [](const QString& folder, const QString& ext) {
        QStringList out;
        QDirIterator it(folder, {QLatin1Char('*') + ext}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << Clean(it.next());
        return out;
    };
    const QString ext = AppFileExtensions(s);
    if (kind == 0)
        candidates = files(FamilyFolder(s), ext);
    else if (kind == 1)
        candidates = files(elsewhere + QLatin1Char('/') + PCFolderNames(s), ext);
    else if (kind == 2)
        candidates = files(FamilyFolder(other), AppFileExtensions(other));
    else if (kind == 3)
        for (const QString& root : model.Present)
            candidates << files(root, QString());
    const QString chosen =
        candidates.isEmpty() ? QString() : candidates[Pick(int(candidates.size()))];
    trail << (chosen.isEmpty() ? QStringLiteral("browse, cancelled")
                               : QStringLiteral("browse to %1").arg(chosen));
    dialogs.FileAnswers.clear();
    dialogs.FileAnswers.push_back(chosen.isEmpty() ? std::nullopt : std::optional(chosen));
    w->Boards().BrowseFileGB->click();
    dialogs.FileAnswers.clear();
    if (chosen.isEmpty())
        return;
    model.Source[{int(s), model.VersionOf(s)}] = chosen;
    model.Listed = FolderOf(chosen);
}

void SequenceFixture::StickArrives() {
    QList<TStickSlot> absent;
    for (const TStickSlot& s : stickSlots)
        if (!model.Present.contains(s.Root))
            absent << s;
    if (absent.isEmpty())
        return StickLeaves(true);
    const TStickSlot s = absent[Pick(int(absent.size()))];
    trail << QStringLiteral("stick %1 arrives").arg(s.Label);
    drives.Insert({s.Root, s.Label, QStringLiteral("FAT32"), 4000000000});
    model.Present << s.Root;
    monitor.Fire(TUsbChange::Arrival);
    model.Refill();
}

void SequenceFixture::StickLeaves(bool notified) {
    if (model.Present.isEmpty())
        return StickArrives();
    const QString root = model.Present[Pick(int(model.Present.size()))];
    trail << QStringLiteral("stick %1 pulled%2")
                 .arg(QFileInfo(root).fileName(), notified ? "" : " (no notification yet)");
    drives.Remove(root);
    model.Present.removeAll(root);
    if (!notified)
        return;
    monitor.Fire(TUsbChange::Removal);
    model.Refill();
}

void SequenceFixture::ChooseStick() {
    if (model.ListedMedia.isEmpty())
        return StickArrives();
    const int i = Pick(int(model.ListedMedia.size()));
    trail << QStringLiteral("choose stick %1").arg(QFileInfo(model.ListedMedia[i]).fileName());
    auto* b = w->StickPanel().USBStickRG->findChild<QRadioButton*>(
        QStringLiteral("USBStickRGItem%1").arg(i));
    if (!b)
        return Fail(QStringLiteral("stick %1 is not listed").arg(i));
    b->click();
    model.Chosen = model.ListedMedia[i];
}

void SequenceFixture::TypeSerial() {
    if (model.Page != pV8800)
        return EnterPage();
    static const char* const serials[] = {"1234", "9999999999", "", "4294967295", "0"};
    const QString serial = QString::fromLatin1(serials[Pick(5)]);
    trail << QStringLiteral("serial \"%1\"").arg(serial);
    w->StickPanel().SerialNumberEDT->setText(serial);
    model.Serial = serial;
}

// The last box's first line, or nothing when no box came up since `before`.
QString LastBox(const ScriptedDialogs& d, qsizetype before) {
    return d.Messages.size() > before ? d.Messages.last().Text.section(QLatin1Char('\n'), 0, 0)
                                      : QString();
}

void SequenceFixture::Wipe() {
    if (model.Page == pMail)
        return EnterPage();
    const bool yes = Pick(3) != 0;
    trail << QStringLiteral("wipe, answering %1").arg(yes ? "Yes" : "No");
    const tSystem s = *model.Family();
    const TSnapshot before = Snapshot();
    const qsizetype shown = dialogs.Messages.size();
    dialogs.MessageAnswers = {yes ? TMsgResult::Yes : TMsgResult::No};
    w->StickPanel().WriteWipeFileGB->click();
    ASSERT_TRUE(WaitForWrite());
    dialogs.MessageAnswers.clear();
    const TSnapshot after = Snapshot();
    const bool refused = s == stV8800 || model.Chosen.isEmpty() || !yes;
    if (refused || !model.Present.contains(model.Chosen)) {
        Expect(after == before, QStringLiteral("the wipe changed a stick"));
        Expect(LastBox(dialogs, shown) != QStringLiteral("Wipe File created on USB Stick"),
               QStringLiteral("a wipe that wrote nothing was reported as created"));
        if (!refused)
            model.Refill(); // the pulled stick is read out of the list
        return;
    }
    const QString target =
        Clean(model.Chosen + QLatin1Char('/') + UsbTargetRelativePath(s, model.VersionOf(s)));
    for (const auto& [path, bytes] : after)
        if (path != target)
            Expect(before.count(path) && before.at(path) == bytes,
                   QStringLiteral("the wipe touched %1").arg(path));
    Expect(after.count(target) && after.at(target).size() == 2000,
           QStringLiteral("no wipe file at %1").arg(target));
    Expect(LastBox(dialogs, shown) == QStringLiteral("Wipe File created on USB Stick"),
           QStringLiteral("the wipe said \"%1\"").arg(LastBox(dialogs, shown)));
}

void SequenceFixture::Write() {
    if (model.Page == pMail)
        return EnterPage();
    trail << QStringLiteral("write");
    const tSystem s = *model.Family();
    const QString source = model.PlanOf(s);
    const QString target =
        Clean(model.Chosen + QLatin1Char('/') + UsbTargetRelativePath(s, model.VersionOf(s)));
    const TSnapshot before = Snapshot();
    const qsizetype shown = dialogs.Messages.size();
    w->StickPanel().USBWriteGB->click();
    ASSERT_TRUE(WaitForWrite());
    if (!w->StickPanel().USBWriteGB->isEnabled() && dialogs.Messages.size() == shown)
        w->Guard([&] { w->USBWriteGBClick(); }); // disabled: what it would do is checked
    ASSERT_TRUE(WaitForWrite());
    const TSnapshot after = Snapshot();

    // What the model says the write must end with: the bytes, or nothing and a reason.
    // The serial number belongs to the V8800 page alone.
    bool serialOk = true;
    const quint32 serial =
        s != stV8800 || model.Serial.isEmpty() ? 0 : model.Serial.toUInt(&serialOk);
    const QByteArray content = source.isEmpty() ? QByteArray() : ReadAll(source);
    const std::optional<tSystem> owner = FamilyOfFile(source);
    const bool onStick =
        !source.isEmpty() && !model.Chosen.isEmpty() &&
        (Clean(source) + QLatin1Char('/')).startsWith(model.Chosen + QLatin1Char('/'));
    QByteArray expected = content;
    if (s == stV8800) {
        const auto b = [serial](int i) { return char((serial >> (8 * i)) & 0xFF); };
        expected = QByteArray() + b(1) + b(3) + b(0) + b(2) + fx::SmallImageText();
    }
    const bool reachesStick = serialOk && !model.Chosen.isEmpty() && !source.isEmpty() &&
                              !(owner && *owner != s) && !onStick && QFileInfo(source).isFile() &&
                              (s != stV8800 || content == fx::SmallContainer());
    if (!reachesStick || !model.Present.contains(model.Chosen)) {
        Expect(after == before, QStringLiteral("nothing was to be written, yet a stick changed"));
        Expect(LastBox(dialogs, shown) != QStringLiteral("File Copied to USB Stick"),
               QStringLiteral("nothing was to be written, yet \"File Copied\" was shown"));
        Expect(dialogs.Messages.size() > shown, QStringLiteral("a refused write gave no reason"));
        if (reachesStick)
            model.Refill(); // it failed on the pulled stick, which is then read out
        return;
    }
    for (const auto& [path, bytes] : after)
        if (path != target)
            Expect(before.count(path) && before.at(path) == bytes,
                   QStringLiteral("the write touched %1").arg(path));
    const QByteArray got = after.count(target) ? after.at(target) : QByteArray("<none>");
    Expect(s == stV8800 ? got.size() == expected.size() + 2 && got.startsWith(expected)
                        : got == expected,
           QStringLiteral("%1 does not hold the bytes of %2").arg(target, source));
    Expect(LastBox(dialogs, shown) == QStringLiteral("File Copied to USB Stick"),
           QStringLiteral("the write said \"%1\"").arg(LastBox(dialogs, shown)));
    if (!writesOnly && dialogs.Messages.size() > shown) {
        const QString line = QFileInfo(source).fileName() + QStringLiteral(" \u2192 ") +
                             LabelOf(model.Chosen) + QStringLiteral(", ") +
                             QDir::toNativeSeparators(UsbTargetRelativePath(s, model.VersionOf(s)));
        Expect(dialogs.Messages.last().Text.section(QLatin1Char('\n'), 1) == line,
               QStringLiteral("the success box does not say \"%1\"").arg(line));
    }
}

void SequenceFixture::CheckScreen() {
    if (writesOnly)
        return;
    const QStringList items = w->StickPanel().USBStickRG->Items();
    Expect(items.size() == model.ListedMedia.size(), QStringLiteral("%1 sticks listed, %2 expected")
                                                         .arg(items.size())
                                                         .arg(model.ListedMedia.size()));
    Expect(w->StickPanel().USBStickRG->ItemIndex() == model.ListedMedia.indexOf(model.Chosen),
           QStringLiteral("stick item %1 chosen, %2 expected")
               .arg(w->StickPanel().USBStickRG->ItemIndex())
               .arg(model.ListedMedia.indexOf(model.Chosen)));
    const std::optional<tSystem> page = model.Family();
    Expect(w->StickPanel().USBWriteGB->isEnabled() == (page && !model.Chosen.isEmpty()),
           QStringLiteral("the write button is %1")
               .arg(w->StickPanel().USBWriteGB->isEnabled() ? "enabled" : "disabled"));
    if (!page)
        return;
    const tSystem s = *page;
    const QString expectedCaption = model.Caption(FamilyFolder(s));
    Expect(w->ToolBarCaption() == expectedCaption, QStringLiteral("caption \"%1\", expected \"%2\"")
                                                       .arg(w->ToolBarCaption(), expectedCaption));
    const QString source = model.PlanOf(s);
    const int row = source.isEmpty() ? -1 : int(model.Rows(false).indexOf(source));
    QList<int> selected;
    for (const QModelIndex& i : Grid()->selectionModel()->selectedRows())
        selected << i.row();
    Expect(selected == (row < 0 ? QList<int>{} : QList<int>{row + 2}),
           QStringLiteral("highlighted rows {%1}, expected %2")
               .arg([&] {
                   QStringList t;
                   for (int r : selected)
                       t << QString::number(r);
                   return t.join(',');
               }())
               .arg(row < 0 ? QStringLiteral("none") : QString::number(row + 2)));
    auto* plan = w->findChild<QLabel*>(QStringLiteral("WritePlanLBL"));
    const QString text = plan ? plan->text() : QString();
    const QString what = source.isEmpty() ? QStringLiteral("Nothing selected to write")
                                          : QFileInfo(source).fileName();
    const QString where =
        QStringLiteral("to ") +
        (model.Chosen.isEmpty() ? QStringLiteral("<no stick chosen>") : LabelOf(model.Chosen)) +
        QStringLiteral(", ") +
        QDir::toNativeSeparators(UsbTargetRelativePath(s, model.VersionOf(s)));
    Expect(text.contains(what) && text.contains(where),
           QStringLiteral("the line beside Write reads \"%1\", expected \"%2\" and \"%3\"")
               .arg(text, what, where));
    if (s == stV8800) {
        const QString serial = QStringLiteral(", serial ") +
                               (model.Serial.isEmpty() ? QStringLiteral("0") : model.Serial);
        Expect(text.endsWith(serial), QStringLiteral("the line lacks \"%1\"").arg(serial));
    }
}

void SequenceFixture::Step() {
    static const int weights[] = {12, 6, 16, 8, 16, 8, 5, 4, 3, 6, 6, 16};
    int r = Pick(std::accumulate(std::begin(weights), std::end(weights), 0));
    int action = 0;
    while (r >= weights[action])
        r -= weights[action++];
    const bool board = model.Page != pMail;
    switch (action) {
    case 0:
        return EnterPage();
    case 1:
        return ChooseVersion();
    case 2:
        return board ? ClickRow(-1) : EnterPage();
    case 3:
        return board ? ArrowKey() : EnterPage();
    case 4:
        return board ? Browse() : EnterPage();
    case 5:
        return Wipe();
    case 6:
        return StickArrives();
    case 7:
        return StickLeaves(true);
    case 8:
        return StickLeaves(false);
    case 9:
        return ChooseStick();
    case 10:
        return TypeSerial();
    default:
        return Write();
    }
}

bool SequenceFixture::RunSeed(unsigned seed, int steps) {
    rng.seed(seed);
    Seed();
    // One or two sticks at start.
    for (int i = 0, n = 1 + Pick(2); i < n; ++i) {
        drives.Insert(
            {stickSlots[i].Root, stickSlots[i].Label, QStringLiteral("FAT32"), 4000000000});
        model.Present << stickSlots[i].Root;
    }
    model.Refill();
    TMainFrmServices services = Services(nullptr, &random);
    w = std::make_unique<TMainFrm>(services);
    w->show();
    model.Listed = Clean(FamilyFolder(stV8800));
    dialogs.Messages.clear();
    for (int i = 0; i < steps && failure.isEmpty(); ++i) {
        Step();
        const int chosen = int(model.ListedMedia.indexOf(model.Chosen));
        if (writesOnly && chosen >= 0 && w->StickPanel().USBStickRG->ItemIndex() != chosen)
            if (auto* b = w->StickPanel().USBStickRG->findChild<QRadioButton*>(
                    QStringLiteral("USBStickRGItem%1").arg(chosen)))
                b->click();
        if (failure.isEmpty())
            CheckScreen();
    }
    if (failure.isEmpty())
        return true;
    const qsizetype from = qMax<qsizetype>(0, trail.size() - 25);
    ADD_FAILURE() << "seed " << seed << ", action " << trail.size() << ": " << failure.toStdString()
                  << "\nreplay with ZENTRIVO_SEQUENCE_SEED=" << seed << "; the last actions:\n  "
                  << trail.mid(from).join("\n  ").toStdString();
    return false;
}

} // namespace

TEST(WriteSequences, EveryWriteIsWhatTheWindowShows) {
    const int seeds = EnvInt("ZENTRIVO_SEQUENCE_SEEDS", 20);
    const int steps = EnvInt("ZENTRIVO_SEQUENCE_STEPS", 200);
    const int only = EnvInt("ZENTRIVO_SEQUENCE_SEED", -1);
    // Every write is synced; on a memory file system that costs nothing, so the sequences
    // take seconds rather than the disk's time.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    int failed = 0;
    for (int seed = only >= 0 ? only : 1; seed <= (only >= 0 ? only : seeds); ++seed) {
        SequenceFixture f;
        f.SetUp();
        if (!f.RunSeed(unsigned(seed), steps) && ++failed >= 10)
            break; // enough to go on with
    }
    EXPECT_EQ(failed, 0);
}
