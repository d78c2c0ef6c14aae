/*
 * Builds and runs the about box: a fixed-size dialog with generated pictures, version labels and
 * an update status line, whose half-second timer steps the version check held in Check. Server
 * questions are never asked from inside a tick. AskServer runs them on the job runner, copies the
 * results into FAnswers (the operations object Check was built on) and holds the timer until they
 * arrive, so a tick does not block on the network. FormCreate resets the check before the timer's
 * first start.
 */
#include "app/about_box.h"

#include "core/job_runner.h"
#include "core/settings.h"
#include "platform/version_info.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A solid colour with a white outline inset by two pixels; for 32 by 32 the outline covers pixels
// 2 through 29, leaving two pixels of colour on every side.
QPixmap Picture(int w, int h, const QColor& c) {
    QPixmap p(w, h);
    p.fill(c);
    QPainter painter(&p);
    painter.setPen(Qt::white);
    painter.drawRect(2, 2, w - 5, h - 5);
    return p;
}
} // namespace

// Check is handed FAnswers, which the header declares first so that it is already constructed by
// then.
TAboutBox::TAboutBox(tInfo& info, TUpdateOperations& update, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FAnswers(update), Check(info, FAnswers) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    auto* v = new QVBoxLayout(this);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* p = new QVBoxLayout(Panel1);
    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setPixmap(Picture(32, 32, QColor(0x1f, 0x4e, 0x79)));
    ProductName = new QLabel(QStringLiteral("Zentrivo"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    QFont big = ProductName->font();
    big.setPointSize(14);
    big.setBold(true);
    ProductName->setFont(big);
    VersionLBL = new QLabel(Panel1);
    VersionLBL->setObjectName(QStringLiteral("VersionLBL"));
    DateLBL = new QLabel(Panel1);
    DateLBL->setObjectName(QStringLiteral("DateLBL"));
    p->addWidget(ProgramIcon);
    p->addWidget(ProductName);
    p->addWidget(VersionLBL);
    p->addWidget(DateLBL);
    UpdateLBL = new QLabel(this);
    UpdateLBL->setObjectName(QStringLiteral("UpdateLBL"));
    UpdateLBL->setAlignment(Qt::AlignCenter);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(Picture(270, 40, QColor(0x2e, 0x75, 0xb6)));
    v->addWidget(Panel1);
    v->addWidget(UpdateLBL);
    v->addStretch(1);
    v->addWidget(Image1);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // Hidden for the splash, which closes itself; ShowAbout reveals it once the timer has stopped.
    CloseBtn->hide();
    v->addWidget(CloseBtn, 0, Qt::AlignRight);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    // 298 by 290, or more where larger text needs it.
    setFixedSize(sizeHint().expandedTo(QSize(298, 290)));

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this, &TAboutBox::TimerTimer);
    FJobs = new TJobRunner(this);
    // The check is reset and the labels filled before the timer starts, so the first tick sees a
    // fresh state.
    FormCreate();
    Timer->start();
}

// A check still asking the server ends before the box goes.
TAboutBox::~TAboutBox() {
    FJobs->Stop();
}

// Whether the server answers and offers a newer version, asked on the worker; the timer
// stands still meanwhile, so the next tick tells the result as if it had asked itself.
void TAboutBox::AskServer() {
    // A batch already under way will deliver its answers; starting another would only fetch them
    // twice.
    if (FJobs->Busy())
        return;
    // The timer is only restarted later if this call stopped it, so a timer already stopped stays
    // stopped when answers arrive.
    if (Timer->isActive()) {
        Timer->stop();
        FPausedForAnswers = true;
    }
    struct TAnswers {
        bool Connected = false;
        bool Newer = false;
        TUpdateResult Last;
    };
    TUpdateOperations& server = FAnswers.Server;
    FJobs->Start<TAnswers>(
        [&server] {
            TAnswers a;
            a.Connected = server.Connected();
            a.Newer = a.Connected && server.NewVersionAvailable();
            if (a.Connected)
                a.Last = server.LastCheck();
            return a;
        },
        [this](TAnswers a) {
            FAnswers.IsConnected = a.Connected;
            FAnswers.IsNewer = a.Newer;
            FAnswers.Last = a.Last;
            FAnswers.Ready = true;
            // Example: a tick in usCheckVersion without answers calls AskServer, which stops the
            // timer; when the answers land, Ready becomes true and the timer restarts, so the next
            // tick runs Check.Tick on them.
            if (FPausedForAnswers) {
                FPausedForAnswers = false;
                Timer->start();
            }
        });
}

void TAboutBox::FormCreate() {
    Check.Reset();
    UpdateLBL->clear();
    const TVersionInfo version = TVersionInfo::Program();
    VersionLBL->setText(QStringLiteral("Version : ") + version.FileVersion);
    DateLBL->setText(version.CommentsText);
}

void TAboutBox::ShowAbout() {
    // An inactive timer means the splash's check has ended, so only then does the box offer a
    // Close button; while a check runs the box still closes itself.
    if (!Timer->isActive()) {
        CloseBtn->show();
        // The size is fixed again because the shown button adds height.
        setFixedSize(sizeHint().expandedTo(QSize(298, 290)));
        CloseBtn->setDefault(true);
    }
    show();
    raise();
    activateWindow();
}

void TAboutBox::TimerTimer() {
    const auto tick = [this] {
        // The check runs on answers fetched beforehand; without them the tick waits.
        if (Check.UpdateCheckState == usCheckVersion && !FAnswers.Ready) {
            AskServer();
            return;
        }
        // Taken before Tick, because Tick may move the state on.
        const bool answering = Check.UpdateCheckState == usCheckVersion;
        const TVersionCheckTick t = Check.Tick();
        if (answering)
            FAnswers.Ready = false; // used once; a later check asks again
        // A tick that leaves the state at usCheckVersion, such as one starting a new check,
        // fetches answers now so they are ready for the next tick.
        if (Check.UpdateCheckState == usCheckVersion)
            AskServer();
        if (t.Label)
            UpdateLBL->setText(*t.Label);
        // The timer is stopped first so no tick runs after the dialog is done.
        if (t.Close) {
            Timer->stop();
            done(QDialog::Accepted);
        }
    };
    // With a Guard set, anything the tick throws goes through the window's error hook; without
    // one, the tick runs bare.
    if (Guard)
        Guard(tick);
    else
        tick();
}
