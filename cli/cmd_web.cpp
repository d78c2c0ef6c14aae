/*
 * Implements the web store commands "web ls", "web get", "web account" and "web sync", and
 * registers them with the command table at program start. Each handler builds a TStoreSession,
 * which starts from the compiled deployment, lets --api-host, --content-host and --ca-file
 * override the store addresses, and then constructs the store client in Box. Text that comes from
 * the server passes through EscapeServerText before it is printed. "web get" writes through a
 * TSafeWriteDevice that is committed only after the received length matches the listed one. "web
 * sync" hands the session's client and settings to CmdWebSync.
 */
#include "cli/cli_common.h"
#include "cli/cmd_web_sync.h"
#include "core/deploy_constants.h"
#include "platform/console.h"
#include "platform/safe_write.h"
#include "platform/system_services.h"
#include "web/Dropbox.h"
#include "web/web_index.h"

#include <cstdio>

namespace cli {

namespace {

// The store as the window's "Web Update" tab reaches it, with the addresses the options give.
struct TStoreSession {
    // Each option that is given replaces the compiled value. A value given empty, as in
    // "--api-host=", still replaces it.
    explicit TStoreSession(const TInvocation& call) : Settings(TDeployment::Compiled()) {
        if (auto v = call.Option(QStringLiteral("api-host")))
            Settings.DropboxApiHost = *v;
        if (auto v = call.Option(QStringLiteral("content-host")))
            Settings.DropboxContentHost = *v;
        if (auto v = call.Option(QStringLiteral("ca-file")))
            Settings.CaFile = *v;
        // Box is emplaced in the body, after Settings holds the overrides and System exists.
        // Because Box is declared last, it is destroyed before the System it was given.
        Box.emplace(StoreEndpointOf(Settings), System);
        Box->SetAppFolderAccess(true);
        // Decided once, here: the prompt below waits for input only when both stdin and stderr are
        // terminals. Otherwise the callback returns without touching ok, so the caller's value
        // stands.
        const bool terminal = StdinIsTerminal() && StderrIsTerminal();
        Box->OnAuthorizationContinueQuery = [terminal](TDropbox&, bool& ok) {
            if (!terminal)
                return;
            err() << "Press Enter when access is allowed (Ctrl-D to cancel): ";
            err().flush();
            char line[64];
            // ok becomes false at end of input (Ctrl-D) or on a read error. Any line counts as
            // going on; a line longer than the 64-byte buffer leaves its rest unread in stdin.
            ok = fgets(line, sizeof line, stdin) != nullptr;
        };
    }
    TDeployment Settings;
    TConsoleSystem System;
    std::optional<TDropbox> Box;
};

int RunWebSync(const TInvocation& call) {
    // --documents given with an empty value is a usage error. When it is left out, the system's
    // documents folder is used.
    const std::optional<QString> documents = call.Option(QStringLiteral("documents"));
    if (documents && documents->isEmpty())
        throw EUsageError(QStringLiteral("--documents needs a folder"));
    TStoreSession store(call);
    return CmdWebSync(*store.Box, store.Settings,
                      documents ? *documents : store.System.DocumentsFolder(),
                      call.Flag(QStringLiteral("download")));
}

int RunWebLs(const TInvocation& call) {
    TStoreSession store(call);
    TDropbox& box = *store.Box;
    const QStringList& pos = call.Positional();
    TDFileInfo* f = nullptr;
    // A failing FindFirst means two different things here. The code treats a grown find cache as
    // an empty folder and an unchanged count as a path that is no folder.
    const int before = box.FindCacheCount();
    // pos.value(0) yields an empty string when PATH is omitted, which MaxPositional 1 allows.
    const QString path = pos.value(0);
    if (box.FindFirst(f, path) != 0) {
        if (box.FindCacheCount() == before)
            throw EDropbox(QStringLiteral("%1 is not a folder").arg(path));
        return kExitOk; // empty folder
    }
    QStringList lines;
    // FindFirst has already put the first entry in f, so the body runs before FindNext is asked.
    // Nothing is printed until the whole listing has been read.
    do {
        // Escaped: a name holding a line break must not make a line of its own.
        lines << (f->IsDir() ? QStringLiteral("Dir:") : QStringLiteral("File:")) +
                     EscapeServerText(ExtractUrlFileName(f->Path())) + QLatin1Char(':') +
                     QString::number(RevisionNumber(f->Revision()));
    } while (box.FindNext(f) == 0);
    for (const QString& l : lines)
        out() << l << '\n';
    out().flush();
    return kExitOk;
}

int RunWebGet(const TInvocation& call) {
    TStoreSession store(call);
    TDropbox& box = *store.Box;
    const QStringList& pos = call.Positional();
    // pos[0] and pos[1] exist because kWebGet requires exactly two positional arguments. A path
    // without a leading slash gets one, so "a/b" becomes "/a/b".
    QString path = pos[0];
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // The listed length, from the parent folder's listing, so that a body cut short (or
    // grown) is not kept as the file.
    const TDFileInfo* listed = box.GetMetadata(path);
    if (!listed)
        throw EDropbox(QStringLiteral("%1: the store gave no description of the file")
                           .arg(EscapeServerText(path)));
    if (listed->IsDir())
        throw EDropbox(QStringLiteral("%1 is a folder").arg(EscapeServerText(path)));
    const quint64 bytes = listed->Bytes();
    // Opened before the download, so an OUT that cannot be created fails before any data is
    // fetched.
    TSafeWriteDevice file(pos[1]);
    if (const TOutcome o = file.Open(); !o)
        throw EInOutError(QStringLiteral("Could not create %1: %2").arg(pos[1], o.UserText));
    // Progress is shown only on a terminal; the "\r" rewrites one line. The callback captures path
    // and the stream by reference, and both live until this function returns.
    if (StderrIsTerminal())
        box.OnDownloadProgress = [&](TDropbox&, qint64 p, qint64 t, bool&) {
            err() << "\r" << ExtractUrlFileName(path) << ": " << p << " of " << t << " bytes";
            err().flush();
        };
    // Never more than the listed size reaches the disk; on failure the writer goes and
    // takes its file along.
    box.DownloadFile(path, &file, qint64(qMin<quint64>(bytes, INT64_MAX)));
    if (StderrIsTerminal())
        err() << '\n';
    // Only an exact match reaches Commit. With a listing of 1000 bytes, a body that stopped at 900
    // throws here, and the device is dropped uncommitted.
    if (quint64(file.Written()) != bytes)
        throw EDropbox(QStringLiteral("%1: %2 bytes arrived where the listing announced %3")
                           .arg(EscapeServerText(path))
                           .arg(file.Written())
                           .arg(bytes));
    if (const TOutcome o = file.Commit(); !o)
        throw EInOutError(QStringLiteral("Could not write %1: %2").arg(pos[1], o.UserText));
    return kExitOk;
}

// Every server text goes through EscapeServerText. The three quota values are printed as they
// come.
int RunWebAccount(const TInvocation& call) {
    TStoreSession store(call);
    TDropbox& box = *store.Box;
    out() << "Name: " << EscapeServerText(box.GetUserDisplayName()) << '\n'
          << "E-mail: " << EscapeServerText(box.GetEMail()) << '\n'
          << "Country: " << EscapeServerText(box.GetCountry()) << '\n'
          << "Quota: " << box.GetQuota() << '\n'
          << "Used: " << box.GetUsedQuotaNormal() << '\n'
          << "Shared: " << box.GetUsedQuotaShared() << '\n';
    out().flush();
    return kExitOk;
}

// Shared by all four web commands, so each accepts the overrides that TStoreSession reads.
// kWebSync appends these to its own two options.
QList<TOption> StoreOptions() {
    return {{"api-host", "H", "the store's API host (default: the deployment's)"},
            {"content-host", "H", "the store's content host (default: the deployment's)"},
            {"ca-file", "F", "certificate authorities to trust instead of the system's"}};
}

// A file-scope object: constructing it appends the command to the registry during static
// initialization, before main runs.
const TRegisteredCommand kWebLs({
    .Name = "web ls",
    .Section = TSection::WebStore,
    .Arguments = "[PATH]",
    .MaxPositional = 1,
    .Summary = "list one published folder: Dir:NAME:R / File:NAME:R (R = revision, decimal)",
    .Options = StoreOptions(),
    .Run = RunWebLs,
});

// MinPositional and MaxPositional are both 2, so the parser rejects any other count before
// RunWebGet runs.
const TRegisteredCommand kWebGet({
    .Name = "web get",
    .Section = TSection::WebStore,
    .Arguments = "PATH OUT",
    .MinPositional = 2,
    .MaxPositional = 2,
    .Summary = "download one published file (written atomically)",
    .Options = StoreOptions(),
    .Details = {"Its listed size is read from the parent folder's listing; a body of another "
                "size is not kept."},
    .Run = RunWebGet,
});

// There are no Arguments and MaxPositional keeps its default of 0, so any positional argument is a
// usage error.
const TRegisteredCommand kWebAccount({
    .Name = "web account",
    .Section = TSection::WebStore,
    .Summary = "show the account: display name, e-mail, country, quota and usage",
    .Options = StoreOptions(),
    .Run = RunWebAccount,
});

// download and documents are listed before the store options, so they come first in the usage line
// and in the help.
const TRegisteredCommand kWebSync({
    .Name = "web sync",
    .Section = TSection::WebStore,
    .Summary = "what \"Web Update Files\" connect does: listing lines, then \"N Files to "
               "Download\"",
    .Options = QList<TOption>{{"download", "", "then fetch the changed files"},
                              {"documents", "DIR", "the documents folder (default: the user's)"}} +
               StoreOptions(),
    .Details = {"Rewrites DIR/Zentrivo/_FileStructure1.idx. With --download the changed files "
                "are fetched",
                "and the run ends with \"N Files Downloaded\", naming each failed or skipped file "
                "on stderr."},
    .Run = RunWebSync,
});

} // namespace

} // namespace cli
