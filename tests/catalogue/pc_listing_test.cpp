/*
 * Tests the PC-side firmware listing: packing a DOS date and time and rendering it in a locale,
 * the grid layouts for each board family, the listing that ApplicationFilesonPC builds from the
 * files in the selected folder, row clicks through SelectListingRow, and the colour for outdated
 * cells. Each fixture test gets a fresh temporary folder as the listed folder and a preset
 * SourceFile, so a test can tell whether listing or clicking replaced the earlier choice. The
 * TPcFiles object keeps its found masks and file dates between calls, and several tests rely on
 * that by listing twice.
 */
#include "catalogue/pc_listing.h"
#include "support/special_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A fixed US English locale, so the short date reads "3/15/24" and the time "10:20:30 AM" whatever
// the machine's locale is.
const QLocale kUS(QLocale::English, QLocale::UnitedStates);
// An odd second: the DOS time keeps seconds in steps of two.
const QDateTime kStamp(QDate(2024, 3, 15), QTime(10, 20, 31));

// Creates `name` in `folder` with the last-write time kStamp.
QString MakeFile(const QString& folder, const QString& name, const QDateTime& when = kStamp) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile f(path);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("firmware");
    f.flush(); // a later flush would stamp the file anew
    // A failed stamp is reported, but the path is still returned so the test can go on.
    EXPECT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    return path;
}

// The temporary folder becomes ListPathFileName, and SourceFile starts as a path outside it that
// no test creates, which marks a selection nobody has touched.
struct ListingFixture : ::testing::Test {
    QTemporaryDir dir;
    TPcFiles files;
    TPcSelection sel;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        sel.ListPathFileName = dir.path();
        sel.SourceFile = QStringLiteral("/earlier/choice.kfwf");
    }
    // Lists family f at PCB version pcb. A nullopt records a failure and yields an empty listing,
    // so the test keeps running.
    TPcListing List(tSystem f, int pcb, bool dev = false) {
        auto l = files.ApplicationFilesonPC(f, pcb, sel, dev, kUS);
        EXPECT_TRUE(l.has_value());
        return l.value_or(TPcListing{});
    }
};

} // namespace

TEST(DosDateTime, PacksFieldsAndKeepsEvenSeconds) {
    // 2024-03-15: (44 << 9) | (3 << 5) | 15; 10:20:31 -> (10 << 11) | (20 << 5) | 15.
    EXPECT_EQ(quint32(PackDosDateTime(kStamp)), 0x586F528Fu);
    // Unpacking doubles the stored 15 back to 30, so the odd second is lost.
    EXPECT_EQ(UnpackDosDateTime(PackDosDateTime(kStamp)),
              QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30)));
    // A date before 1980 cannot be held, so it packs to the earliest stamp, 1980-01-01 00:00.
    EXPECT_EQ(UnpackDosDateTime(PackDosDateTime(QDateTime(QDate(1975, 6, 1), QTime(8, 0)))),
              QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
    EXPECT_FALSE(UnpackDosDateTime(0).isValid()); // month 0: never a real stamp
    // A zero stamp gives empty date text rather than a rendered invalid date.
    EXPECT_EQ(DosDateText(0, kUS), QString());
}

// LongTimeFormatWithoutZone takes the locale's long time format and drops only the zone. Hours,
// minutes, seconds and any AM/PM marker keep the locale's own order and words.
TEST(DosDateTime, LongTimeFormatLosesOnlyItsZone) {
    const struct {
        const char* locale;
        const char* format;
    } cases[] = {
        {"C", "HH:mm:ss"},
        {"en_US", "h:mm:ss AP"},
        {"zh_CN", "HH:mm:ss"}, // zone first in this locale
        {"ko_KR", "AP h\xEC\x8B\x9C m\xEB\xB6\x84 s\xEC\xB4\x88"},
    };
    // The locale name goes into the failure message, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(LongTimeFormatWithoutZone(QLocale(QString::fromLatin1(c.locale))),
                  QString::fromUtf8(c.format))
            << c.locale;
    // DosTimeText uses that format: the US pattern h:mm:ss AP on the unpacked 10:20:30 gives
    // "10:20:30 AM".
    EXPECT_EQ(DosTimeText(PackDosDateTime(kStamp), kUS), QStringLiteral("10:20:30 AM"));
}

TEST(GridLayouts, PcAndUsbGrids) {
    const TGridLayout k = SetupFilesonPCSG(stK310);
    EXPECT_EQ(k.ColumnCount, 4);
    EXPECT_EQ(k.ColumnWidths, (QList<int>{18, 200, 88, 88}));
    EXPECT_EQ(k.ColumnHeaders,
              (QStringList{QString(), QStringLiteral("Software Description"),
                           QStringLiteral("Ver Date"), QStringLiteral("Ver Time")}));
    // The HX310 PC grid adds a 50-wide Version column between the description and the date, which
    // the K310 grid lacks. Its header text spans the first four columns.
    const TGridLayout h = SetupFilesonPCSG(stHX310);
    EXPECT_EQ(h.ColumnCount, 5);
    EXPECT_EQ(h.ColumnWidths, (QList<int>{18, 200, 50, 88, 88}));
    EXPECT_EQ(h.MergedHeaderColumns, 4);
    EXPECT_EQ(h.HeaderText, QStringLiteral("Options on PC"));
    EXPECT_EQ(h.ColumnHeaders[2], QStringLiteral("Version"));
    EXPECT_EQ(h.ColumnHeaders[4], QStringLiteral("Ver. Time"));
    const TGridLayout u = SetupFilesonUSBSG(stHX310);
    EXPECT_EQ(u.ColumnCount, 4);
    EXPECT_EQ(u.HeaderText, QStringLiteral("Options on USB Stick"));
    // SetupPCBVersion picks the version list for a family: K310 starts on av4 with two columns,
    // and P310 offers V3d and V3e and starts on mv3e.
    EXPECT_EQ(SetupPCBVersion(stK310).ItemIndex, int(av4));
    EXPECT_EQ(SetupPCBVersion(stK310).Columns, 2);
    EXPECT_EQ(SetupPCBVersion(stP310).Items, (QStringList{"V3d", "V3e"}));
    EXPECT_EQ(SetupPCBVersion(stP310).ItemIndex, int(mv3e));
}

TEST_F(ListingFixture, K310V3eWithOnlyTheLoadOnlyFile) {
    MakeFile(dir.path(), QStringLiteral("K310V3e_LoadOnly.kfwf"));
    // The V4 mask is preset so the test can see that listing V3e leaves it alone.
    files.AngFilesFoundOnPC4 = 0x3;
    const TPcListing l = List(stK310, av3e);
    // Bit i stands for table entry i, which is shown on grid row i + 2. The load-only file is
    // entry 7, so it sets bit 7 and appears on row 9.
    EXPECT_EQ(l.FoundMask, 1u << 7);
    EXPECT_EQ(files.AngFilesFoundOnPC3e, 1u << 7);
    EXPECT_EQ(files.AngFilesFoundOnPC4, 0x3u); // other tables keep their last state
    EXPECT_EQ(l.NoFiles, TNoFilesRow::None);
    // Two header rows plus the ten V3e entries.
    ASSERT_EQ(l.RowCount(), 12);
    const auto table = AngApplications(av3e);
    for (int row = 2; row < 12; ++row) {
        const int i = row - 2;
        // Column 0 numbers the entries from 1.
        EXPECT_EQ(l.Cell(row, 0), QString::number(i + 1));
        if (row == 9) {
            EXPECT_EQ(l.Cell(row, 1), QStringLiteral("Load Only (TX Lattice)"));
            EXPECT_EQ(l.Cell(row, 2), QStringLiteral("3/15/24"));
            EXPECT_EQ(l.Cell(row, 3), QStringLiteral("10:20:30 AM"));
        } else {
            // A missing entry shows its file name and "File Not Found" in place of the
            // description, date and time a found one shows.
            EXPECT_EQ(l.Cell(row, 1), QString::fromUtf8(table[i].FileName)) << row;
            EXPECT_EQ(l.Cell(row, 2), QStringLiteral("File Not Found")) << row;
            EXPECT_EQ(l.Cell(row, 3), QString()) << row;
        }
    }
    // Finding files leaves the earlier SourceFile as it was.
    EXPECT_EQ(sel.SourceFile, QStringLiteral("/earlier/choice.kfwf"));
}

TEST_F(ListingFixture, LinksAreFollowedAndFoldersDoNotCount) {
    const auto table = RlyBrdApplications();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8(table[0].FileName)));
    // A folder that carries an entry's file name is not counted, so the scan finds nothing.
    EXPECT_EQ(List(stW310, -1).NoFiles, TNoFilesRow::NoFilesFound);
#ifdef _WIN32
    // Symbolic links are not made on Windows, so the rest of the test runs only elsewhere.
    GTEST_SKIP() << kNoLinks;
#endif

    QTemporaryDir other;
    const QString target = MakeFile(other.path(), QStringLiteral("anything.bin"));
    const auto hx = HX310BrdApplications();
    // A link to a real file in another folder stands for entry 1. The next link points at a path
    // that is never created.
    ASSERT_TRUE(QFile::link(target, dir.filePath(QString::fromUtf8(hx[1].FileName))));
    ASSERT_TRUE(QFile::link(other.filePath(QStringLiteral("gone")),
                            dir.filePath(QString::fromUtf8(hx[2].FileName))));
    const TPcListing l = List(stHX310, -1);
    EXPECT_EQ(l.FoundMask, 1u << 1);                    // the dangling link is no file
    // Entry 1 sits on row 3. On the HX310 grid the date is column 3, because column 2 is the
    // version.
    EXPECT_EQ(l.Cell(3, 3), QStringLiteral("3/15/24")); // the target's time
}

TEST_F(ListingFixture, NoFilesState) {
    QTemporaryDir elsewhere;
    const QString p310File =
        MakeFile(elsewhere.path(), QStringLiteral("P310V3e_Standard_Main.pfwf"));
    const QString deleted = elsewhere.filePath(QStringLiteral("Deleted.kfwf"));
    // Cases: with no chosen file the single row reads "No Files Found!!". An existing chosen file,
    // even one of another family, fills the row and becomes SourceFile. A deleted one shows "File
    // Not Found" and changes nothing.
    const struct {
        const char* name;
        tSystem family;
        QString chosen;
        TNoFilesRow state;
        QStringList cells;
        QString sourceAfter;   // after the listing
        QString sourceOnClick; // after a click on row 2
    } cases[] = {
        {"no chosen file",
         stK310,
         QString(),
         TNoFilesRow::NoFilesFound,
         {"", "No Files Found!!", "", ""},
         sel.SourceFile,
         sel.SourceFile},
        {"chosen file of another family",
         stK310,
         p310File,
         TNoFilesRow::ChosenFile,
         {"", "P310V3e_Standard_Main.pfwf", "3/15/24", "10:20:30 AM"},
         p310File,
         p310File},
        {"chosen file on the HX310 page",
         stHX310,
         p310File,
         TNoFilesRow::ChosenFile,
         {"", "P310V3e_Standard_Main.pfwf", "-.--", "3/15/24", "10:20:30 AM"},
         p310File,
         p310File},
        {"chosen file deleted",
         stK310,
         deleted,
         TNoFilesRow::ChosenFileMissing,
         {"", "Deleted.kfwf", "File Not Found", ""},
         sel.SourceFile,
         sel.SourceFile},
    };
    const QString before = sel.SourceFile;
    for (const auto& c : cases) {
        // Reset for each case, because an earlier case's listing may have replaced SourceFile.
        sel.SourceFile = before;
        sel.PagerCaption.clear();
        sel.ChosenFile = c.chosen;
        // DefaultPcbVersion gives the version a page opens with.
        const TPcListing l = List(c.family, DefaultPcbVersion(c.family));
        EXPECT_EQ(l.NoFiles, c.state) << c.name;
        EXPECT_EQ(l.RowCount(), 3) << c.name;
        // Rows index 0 is grid row 2, the only row under the headers.
        EXPECT_EQ(l.Rows.value(0).Cells, c.cells) << c.name;
        EXPECT_EQ(sel.SourceFile, c.sourceAfter) << c.name;

        // A marker path stands for a choice made on another page, so the test can see whether the
        // click replaces it.
        sel.SourceFile = QStringLiteral("/set/by/another/page");
        const bool selected = SelectListingRow(l, 2, sel);
        // Only an existing chosen file makes row 2 selectable.
        EXPECT_EQ(selected, c.state == TNoFilesRow::ChosenFile) << c.name;
        EXPECT_EQ(sel.SourceFile,
                  selected ? c.sourceOnClick : QStringLiteral("/set/by/another/page"))
            << c.name;
        if (selected) {
            EXPECT_EQ(sel.PagerCaption,
                      QStringLiteral("Selected - P310V3e_Standard_Main.pfwf from PC"));
        }
    }
}

TEST_F(ListingFixture, HX310SerialEntryOnlyOnDeveloperComputers) {
    MakeFile(dir.path(), QStringLiteral("HX310V1_SerialEntry.hfwf"));
    const TPcListing user = List(stHX310, -1, false);
    // Bit 5 is set for the serial entry even when the user listing hides it.
    EXPECT_EQ(user.FoundMask, 1u << 5); // the scan checks all six
    // Without the developer flag the sixth entry is left out, so five rows follow the headers and
    // none of them was found.
    ASSERT_EQ(user.Rows.size(), 5);
    for (int row = 2; row < 7; ++row) {
        EXPECT_EQ(user.Cell(row, 2), QStringLiteral("-.--"));
        EXPECT_EQ(user.Cell(row, 3), QStringLiteral("File Not Found"));
        EXPECT_EQ(user.Cell(row, 4), QString());
    }
    const TPcListing dev = List(stHX310, -1, true);
    // With the flag the sixth entry appears as Rows[5], which is grid row 7.
    ASSERT_EQ(dev.Rows.size(), 6);
    EXPECT_EQ(dev.Rows[5].Cells, (QStringList{"6", "NL550 3.5\" Serial Number & Test", "-.--",
                                              "3/15/24", "10:20:30 AM"}));
    // The version column shows "-.--" on every row, whether the file was found or not.
    EXPECT_EQ(dev.Cell(6, 2), QStringLiteral("-.--"));
}

TEST_F(ListingFixture, RowClicks) {
    MakeFile(dir.path(), QStringLiteral("K310V4_LoadOnly.kfwf"));
    const TPcListing l = List(stK310, av4);
    // A header row or a row past the listing changes nothing.
    for (int row : {0, 1, -1, 12}) {
        // Rows 0 and 1 are headers, and row 12 is one past the ten V4 entries on rows 2 to 11.
        EXPECT_FALSE(SelectListingRow(l, row, sel)) << row;
        EXPECT_EQ(sel.SourceFile, QStringLiteral("/earlier/choice.kfwf"));
        EXPECT_EQ(sel.PagerCaption, QString());
    }
    // A missing file is selected all the same; the caption names its description.
    EXPECT_TRUE(SelectListingRow(l, 3, sel));
    EXPECT_EQ(l.Cell(3, 1), QStringLiteral("K310V4_Main_ADS16209_2Len.kfwf"));
    // SourceFile joins the folder and the entry's file name whether or not that file exists.
    EXPECT_EQ(sel.SourceFile, dir.filePath(QStringLiteral("K310V4_Main_ADS16209_2Len.kfwf")));
    EXPECT_EQ(sel.PagerCaption, QStringLiteral("Selected - Main 2Length from PC"));
    EXPECT_FALSE(QFile::exists(sel.SourceFile));

    // After a browse the folder ends in a separator; the path does not double it.
    sel.ListPathFileName = dir.path() + QLatin1Char('/');
    const TPcListing b = List(stK310, av4);
    // Row 9 is entry 7, the load-only file written above.
    EXPECT_TRUE(SelectListingRow(b, 9, sel));
    EXPECT_EQ(sel.SourceFile, dir.filePath(QStringLiteral("K310V4_LoadOnly.kfwf")));
}

TEST_F(ListingFixture, MasksAreRebuiltAndDatesKept) {
    const QString f = MakeFile(dir.path(), QStringLiteral("W310V3a_Standard_Main.wfwf"));
    // Mask 1 means only entry 0 was found.
    EXPECT_EQ(List(stW310, -1).FoundMask, 1u);
    const qint32 stamp = files.RlyBrdFileDates[0].PCFileDate;
    // The found file's packed stamp is kept in the dates table.
    EXPECT_EQ(stamp, PackDosDateTime(kStamp));
    ASSERT_TRUE(QFile::remove(f));
    EXPECT_EQ(List(stW310, -1).NoFiles, TNoFilesRow::NoFilesFound);
    // The next listing rebuilds the mask from scratch, but the last date survives it.
    EXPECT_EQ(files.RlyBrdFilesFoundOnPC, 0u);
    EXPECT_EQ(files.RlyBrdFileDates[0].PCFileDate, stamp);
    // Without a listed folder nothing is looked for, not even in the working folder.
    const QString cwd = QDir::currentPath();
    // The working folder now holds the file, to prove that an empty listed folder is not resolved
    // against it.
    QDir::setCurrent(dir.path());
    MakeFile(dir.path(), QStringLiteral("W310V3a_Standard_Main.wfwf"));
    sel.ListPathFileName.clear();
    EXPECT_EQ(List(stW310, -1).NoFiles, TNoFilesRow::NoFilesFound);
    // Restores the folder so later tests run where they started.
    QDir::setCurrent(cwd);
    // Nothing to list for the large display or a version outside the enumeration.
    EXPECT_FALSE(files.ApplicationFilesonPC(stV8800, -1, sel, false, kUS).has_value());
    // 4 lies outside the K310 version enumeration, and P310 needs a version, so -1 also gives
    // nullopt.
    EXPECT_FALSE(files.ApplicationFilesonPC(stK310, 4, sel, false, kUS).has_value());
    EXPECT_FALSE(files.ApplicationFilesonPC(stP310, -1, sel, false, kUS).has_value());
}

TEST(CellColour, PaintsOnlyOlderThanTheReferenceWhileTheStickListsFiles) {
    TPcFiles files;
    EXPECT_FALSE(files.GetCellColor(stK310, av4, 2, 1, QString())); // nothing sets a reference
    // A pair paints its cell when its first value is older than its second: 100 against 200
    // paints.
    files.AngFileDates3d[0] = {100, 200};
    files.MthrBrdFileDates3d[1] = {100, 200};
    // The K310 grid compares against the V3d dates whatever its version.
    EXPECT_EQ(files.GetCellColor(stK310, av4, 2, 3, QString()), kOutdatedFileColour);
    EXPECT_EQ(kOutdatedFileColour, 0xFF4500u);
    // While the row text is "No Files Found!!", nothing is painted.
    EXPECT_FALSE(files.GetCellColor(stK310, av4, 2, 3, QStringLiteral("No Files Found!!")));
    // Row 1 is a header row.
    EXPECT_FALSE(files.GetCellColor(stK310, av4, 1, 3, QString()));
    EXPECT_FALSE(files.GetCellColor(stK310, av4, 11, 3, QString())); // past the V3d table
    EXPECT_EQ(files.GetCellColor(stP310, mv3d, 3, 0, QString()), kOutdatedFileColour);
    // The same row on mv3e stays unpainted; the V3d dates set above count only for mv3d.
    EXPECT_FALSE(files.GetCellColor(stP310, mv3e, 3, 0, QString()));
    files.HX310BrdFileDates[5] = {5, 6};
    EXPECT_EQ(files.GetCellColor(stHX310, -1, 7, 4, QString()), kOutdatedFileColour);
    // Equal dates, 6 against 6, are not outdated.
    files.HX310BrdFileDates[5] = {6, 6};
    EXPECT_FALSE(files.GetCellColor(stHX310, -1, 7, 4, QString()));
}
