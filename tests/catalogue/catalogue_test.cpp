/*
 * Checks the firmware catalogue functions against fixed expectations: stick name rules, table
 * sizes, exact spellings, target paths for each page, and a hand-written copy of every entry. Most
 * tests walk every family, either by index up to kSystemCount or through kSystems, and for
 * families with PCB versions also walk each version index. EveryEntryIsExactlyAsPublished flattens
 * the catalogue into CatalogueRow records in family, version and table order, then compares them
 * row by row with kCatalogue. Any added, removed, reordered or respelled entry fails there with
 * its row number. The row order of kCatalogue must therefore follow the order of the families and
 * of their tables.
 */
#include "catalogue/catalogue.h"

#include <QSet>
#include <deque>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// Every folder and target name written to the stick must pass IsShortName, and each failure
// message carries the family or target index.
TEST(Catalogue, EveryStickNameFitsTheShortNameForm) {
    for (int s = 0; s < kSystemCount; ++s)
        EXPECT_TRUE(IsShortName(UsbFolderNames(tSystem(s)))) << s;
    for (int i = 0; i < kUsbTargetCount; ++i)
        EXPECT_TRUE(IsShortName(UsbTargetNames(i))) << i;
    EXPECT_TRUE(IsShortName(UsbTargetName(stK310, av3c)));
    // The rule itself: eight before the point, three after, no blanks.
    for (const char* bad : {"HX310_bin", "crane_fw.24hx", "", "a b.bin", "x.y.z"})
        EXPECT_FALSE(IsShortName(QString::fromLatin1(bad))) << bad;
    // Two folder names are pinned because they are squeezed into eight characters: "HX310_bin" is
    // nine and fails, as the bad list shows.
    EXPECT_EQ(UsbFolderNames(stHX310), QStringLiteral("HX310bin"));
    EXPECT_EQ(UsbFolderNames(stV8800), QStringLiteral("V88_bin"));
}

// Pins the entry count of every application table, so adding or removing an entry fails here as
// well as in the full catalogue check.
TEST(Catalogue, TablesHaveTheirFixedCounts) {
    EXPECT_EQ(AngApplications(av3c).size(), 9u);
    EXPECT_EQ(AngApplications(av3d).size(), 9u);
    EXPECT_EQ(AngApplications(av3e).size(), 10u);
    EXPECT_EQ(AngApplications(av4).size(), 10u);
    EXPECT_EQ(MthrBrdApplications(mv3d).size(), 4u);
    EXPECT_EQ(MthrBrdApplications(mv3e).size(), 4u);
    EXPECT_EQ(RlyBrdApplications().size(), 1u);
    EXPECT_EQ(HX310BrdApplications().size(), 6u);
    // V8800 has no application table, which shows up as an empty table for version 0.
    EXPECT_TRUE(ApplicationTable(stV8800, 0).empty());
}

// The one family list holds every family once, and what the pages ask of a family (PCB
// versions, a table of applications) agrees with the tables themselves.
TEST(Catalogue, FamilyListAndWhatPagesAskAgreeWithTheTables) {
    // Counts each family in kSystems and fails on a repeat; together with the size check below,
    // this proves every index below kSystemCount appears exactly once.
    QSet<int> seen;
    for (tSystem s : kSystems) {
        EXPECT_FALSE(seen.contains(int(s))) << s;
        seen.insert(int(s));
    }
    EXPECT_EQ(seen.size(), kSystemCount);
    for (tSystem s : kSystems) {
        const QString name = SystemName(s);
        EXPECT_EQ(HasPcbVersions(s), !PcbVersionCaptions(s).isEmpty()) << name.toStdString();
        // The table is asked for at the family's default PCB version, the one a page shows first.
        EXPECT_EQ(HasAppTable(s), !ApplicationTable(s, DefaultPcbVersion(s)).empty())
            << name.toStdString();
        // SystemFromName is given the lower-cased name and must still map it back to the same
        // family.
        tSystem back{};
        EXPECT_TRUE(SystemFromName(name.toLower(), back) && back == s) << name.toStdString();
    }
    EXPECT_TRUE(HasPcbVersions(stK310) && HasPcbVersions(stP310));
    EXPECT_FALSE(HasPcbVersions(stW310) || HasPcbVersions(stHX310) || HasPcbVersions(stV8800));
    EXPECT_FALSE(HasAppTable(stV8800));
}

TEST(Catalogue, SpellingsAreExact) {
    // The index picks a table row (here 1, the second entry), and the file names keep the spelling
    // the stick expects, which differs from the descriptions' "Compatibility".
    EXPECT_STREQ(MthrBrdApplications(mv3d)[1].FileName, "P310V3d_Compatability_High.pfwf");
    EXPECT_STREQ(MthrBrdApplications(mv3e)[2].FileName, "P310V3e_Compatability_Low.pfwf");
    EXPECT_STREQ(HX310BrdApplications()[3].Description, "NL550 3.5\" Windspeed - WireLess");
    EXPECT_STREQ(HX310BrdApplications()[4].Description, "NL550 3.5\" Windspeed - Wired");
    EXPECT_STREQ(AngApplications(av3e)[1].Description, "Aux. K310");
    EXPECT_STREQ(AngApplications(av3e)[2].Description, "Aux. POK3 - Excavator");
    EXPECT_STREQ(AngApplications(av4)[1].Description, "Main 2Length");
    EXPECT_STREQ(AngApplications(av4)[2].Description, "Aux. K310");
    EXPECT_STREQ(AngApplications(av3e)[4].Description, "PipeLayer Only");
    // V3c and V3d share descriptions; only the version tag differs in the names.
    for (size_t i = 0; i < 9; ++i) {
        // V3c and V3d tables have nine entries each, in the same order, so entry i of one must
        // match entry i of the other except for the version tag.
        EXPECT_STREQ(AngApplications(av3c)[i].Description, AngApplications(av3d)[i].Description);
        EXPECT_EQ(QString::fromLatin1(AngApplications(av3c)[i].FileName)
                      .replace(QStringLiteral("V3c"), QStringLiteral("V3d")),
                  QString::fromLatin1(AngApplications(av3d)[i].FileName));
    }
    // Every file name carries its family's extension and is unique within its family.
    for (tSystem s : {stK310, stP310, stW310, stHX310}) {
        QSet<QString> names;
        // Families without PCB versions still have one table, at version 0, so the loop runs at
        // least once.
        const int versions = std::max<int>(1, int(PcbVersionCaptions(s).size()));
        for (int v = 0; v < versions; ++v)
            for (const tAppEntry& e : ApplicationTable(s, v)) {
                const QString n = QString::fromLatin1(e.FileName);
                // Each file name must end with its family's extension, for example ".kfwf" for
                // K310.
                EXPECT_TRUE(n.endsWith(AppFileExtensions(s))) << e.FileName;
                EXPECT_FALSE(names.contains(n)) << e.FileName;
                names.insert(n);
            }
    }
}

// Each page's target path joins the stick folder and the target name. W310, HX310 and V8800 pass
// -1 because they have no PCB version.
TEST(Catalogue, TargetOfEveryPage) {
    struct Case {
        tSystem s;
        int pcb;
        const char* path;
    };
    const Case cases[] = {
        {stV8800, -1, "V88_bin/crane_fw.24h"},  {stK310, av3c, "K310_bin/K310V3c.bin"},
        {stK310, av3d, "K310_bin/K310V3d.bin"}, {stK310, av3e, "K310_bin/K310V3e.bin"},
        {stK310, av4, "K310_bin/K310V4.bin"},   {stP310, mv3d, "P310_bin/P310V3d.bin"},
        {stP310, mv3e, "P310_bin/P310V3e.bin"}, {stW310, -1, "W310_bin/W310V3a.bin"},
        {stHX310, -1, "HX310bin/HX310V1.bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsbTargetRelativePath(c.s, c.pcb), QString::fromLatin1(c.path)) << c.path;
    // The default version is the last caption in each list: index 3 (V4) of four angle board
    // versions, index 1 (V3e) of two motherboard versions.
    EXPECT_EQ(DefaultPcbVersion(stK310), av4);
    EXPECT_EQ(DefaultPcbVersion(stP310), mv3e);
    EXPECT_EQ(AngleBrdVerNames(), (QStringList{"V3c", "V3d", "V3e", "V4"}));
    EXPECT_EQ(MotherBrdVerNames(), (QStringList{"V3d", "V3e"}));
}

namespace {

// The whole catalogue, written out by hand: family, PCB version, application file,
// description, folder on the stick, target name. A typo on either side fails.
struct CatalogueRow {
    // Empty strings stand for "none": no PCB version for families without versions, and no file or
    // description for V8800.
    const char* Family;
    const char* Pcb;
    const char* FileName;
    const char* Description;
    const char* StickFolder;
    const char* Target;
    // Compares the text of each field rather than the pointers, because the expected rows point
    // into string literals while the actual rows point into kept copies.
    bool operator==(const CatalogueRow& o) const {
        auto same = [](const char* a, const char* b) { return std::string(a) == b; };
        return same(Family, o.Family) && same(Pcb, o.Pcb) && same(FileName, o.FileName) &&
               same(Description, o.Description) && same(StickFolder, o.StickFolder) &&
               same(Target, o.Target);
    }
};

// Lets gtest print a whole row when EXPECT_EQ fails.
std::ostream& operator<<(std::ostream& s, const CatalogueRow& r) {
    return s << r.Family << " | " << r.Pcb << " | " << r.FileName << " | " << r.Description << " | "
             << r.StickFolder << " | " << r.Target;
}

// Rows run in the order the test builds them: family index, then PCB version, then table order.
// V8800 comes first with a single empty-table row.
const CatalogueRow kCatalogue[] = {
    {"V8800", "", "", "", "V88_bin", "crane_fw.24h"},
    {"K310", "V3c", "K310V3c_Standard_Main_ADS16209.kfwf", "Main Angle Board Standard", "K310_bin",
     "K310V3c.bin"},
    {"K310", "V3c", "K310V3c_POK3_Main_ADS16209.kfwf", "Main Angle Board POK3", "K310_bin",
     "K310V3c.bin"},
    {"K310", "V3c", "K310V3c_Standard_Aux_ADS16209.kfwf", "Aux. Angle Board Standard", "K310_bin",
     "K310V3c.bin"},
    {"K310", "V3c", "K310V3c_POK3_Aux_ADS16209.kfwf", "Aux. Angle Board POK3", "K310_bin",
     "K310V3c.bin"},
    {"K310", "V3c", "K310V3c_ANTI2_Sub_ADS16209.kfwf", "Second Main Angle Board", "K310_bin",
     "K310V3c.bin"},
    {"K310", "V3c", "K310V3c_Rotational_Main_ADS16209.kfwf", "PipeLayer Only", "K310_bin",
     "K310V3c.bin"},
    {"K310", "V3c", "K310V3c_Tilt_ADS16209.kfwf", "Tilt Mode Only", "K310_bin", "K310V3c.bin"},
    {"K310", "V3c", "K310V3c_TwinLength_ADS16209.kfwf", "Twin Length", "K310_bin", "K310V3c.bin"},
    {"K310", "V3c", "K310V3c_LoadOnly.kfwf", "Load Only (TX Lattice)", "K310_bin", "K310V3c.bin"},
    {"K310", "V3d", "K310V3d_Standard_Main_ADS16209.kfwf", "Main Angle Board Standard", "K310_bin",
     "K310V3d.bin"},
    {"K310", "V3d", "K310V3d_POK3_Main_ADS16209.kfwf", "Main Angle Board POK3", "K310_bin",
     "K310V3d.bin"},
    {"K310", "V3d", "K310V3d_Standard_Aux_ADS16209.kfwf", "Aux. Angle Board Standard", "K310_bin",
     "K310V3d.bin"},
    {"K310", "V3d", "K310V3d_POK3_Aux_ADS16209.kfwf", "Aux. Angle Board POK3", "K310_bin",
     "K310V3d.bin"},
    {"K310", "V3d", "K310V3d_ANTI2_Sub_ADS16209.kfwf", "Second Main Angle Board", "K310_bin",
     "K310V3d.bin"},
    {"K310", "V3d", "K310V3d_Rotational_Main_ADS16209.kfwf", "PipeLayer Only", "K310_bin",
     "K310V3d.bin"},
    {"K310", "V3d", "K310V3d_Tilt_ADS16209.kfwf", "Tilt Mode Only", "K310_bin", "K310V3d.bin"},
    {"K310", "V3d", "K310V3d_TwinLength_ADS16209.kfwf", "Twin Length", "K310_bin", "K310V3d.bin"},
    {"K310", "V3d", "K310V3d_LoadOnly.kfwf", "Load Only (TX Lattice)", "K310_bin", "K310V3d.bin"},
    {"K310", "V3e", "K310V3e_Main_ADS16209.kfwf", "Main K310", "K310_bin", "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_Aux_ADS16209.kfwf", "Aux. K310", "K310_bin", "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_POK3_Aux_ADS16209.kfwf", "Aux. POK3 - Excavator", "K310_bin",
     "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_ANTI2_Sub_ADS16209.kfwf", "Second Main Angle Board", "K310_bin",
     "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_Rotational_Main_ADS16209.kfwf", "PipeLayer Only", "K310_bin",
     "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_Tilt_ADS16209.kfwf", "Tilt Mode Only", "K310_bin", "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_TwinLength_ADS16209.kfwf", "Twin Length", "K310_bin", "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_LoadOnly.kfwf", "Load Only (TX Lattice)", "K310_bin", "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_WireLess_LoadCell.kfwf", "Wireless Loadcell", "K310_bin",
     "K310V3e.bin"},
    {"K310", "V3e", "K310V3e_Main_DualLen_ADS16209.kfwf", "Main Angle Dual Length", "K310_bin",
     "K310V3e.bin"},
    {"K310", "V4", "K310V4_Main_ADS16209.kfwf", "Main K310", "K310_bin", "K310V4.bin"},
    {"K310", "V4", "K310V4_Main_ADS16209_2Len.kfwf", "Main 2Length", "K310_bin", "K310V4.bin"},
    {"K310", "V4", "K310V4_Aux_ADS16209.kfwf", "Aux. K310", "K310_bin", "K310V4.bin"},
    {"K310", "V4", "K310V4_ANTI2_Sub_ADS16209.kfwf", "Second Main Angle Board", "K310_bin",
     "K310V4.bin"},
    {"K310", "V4", "K310V4_Rotational_Main_ADS16209.kfwf", "PipeLayer Only", "K310_bin",
     "K310V4.bin"},
    {"K310", "V4", "K310V4_Tilt_ADS16209.kfwf", "Tilt Mode Only", "K310_bin", "K310V4.bin"},
    {"K310", "V4", "K310V4_TwinLength_ADS16209.kfwf", "Twin Length", "K310_bin", "K310V4.bin"},
    {"K310", "V4", "K310V4_LoadOnly.kfwf", "Load Only (TX Lattice)", "K310_bin", "K310V4.bin"},
    {"K310", "V4", "K310V4_WireLess_LoadCell.kfwf", "Wireless Loadcell", "K310_bin", "K310V4.bin"},
    {"K310", "V4", "K310V4_Main_DualLen_ADS16209.kfwf", "Main Angle Dual Length", "K310_bin",
     "K310V4.bin"},
    {"P310", "V3d", "P310V3d_Standard_Main.pfwf", "Main Motherboard Standard", "P310_bin",
     "P310V3d.bin"},
    {"P310", "V3d", "P310V3d_Compatability_High.pfwf", "Older Highside Compatibility", "P310_bin",
     "P310V3d.bin"},
    {"P310", "V3d", "P310V3d_Compatability_Low.pfwf", "Older Lowside Compatibility", "P310_bin",
     "P310V3d.bin"},
    {"P310", "V3d", "P310V3d_Tele_Forklift_Special.pfwf", "Tele-Forklift Special", "P310_bin",
     "P310V3d.bin"},
    {"P310", "V3e", "P310V3e_Standard_Main.pfwf", "Main Motherboard Standard", "P310_bin",
     "P310V3e.bin"},
    {"P310", "V3e", "P310V3e_Compatability_High.pfwf", "Older Highside Compatibility", "P310_bin",
     "P310V3e.bin"},
    {"P310", "V3e", "P310V3e_Compatability_Low.pfwf", "Older Lowside Compatibility", "P310_bin",
     "P310V3e.bin"},
    {"P310", "V3e", "P310V3e_Tele_Forklift_Special.pfwf", "Tele-Forklift Special", "P310_bin",
     "P310V3e.bin"},
    {"W310", "", "W310V3a_Standard_Main.wfwf", "Main Relayboard Standard", "W310_bin",
     "W310V3a.bin"},
    {"HX310", "", "HX310V1_Forklift.hfwf", "NL550 3.5\" Forklift System", "HX310bin",
     "HX310V1.bin"},
    {"HX310", "", "HX310V1_FrontEndLoader.hfwf", "NL550 3.5\" Frontend Loader System", "HX310bin",
     "HX310V1.bin"},
    {"HX310", "", "HX310V1_LMI.hfwf", "NL550 3.5\" Loadcell Indicator - Wireless", "HX310bin",
     "HX310V1.bin"},
    {"HX310", "", "HX310V1_Windspeed_Wireless.hfwf", "NL550 3.5\" Windspeed - WireLess", "HX310bin",
     "HX310V1.bin"},
    {"HX310", "", "HX310V1_Windspeed_Wired.hfwf", "NL550 3.5\" Windspeed - Wired", "HX310bin",
     "HX310V1.bin"},
    {"HX310", "", "HX310V1_SerialEntry.hfwf", "NL550 3.5\" Serial Number & Test", "HX310bin",
     "HX310V1.bin"},
};

} // namespace

// Flattens the catalogue into one row per application entry, or one row for a family whose table
// is empty, then compares the result with kCatalogue.
TEST(Catalogue, EveryEntryIsExactlyAsPublished) {
    // 54 rows: one for V8800, 38 for K310, 8 for P310, 1 for W310 and 6 for HX310.
    static_assert(std::size(kCatalogue) == 54);
    std::deque<std::string> strings; // keeps the texts the rows point to, in place
    // A deque is used because emplace_back never moves the strings already in it, so each c_str()
    // pointer handed out stays valid. A vector could reallocate and leave earlier rows pointing at
    // freed memory.
    auto keep = [&](const QString& s) { return strings.emplace_back(s.toStdString()).c_str(); };
    std::vector<CatalogueRow> actual;
    for (int s = 0; s < kSystemCount; ++s) {
        const tSystem family = tSystem(s);
        const QStringList pcbs = PcbVersionCaptions(family);
        // A family with no PCB captions is walked once at version 0.
        for (int v = 0; v < std::max<int>(1, int(pcbs.size())); ++v) {
            // Families without versions get an empty PCB text, matching the "" in kCatalogue.
            const char* pcb = pcbs.isEmpty() ? "" : keep(pcbs[v]);
            const char* folder = keep(UsbFolderNames(family));
            const char* target = keep(UsbTargetName(family, v));
            const char* name = keep(SystemName(family));
            const auto table = ApplicationTable(family, v);
            // A family with an empty table still contributes one row, so its folder and target
            // name are checked too.
            if (table.empty())
                actual.push_back({name, pcb, "", "", folder, target});
            for (const tAppEntry& e : table)
                actual.push_back({name, pcb, e.FileName, e.Description, folder, target});
        }
    }
    // The count is checked first so the row loop never reads past either array.
    ASSERT_EQ(actual.size(), std::size(kCatalogue));
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_EQ(actual[i], kCatalogue[i]) << "row " << i;
}

// Checks the fixed names of each family: its PC folder, stick folder, file extension and page
// caption.
TEST(Catalogue, FamilyTablesAreExactlyAsPublished) {
    struct Family {
        tSystem System;
        const char* PcFolder;
        const char* StickFolder;
        const char* Extension;
        const char* Caption;
    };
    const Family families[] = {
        {stV8800, "V8800_mf", "V88_bin", ".24d", "V8800 Options (NL9000)"},
        {stK310, "K310_mf", "K310_bin", ".kfwf", "K310 Options"},
        {stP310, "P310_mf", "P310_bin", ".pfwf", "P310 Options"},
        {stW310, "W310_mf", "W310_bin", ".wfwf", "W310 Options"},
        {stHX310, "HX310_mf", "HX310bin", ".hfwf", "HX310 Options (NL550)"},
    };
    for (const Family& f : families) {
        EXPECT_EQ(PCFolderNames(f.System), QLatin1String(f.PcFolder));
        EXPECT_EQ(UsbFolderNames(f.System), QLatin1String(f.StickFolder));
        EXPECT_EQ(AppFileExtensions(f.System), QLatin1String(f.Extension));
        EXPECT_EQ(PageCaption(f.System), QLatin1String(f.Caption));
    }
    // Target names are listed by their index in the target table, and the array size is tied to
    // kUsbTargetCount, so a change in the count fails to compile.
    const char* const targets[kUsbTargetCount] = {"crane_fw.24h", "K310V3d.bin", "K310V3e.bin",
                                                  "K310V4.bin",   "P310V3d.bin", "P310V3e.bin",
                                                  "W310V3a.bin",  "HX310V1.bin"};
    for (int i = 0; i < kUsbTargetCount; ++i)
        EXPECT_EQ(UsbTargetNames(i), QLatin1String(targets[i])) << i;
}
