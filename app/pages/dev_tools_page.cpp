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
bool RefuseOverwritingInput(TUserDialogs& dialogs, const QString& in, const QString& out) {
    if (!IsSameFilePath(in, out))
        return false;
    dialogs.Message(QStringLiteral("\"%1\" is already a %2 file; converting it would overwrite "
                                   "it. Choose the file to convert with \"Browse Files....\".")
                        .arg(QDir::toNativeSeparators(in), QFileInfo(out).suffix()),
                    TMsgIcon::Error, TMsgButtons::Ok);
    return true;
}

// The failure's text for the user, the technical reason after "Details: "; empty on
// success.
QString FailureText(const TConvertOutcome& outcome) {
    if (outcome)
        return QString();
    QString text = outcome.UserText;
    if (!outcome.LogDetail.isEmpty() && outcome.LogDetail != outcome.UserText)
        text += QStringLiteral("\n\nDetails: ") + outcome.LogDetail;
    return text;
}

// "Write to HEX....": only a sound container becomes an image, as on the way to the stick.
TConvertOutcome CheckedContainerToHex(tDFUFile& converter, const QString& in, const QString& out) {
    TMemoryStream container;
    try {
        container.LoadFromFile(in);
    } catch (const EZentrivo& e) {
        return TConvertOutcome::Failure(e.Message(), e.Message());
    }
    if (const TOutcome check = CheckContainer(container, QFileInfo(in).fileName()); !check)
        return TConvertOutcome::From(check);
    return ConvertContainerToHexFile(converter, container, out, 0);
}
} // namespace

TDevToolsPage::TDevToolsPage(TUserDialogs& dialogs, std::function<QString()> chosenFile,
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

// The chosen file converted into the same path with `extension`; the user is told the file
// written (`written` names it), or why nothing was.
void TDevToolsPage::ConvertChosenFile(const QString& extension, const QString& written,
                                      TConvert convert) {
    if (FJobs->Busy())
        return;
    const QString in = FChosenFile();
    if (in.isEmpty()) {
        FDialogs.Message(
            QStringLiteral("No file selected. Choose one with \"Browse Files....\" first."),
            TMsgIcon::Information);
        return;
    }
    const QString out = ChangeFileExt(in, extension);
    if (RefuseOverwritingInput(FDialogs, in, out))
        return;
    SetConverting(true);
    FJobs->Start<QString>([in, out, convert = std::move(convert)] { return convert(in, out); },
                          [this, out, written](QString failure) {
                              SetConverting(false);
                              if (!failure.isEmpty())
                                  FDialogs.Message(failure, TMsgIcon::Error, TMsgButtons::Ok);
                              else
                                  FDialogs.Message(written.arg(QDir::toNativeSeparators(out)),
                                                   TMsgIcon::Information);
                          });
}

// Each conversion makes its own converter: the stick panel's stays the window's alone.
void TDevToolsPage::ConvertToHex() {
    ConvertChosenFile(QStringLiteral(".24h"), QStringLiteral("The HEX image is written: \"%1\"."),
                      [](const QString& in, const QString& out) {
                          tDFUFile converter;
                          return FailureText(CheckedContainerToHex(converter, in, out));
                      });
}

void TDevToolsPage::ConvertToContainer() {
    ConvertChosenFile(QStringLiteral(".24d"),
                      QStringLiteral("The firmware container is written: \"%1\"."),
                      [](const QString& in, const QString& out) {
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
