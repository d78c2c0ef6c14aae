/*
 * Implements the catalogue command: it flattens every family's application tables into rows and
 * prints them as tab-separated text or as one JSON document. CatalogueRows walks kSystems in
 * order, then each family's PCB versions in caption order, then each table's entries in table
 * order. Both output forms print the same rows with the same fields.
 */
#include "catalogue/catalogue.h"
#include "cli/cli_common.h"

#include <QJsonArray>

namespace cli {

namespace {

// One row per application entry in table order; a family without a table (V8800) has one
// row with its stick folder and target name alone.
struct TCatalogueRow {
    tSystem Family;
    QString Pcb; // empty: the family has no PCB versions
    // Entry's index in its table; -1 on a row without an entry.
    int Position = -1;
    // Points into the table that ApplicationTable returned; null on the row of a version without a
    // table.
    const tAppEntry* Entry = nullptr;
    // The ordinal passed to ApplicationTable and UsbTargetName; -1 for a family without PCB
    // versions.
    int PcbVersion = -1;
};

QList<TCatalogueRow> CatalogueRows() {
    QList<TCatalogueRow> rows;
    for (tSystem s : kSystems) {
        const QStringList versions = PcbVersionCaptions(s);
        // A family without captions still gets one pass, with version -1, so it still yields a
        // row.
        const int count = versions.isEmpty() ? 1 : int(versions.size());
        for (int v = 0; v < count; ++v) {
            const int version = versions.isEmpty() ? -1 : v;
            const auto table = ApplicationTable(s, version);
            // An empty table still gets one row, so its stick folder and target are still listed.
            // versions.value(v) gives an empty Pcb when the family has no captions.
            if (table.empty())
                rows << TCatalogueRow{s, versions.value(v), -1, nullptr, version};
            for (size_t pos = 0; pos < table.size(); ++pos)
                rows << TCatalogueRow{s, versions.value(v), int(pos), &table[pos], version};
        }
    }
    return rows;
}

int RunCatalogue(const TInvocation& call) {
    const QList<TCatalogueRow> rows = CatalogueRows();
    // The JSON form uses null wherever the text form prints "-".
    if (call.Flag(QStringLiteral("json"))) {
        QJsonArray entries;
        for (const TCatalogueRow& r : rows)
            entries.append(QJsonObject{
                {"family", SystemName(r.Family)},
                {"pcb", r.Pcb.isEmpty() ? QJsonValue() : QJsonValue(r.Pcb)},
                {"position", r.Entry ? QJsonValue(r.Position) : QJsonValue()},
                {"file", r.Entry ? QJsonValue(QString::fromUtf8(r.Entry->FileName)) : QJsonValue()},
                {"description",
                 r.Entry ? QJsonValue(QString::fromUtf8(r.Entry->Description)) : QJsonValue()},
                {"stickFolder", UsbFolderNames(r.Family)},
                {"target", UsbTargetName(r.Family, r.PcbVersion)},
            });
        PrintJson(QJsonObject{{"entries", entries}});
        return kExitOk;
    }
    const QString none = QStringLiteral("-");
    for (const TCatalogueRow& r : rows) {
        const QStringList fields = {SystemName(r.Family),
                                    r.Pcb.isEmpty() ? none : r.Pcb,
                                    r.Entry ? QString::number(r.Position) : none,
                                    r.Entry ? QString::fromUtf8(r.Entry->FileName) : none,
                                    r.Entry ? QString::fromUtf8(r.Entry->Description) : none,
                                    UsbFolderNames(r.Family),
                                    UsbTargetName(r.Family, r.PcbVersion)};
        // Fields are joined by tabs, so a description containing a tab would shift the columns
        // that follow it.
        out() << fields.join(QLatin1Char('\t')) << '\n';
    }
    out().flush();
    return kExitOk;
}

const TRegisteredCommand kCatalogue({
    .Name = "catalogue",
    .Section = TSection::Catalogue,
    .Summary = "print every application entry: family, PCB, position, file, description, stick "
               "folder, target",
    .Options = {JsonOption()},
    .Details =
        {"Text: one line per entry, fields tab-separated, \"-\" for a field the entry has not",
         "(V8800 has one line with its stick folder and target alone).",
         "--json: {\"entries\": [{\"family\": \"K310\", \"pcb\": \"V4\" or null, \"position\": 0 "
         "or "
         "null,",
         "  \"file\": \"...\" or null, \"description\": \"...\" or null, \"stickFolder\": "
         "\"K310_bin\",",
         "  \"target\": \"K310V4.bin\"}, ...]}"},
    .Run = RunCatalogue,
});

} // namespace

} // namespace cli
