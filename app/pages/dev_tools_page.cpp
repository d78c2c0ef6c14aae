#include "app/pages/dev_tools_page.h"

#include "app/controls.h"

#include "core/job_runner.h"
#include "formats/DFUFile.h"
#include "formats/devtools_convert.h"
#include "platform/file_paths.h"
#include "platform/user_dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>

namespace {
// The output would replace the chosen file itself (a file already of the output's type):
// the conversion would read it and then overwrite it with its own result.
bool RefuseOverwritingInput(UserDialogs& dialogs, const QString& in, const QString& out) {
    if (!IsSameFilePath(in, out))
        return false;
    dialogs.Message(QStringLiteral("\"%1\" is already a %2 file; converting it would overwrite "
                                   "it. Choose the file to convert with \"Browse Files....\".")
                        .arg(QDir::toNativeSeparators(in), QFileInfo(out).suffix()),
                    MsgIcon::Error, MsgButtons::Ok);
    return true;
}

// The failure's text for the user; empty on success.
QString FailureText(const tConvertOutcome& outcome) {
    return outcome ? QString() : outcome.UserText;
}
} // namespace

TDevToolsPage::TDevToolsPage(UserDialogs& dialogs, std::function<QString()> chosenFile,
                             QWidget* parent)
    : QObject(parent), FDialogs(dialogs), FChosenFile(std::move(chosenFile)) {
    DevToolsPage = new QWidget(parent);
    DevToolsPage->setObjectName(QStringLiteral("DevToolsPage"));
    auto* dev = new QHBoxLayout(DevToolsPage);
    dev->setContentsMargins(4, 2, 4, 2);
    Write2HexGB = MakeGlowButton(DevToolsPage, "Write2HexGB", QStringLiteral("Write to HEX...."));
    Write2DfuGB = MakeGlowButton(DevToolsPage, "Write2DfuGB", QStringLiteral("Write to DFU...."));
    ConvertProgress = new QProgressBar(DevToolsPage);
    ConvertProgress->setObjectName(QStringLiteral("ConvertProgress"));
    ConvertProgress->setRange(0, 0); // no figures: it only shows that the work goes on
    ConvertProgress->setTextVisible(false);
    ConvertProgress->setMaximumWidth(120);
    ConvertProgress->hide();
    dev->addWidget(Write2HexGB);
    dev->addWidget(Write2DfuGB);
    dev->addWidget(ConvertProgress);
    dev->addStretch(1);
    FJobs = new TJobRunner(this);
    FJobs->OnUnexpected = [this](std::exception_ptr e) {
        SetConverting(false);
        if (Guard)
            Guard([e] { std::rethrow_exception(e); });
    };
}

// The conversion writes through its own temporary file: it ends before the page goes.
TDevToolsPage::~TDevToolsPage() {
    FJobs->Stop();
}

void TDevToolsPage::SetConverting(bool on) {
    Write2HexGB->setEnabled(!on);
    Write2DfuGB->setEnabled(!on);
    ConvertProgress->setVisible(on);
}

// The chosen file converted into the same path with `extension`; success shows nothing.
void TDevToolsPage::ConvertChosenFile(const QString& extension, tConvert convert) {
    if (FJobs->Busy())
        return;
    const QString in = FChosenFile();
    if (in.isEmpty()) {
        FDialogs.Message(
            QStringLiteral("No file selected. Choose one with \"Browse Files....\" first."),
            MsgIcon::Information);
        return;
    }
    const QString out = ChangeFileExt(in, extension);
    if (RefuseOverwritingInput(FDialogs, in, out))
        return;
    SetConverting(true);
    FJobs->Start<QString>([in, out, convert = std::move(convert)] { return convert(in, out); },
                          [this](QString failure) {
                              SetConverting(false);
                              if (!failure.isEmpty())
                                  FDialogs.Message(failure, MsgIcon::Error, MsgButtons::Ok);
                          });
}

// Each conversion makes its own converter: the stick panel's stays the window's alone.
void TDevToolsPage::ConvertToHex() {
    ConvertChosenFile(QStringLiteral(".24h"), [](const QString& in, const QString& out) {
        tDFUFile converter;
        return FailureText(ConvertContainerFileToHex(converter, in, out, 0));
    });
}

void TDevToolsPage::ConvertToContainer() {
    ConvertChosenFile(QStringLiteral(".24d"), [](const QString& in, const QString& out) {
        tDFUFile converter;
        return FailureText(ConvertHexFileToContainer(converter, in, out));
    });
}

void TDevToolsPage::Start(bool primaryDeveloper, QTabWidget* toolBar) {
    if (primaryDeveloper)
        return;
    Write2HexGB->hide();
    Write2DfuGB->hide();
    toolBar->setTabVisible(toolBar->indexOf(DevToolsPage), false);
}
