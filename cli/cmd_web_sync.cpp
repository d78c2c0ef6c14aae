/*
 * Runs the web update's connect step for the command line, prints its listing to stdout and its
 * problems to stderr, and with download goes on to the download run.
 */
#include "cli/cmd_web_sync.h"
#include "cli/cli_common.h"
#include "core/deploy_constants.h"
#include "web/web_sync.h"

namespace cli {

// Exit status is failure when connect fails; without download, when any entry was skipped; with
// download, when the run is not Ok.
int CmdWebSync(TDropbox& box, const TDeployment& d, const QString& documents, bool download) {
    TWebSync sync(box, TWebSyncSettings{documents, d.ProductFolder, d.WebIndexFileName});
    const TConnectResult connect = sync.Connect();
    for (const QString& line : sync.ListingLines())
        out() << EscapeServerText(line) << '\n';
    out().flush();
    for (const QString& line : connect.UnreadableIndexLines)
        err() << "ignored index line: " << line << '\n';
    for (const QString& entry : connect.Skipped)
        err() << "skipped: " << entry << '\n';
    err().flush();
    // Listing, unreadable and skipped lines are printed even when connect fails, so they precede
    // its reason.
    if (!connect) {
        err() << "zentrivo-tool: " << connect.UserText << '\n';
        err().flush();
        return kExitFailure;
    }
    out() << sync.DownloadButtonCaption() << '\n';
    out().flush();
    if (!download)
        return connect.Skipped.isEmpty() ? kExitOk : kExitFailure;

    const TDownloadRunResult run = sync.DownloadAll();
    for (const QString& f : run.Failed)
        err() << "failed: " << f << '\n';
    for (const QString& f : run.NotFetched)
        err() << "not fetched: " << f << '\n';
    if (run.Cancelled)
        err() << WebTexts::Cancelled() << '\n';
    err().flush();
    out() << run.Message << '\n';
    out().flush();
    return run.Ok ? kExitOk : kExitFailure;
}

} // namespace cli
