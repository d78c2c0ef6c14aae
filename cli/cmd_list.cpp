/*
 * Implements the "list" command, which prints the body rows a family's PC grid shows for the
 * application files in a folder, as tab-separated text or JSON. RunList resolves the family and
 * PCB version, picks the folder, and asks TPcFiles for the listing. The folder is either --folder
 * or the documents folder's product folder plus the family's PC folder name. A missing documents
 * folder or an empty listing ends with exit 1. PcbChoices builds the --pcb help text when the
 * command is registered.
 */
#include "catalogue/catalogue.h"
#include "catalogue/pc_listing.h"
#include "cli/cli_common.h"
#include "core/deploy_constants.h"
#include "platform/system_services.h"

#include <QDir>
#include <QJsonArray>

namespace cli {

namespace {

// For each row, JSON carries the cells, the catalogue entry index and the source file a click
// would select. The entry index is null when negative, and the file is null when the row has no
// click target. The header list comes from the listing's layout.
void PrintListingJson(const TPcListing& listing, const QString& folder) {
    QJsonArray rows;
    for (const TPcGridRow& row : listing.Rows)
        rows.append(QJsonObject{
            {"cells", QJsonArray::fromStringList(row.Cells)},
            {"entry", row.Entry >= 0 ? QJsonValue(row.Entry) : QJsonValue()},
            {"file", row.Click ? QJsonValue(QDir::toNativeSeparators(row.Click->SourceFile))
                               : QJsonValue()},
        });
    // A negative PcbVersion gives null for pcb. Otherwise pcb is the caption at that index, and
    // QStringList::value returns an empty string for an index past the end.
    const QStringList versions = PcbVersionCaptions(listing.Family);
    PrintJson(QJsonObject{
        {"family", SystemName(listing.Family)},
        {"pcb",
         listing.PcbVersion >= 0 ? QJsonValue(versions.value(listing.PcbVersion)) : QJsonValue()},
        {"folder", QDir::toNativeSeparators(folder)},
        {"columns", QJsonArray::fromStringList(listing.Layout.ColumnHeaders)},
        {"rows", rows},
    });
}

// "V3c, V3d, V3e or V4 (K310; default V4), V3d or V3e (P310; default V3e)".
QString PcbChoices() {
    // The default caption is looked up before takeLast removes the last caption, so a default that
    // is the last caption is still found. The remaining captions are joined with commas and the
    // removed one follows "or".
    QStringList parts;
    for (tSystem s : kSystems) {
        if (!HasPcbVersions(s))
            continue;
        QStringList versions = PcbVersionCaptions(s);
        const QString byDefault = versions.value(DefaultPcbVersion(s));
        const QString final = versions.takeLast();
        parts.append(
            QStringLiteral("%1 or %2 (%3; default %4)")
                .arg(versions.join(QStringLiteral(", ")), final, SystemName(s), byDefault));
    }
    return parts.join(QStringLiteral(", "));
}

// The body rows of a family's PC grid, one line per row, cells joined by tabs.
int RunList(const TInvocation& call) {
    const QString familyName = call.Required(QStringLiteral("family"));
    tSystem family;
    // SystemFromName accepts V8800, but it is refused here as having no PC listing. The error
    // lists the families for which HasAppTable holds.
    if (!SystemFromName(familyName, family) || family == stV8800)
        throw EUsageError(QStringLiteral("no PC listing for family \"%1\" (%2)")
                              .arg(familyName, FamilyChoices(HasAppTable, QStringLiteral(", "))));
    const int version = PcbVersionArg(family, familyName, call.Option(QStringLiteral("pcb")));

    const TDeployment& deploy = TDeployment::Compiled();
    TConsoleSystem sys;
    std::optional<QString> folder = call.Option(QStringLiteral("folder"));
    if (!folder) {
        const QString docs = sys.DocumentsFolder();
        if (docs.isEmpty()) {
            err() << "zentrivo-tool: the documents folder cannot be found\n";
            err().flush();
            return kExitFailure;
        }
        // The family's PC folder name is appended straight to the product folder path; no
        // separator is added here.
        folder = deploy.ProductFolderIn(docs) + PCFolderNames(family);
    }

    TPcFiles files;
    TPcSelection sel;
    sel.ListPathFileName = QDir::fromNativeSeparators(*folder);
    // The last argument is true when the deployment counts this computer's name as a developer
    // computer.
    const std::optional<TPcListing> listing = files.ApplicationFilesonPC(
        family, version, sel, deploy.IsDeveloperComputer(sys.ComputerName()));
    // An empty result gives exit 1 with no message from this function.
    if (!listing)
        return kExitFailure;
    if (call.Flag(QStringLiteral("json"))) {
        PrintListingJson(*listing, sel.ListPathFileName);
        return kExitOk;
    }
    for (const TPcGridRow& row : listing->Rows)
        out() << row.Cells.join(QLatin1Char('\t')) << '\n';
    out().flush();
    return kExitOk;
}

const TRegisteredCommand kList({
    .Name = "list",
    .Section = TSection::Catalogue,
    .Summary = "list a family's application files found on the PC, as the board page's grid "
               "shows them",
    .Options =
        {
            {"family", "FAMILY", FamilyChoices(HasAppTable), true},
            {"pcb", "VERSION", PcbChoices()},
            {"folder", "DIR", "the folder to list (default: documents/Zentrivo/<family folder>)"},
            JsonOption(),
        },
    .Details =
        {"Text: the grid's body rows, cells tab-separated.",
         "--json: {\"family\": \"K310\", \"pcb\": \"V4\" or null, \"folder\": \"...\", "
         "\"columns\": "
         "[header, ...],",
         "  \"rows\": [{\"cells\": [text, ...], \"entry\": catalogue position or null, \"file\": "
         "path a click",
         "  selects or null}, ...]}"},
    .Run = RunList,
});

} // namespace

} // namespace cli
