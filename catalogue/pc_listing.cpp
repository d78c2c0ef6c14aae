/*
 * Looks for a family's application files in the listed PC folder and records, in TPcFiles, which
 * were found (a bitmask) and when each was last written (a DOS date-time). It then builds the
 * "Options on PC" grid as a TPcListing. ApplicationFilesonPC clears the mask and rescans the
 * folder before it builds rows, so the mask always reflects the current scan. Rows carry the
 * selection a click applies, and SelectListingRow copies that selection into the shared
 * TPcSelection. The same TPcSelection is also filled by the browse dialog. GetCellColor compares
 * stored PC dates with each slot's CompareDate to mark outdated files.
 */
#include "catalogue/pc_listing.h"

#include <QFileInfo>

namespace {

// GetCellColor also compares a USB grid cell against this text to skip the colouring.
const QString kNoFilesFound = QStringLiteral("No Files Found!!");
const QString kFileNotFound = QStringLiteral("File Not Found");
const QString kNoVersion = QStringLiteral("-.--");

// V8800 never has a table, and an out-of-range version gives false. Callers check this before they
// index the per-version arrays.
bool HasTable(tSystem family, int pcbVersion) {
    switch (family) {
    case stK310:
        return pcbVersion >= av3c && pcbVersion <= av4;
    case stP310:
        return pcbVersion >= mv3d && pcbVersion <= mv3e;
    case stW310:
    case stHX310:
        return true;
    case stV8800:
        break;
    }
    return false;
}

// Column of the date cell; the time cell follows it.
int DateColumn(tSystem family) {
    // HX310 has an extra Version column at index 2, so its date moves to column 3.
    return family == stHX310 ? 3 : 2;
}

QString SelectedCaption(const QString& what) {
    return QStringLiteral("Selected - ") + what + QStringLiteral(" from PC");
}

// An existing regular file, the target of a link counted as the link.
bool IsExistingFile(const QString& path, QDateTime& lastWrite) {
    // exists() follows links, so a broken link counts as missing. A file whose modification time
    // is unreadable is also reported as missing.
    QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
        return false;
    lastWrite = fi.lastModified();
    return lastWrite.isValid();
}

} // namespace

// ---- DOS date-times -------------------------------------------------------------------

qint32 PackDosDateTime(const QDateTime& local) {
    // This is the range that the 7-bit year field (1980 + 0..127) and 2-second time fields can
    // hold. Times outside it are clamped to the nearest end.
    static const QDateTime kFirst(QDate(1980, 1, 1), QTime(0, 0, 0));
    static const QDateTime kLast(QDate(2107, 12, 31), QTime(23, 59, 58));
    QDateTime t = local.toLocalTime();
    if (!t.isValid() || t < kFirst)
        t = kFirst;
    else if (t > kLast)
        t = kLast;
    const QDate d = t.date();
    const QTime tm = t.time();
    const quint32 date = quint32(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    // Seconds are stored halved, so 14:30:47 packs to (14<<11)|(30<<5)|23 = 29655 and unpacks as
    // 14:30:46.
    const quint32 time = quint32((tm.hour() << 11) | (tm.minute() << 5) | (tm.second() / 2));
    return qint32((date << 16) | time);
}

QDateTime UnpackDosDateTime(qint32 dos) {
    const quint32 v = quint32(dos);
    const int date = int(v >> 16), time = int(v & 0xFFFF);
    // Fields that form no real date give an invalid QDate, and so a null result; a packed zero
    // (day 0, month 0) is one such value. Any field check relies on this.
    const QDate d(1980 + (date >> 9), (date >> 5) & 0xF, date & 0x1F);
    const QTime t((time >> 11) & 0x1F, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    if (!d.isValid() || !t.isValid())
        return {};
    return QDateTime(d, t);
}

QString LongTimeFormatWithoutZone(const QLocale& locale) {
    // Drop every unquoted run of 't' together with the blanks before it (or after it, when
    // it leads the format); quoted literals stay as they are.
    const QString f = locale.timeFormat(QLocale::LongFormat);
    // "HH:mm:ss t" gives "HH:mm:ss" and "t HH:mm" gives "HH:mm". Quote characters toggle literal
    // mode and are copied, so a 't' inside quotes survives.
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (!quoted && c == QLatin1Char('t')) {
            while (i + 1 < f.size() && f[i + 1] == QLatin1Char('t'))
                ++i;
            // When the zone leads the format, the blanks after it are skipped. When it comes
            // later, the blanks already copied before it are chopped.
            if (out.trimmed().isEmpty()) {
                out.clear();
                while (i + 1 < f.size() && f[i + 1].isSpace())
                    ++i;
            } else {
                while (!out.isEmpty() && out.back().isSpace())
                    out.chop(1);
            }
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

QString DosDateText(qint32 dos, const QLocale& locale) {
    const QDateTime t = UnpackDosDateTime(dos);
    return t.isValid() ? locale.toString(t.date(), QLocale::ShortFormat) : QString();
}

QString DosTimeText(qint32 dos, const QLocale& locale) {
    const QDateTime t = UnpackDosDateTime(dos);
    // The locale's long time format is used with its time-zone letters removed, and an invalid
    // value gives empty text.
    return t.isValid() ? locale.toString(t.time(), LongTimeFormatWithoutZone(locale)) : QString();
}

// ---- Layouts --------------------------------------------------------------------------

TGridLayout SetupFilesonPCSG(tSystem family) {
    // Column 0 is the narrow row-number column in both layouts.
    TGridLayout g;
    g.HeaderText = QStringLiteral("Options on PC");
    if (family == stHX310) {
        g.ColumnCount = 5;
        g.ColumnWidths = {18, 200, 50, 88, 88};
        g.ColumnHeaders = {QString(), QStringLiteral("Software Description"),
                           QStringLiteral("Version"), QStringLiteral("Ver. Date"),
                           QStringLiteral("Ver. Time")};
    } else {
        g.ColumnCount = 4;
        g.ColumnWidths = {18, 200, 88, 88};
        g.ColumnHeaders = {QString(), QStringLiteral("Software Description"),
                           QStringLiteral("Ver Date"), QStringLiteral("Ver Time")};
    }
    return g;
}

TGridLayout SetupFilesonUSBSG(tSystem) {
    TGridLayout g;
    g.HeaderText = QStringLiteral("Options on USB Stick");
    g.ColumnCount = 4;
    g.ColumnWidths = {18, 200, 88, 88};
    g.ColumnHeaders = {QString(), QStringLiteral("Software Description"),
                       QStringLiteral("Ver Date"), QStringLiteral("Ver Time")};
    return g;
}

TPcbVersionItems SetupPCBVersion(tSystem family) {
    TPcbVersionItems p;
    p.Items = PcbVersionCaptions(family);
    p.ItemIndex = DefaultPcbVersion(family);
    // K310's four versions are laid out in two columns, and P310's two versions in one.
    p.Columns = family == stK310 ? 2 : 1;
    return p;
}

// ---- Listing --------------------------------------------------------------------------

QString JoinPath(const QString& folder, const QString& name) {
    // An empty folder returns the bare name. A folder ending in either separator gets no extra
    // '/'.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString TPcListing::Cell(int row, int column) const {
    if (column < 0 || column >= Layout.ColumnCount)
        return {};
    // Rows 0 and 1 are the header rows. Data row i sits at row i + Layout.FixedRows, and any cell
    // outside the layout or the rows is empty.
    if (row == 0)
        return column == 0 ? Layout.HeaderText : QString();
    if (row == 1)
        return Layout.ColumnHeaders.value(column);
    const int i = row - Layout.FixedRows;
    if (i < 0 || i >= Rows.size())
        return {};
    return Rows[i].Cells.value(column);
}

// One mask per family and version, where bit i means application-table row i was found.
quint16 TPcFiles::FoundMask(tSystem family, int pcbVersion) const {
    if (!HasTable(family, pcbVersion))
        return 0;
    switch (family) {
    case stK310: {
        const quint16 m[] = {AngFilesFoundOnPC3c, AngFilesFoundOnPC3d, AngFilesFoundOnPC3e,
                             AngFilesFoundOnPC4};
        // The index is safe here because HasTable has already bounded pcbVersion to av3c..av4.
        return m[pcbVersion];
    }
    case stP310:
        return pcbVersion == mv3d ? MthrBrdFilesFoundOnPC3d : MthrBrdFilesFoundOnPC3e;
    case stW310:
        return RlyBrdFilesFoundOnPC;
    case stHX310:
        return HX310BrdFilesFoundOnPC;
    case stV8800:
        break;
    }
    return 0;
}

void TPcFiles::SetMask(tSystem family, int pcbVersion, quint16 mask) {
    // Unlike FoundMask, this does not check HasTable, so callers must pass a version in range. The
    // P310, W310 and HX310 tables have at most six rows, so eight mask bits hold every found bit.
    switch (family) {
    case stK310: {
        quint16* m[] = {&AngFilesFoundOnPC3c, &AngFilesFoundOnPC3d, &AngFilesFoundOnPC3e,
                        &AngFilesFoundOnPC4};
        *m[pcbVersion] = mask;
        break;
    }
    case stP310:
        (pcbVersion == mv3d ? MthrBrdFilesFoundOnPC3d : MthrBrdFilesFoundOnPC3e) = quint8(mask);
        break;
    case stW310:
        RlyBrdFilesFoundOnPC = quint8(mask);
        break;
    case stHX310:
        HX310BrdFilesFoundOnPC = quint8(mask);
        break;
    case stV8800:
        break;
    }
}

std::span<tAppFileDate> TPcFiles::Dates(tSystem family, int pcbVersion) {
    if (!HasTable(family, pcbVersion))
        return {};
    switch (family) {
    case stK310:
        switch (pcbVersion) {
        case av3c:
            return AngFileDates3c;
        case av3d:
            return AngFileDates3d;
        case av3e:
            return AngFileDates3e;
        default:
            // HasTable has limited the version, so the default branch is only av4.
            return AngFileDates4;
        }
    case stP310:
        return pcbVersion == mv3d ? std::span<tAppFileDate>(MthrBrdFileDates3d)
                                  : std::span<tAppFileDate>(MthrBrdFileDates3e);
    case stW310:
        return RlyBrdFileDates;
    case stHX310:
        return HX310BrdFileDates;
    case stV8800:
        break;
    }
    return {};
}

std::span<const tAppFileDate> TPcFiles::FileDates(tSystem family, int pcbVersion) const {
    // This reuses the mutable accessor, which only returns a view and writes nothing.
    return const_cast<TPcFiles*>(this)->Dates(family, pcbVersion);
}

bool TPcFiles::ListApplications(tSystem family, int pcbVersion, const QString& folder) {
    if (!HasTable(family, pcbVersion))
        return false;
    const auto table = ApplicationTable(family, pcbVersion);
    const auto dates = Dates(family, pcbVersion);
    // The scan ORs into the existing mask and leaves the dates of unfound files as they were.
    // ApplicationFilesonPC clears the mask before calling this.
    quint16 mask = FoundMask(family, pcbVersion);
    // No listed folder yet: look nowhere rather than in the working folder.
    for (size_t i = 0; !folder.isEmpty() && i < table.size(); ++i) {
        QDateTime lastWrite;
        if (IsExistingFile(JoinPath(folder, QString::fromUtf8(table[i].FileName)), lastWrite)) {
            // Finding table row 2, for example, sets bit 0x4.
            mask |= quint16(1u << i);
            dates[i].PCFileDate = PackDosDateTime(lastWrite);
        }
    }
    SetMask(family, pcbVersion, mask);
    return true;
}

std::optional<TPcListing> TPcFiles::ApplicationFilesonPC(tSystem family, int pcbVersion,
                                                         TPcSelection& sel, bool developerComputer,
                                                         const QLocale& locale) {
    if (!HasTable(family, pcbVersion))
        return std::nullopt;
    // The mask is cleared first, so only files found in this scan of the listed folder count.
    SetMask(family, pcbVersion, 0);
    ListApplications(family, pcbVersion, sel.ListPathFileName);

    TPcListing l;
    l.Family = family;
    l.PcbVersion = pcbVersion;
    l.Layout = SetupFilesonPCSG(family);
    l.FoundMask = FoundMask(family, pcbVersion);
    const int dateCol = DateColumn(family);
    auto blankRow = [&] {
        TPcGridRow r;
        for (int c = 0; c < l.Layout.ColumnCount; ++c)
            r.Cells << QString();
        return r;
    };

    if (l.FoundMask != 0) {
        const auto table = ApplicationTable(family, pcbVersion);
        const auto dates = FileDates(family, pcbVersion);
        int n = int(table.size());
        // Showing five rows hides the last HX310 table row (index 5).
        if (family == stHX310 && !developerComputer)
            n = 5; // the serial-number-and-test application is for developer computers
        for (int i = 0; i < n; ++i) {
            TPcGridRow r = blankRow();
            r.Entry = i;
            const QString fileName = QString::fromUtf8(table[i].FileName);
            const QString description = QString::fromUtf8(table[i].Description);
            // Rows are numbered from 1 in column 0, while Entry keeps the 0-based table index.
            r.Cells[0] = QString::number(i + 1);
            // A found file shows its description with date and time. A missing one shows its file
            // name and "File Not Found", and its time cell stays blank.
            if (l.FoundMask & (1u << i)) {
                r.Cells[1] = description;
                r.Cells[dateCol] = DosDateText(dates[i].PCFileDate, locale);
                r.Cells[dateCol + 1] = DosTimeText(dates[i].PCFileDate, locale);
            } else {
                r.Cells[1] = fileName;
                r.Cells[dateCol] = kFileNotFound;
            }
            // For HX310, column 2 is the Version column, clear of the date at column 3.
            if (family == stHX310)
                r.Cells[2] = kNoVersion;
            // A missing file is still selected: the write reports it.
            r.Click = TRowSelection{JoinPath(sel.ListPathFileName, fileName),
                                    SelectedCaption(description)};
            l.Rows << r;
        }
        return l;
    }

    // None of the table's files is there: show the browse dialog's file instead.
    TPcGridRow r = blankRow();
    QDateTime lastWrite;
    // Nothing was chosen in the browse dialog, so the single row has no Click and selects nothing.
    if (sel.ChosenFile.isEmpty()) {
        l.NoFiles = TNoFilesRow::NoFilesFound;
        r.Cells[1] = kNoFilesFound;
    } else {
        const QString name = QFileInfo(sel.ChosenFile).fileName();
        r.Cells[1] = name;
        if (family == stHX310)
            r.Cells[2] = kNoVersion;
        if (IsExistingFile(sel.ChosenFile, lastWrite)) {
            l.NoFiles = TNoFilesRow::ChosenFile;
            const qint32 dos = PackDosDateTime(lastWrite);
            r.Cells[dateCol] = DosDateText(dos, locale);
            r.Cells[dateCol + 1] = DosTimeText(dos, locale);
            r.Click = TRowSelection{sel.ChosenFile, SelectedCaption(name)};
            // The still-existing chosen file becomes the write source during listing, without a
            // click.
            sel.SourceFile = sel.ChosenFile;
        } else {
            // Deleted since it was chosen: shown as missing, never the write source.
            l.NoFiles = TNoFilesRow::ChosenFileMissing;
            r.Cells[dateCol] = kFileNotFound;
        }
    }
    l.Rows << r;
    return l;
}

std::optional<quint32> TPcFiles::GetCellColor(tSystem family, int pcbVersion, int row, int,
                                              const QString& usbGridCell1_2) const {
    // Header rows and the "No Files Found!!" case get no colour. Data row 2 maps to date slot 0.
    if (row <= 1 || usbGridCell1_2 == kNoFilesFound)
        return std::nullopt;
    std::span<const tAppFileDate> dates;
    switch (family) {
    case stK310:
        dates = AngFileDates3d;
        break;
    case stP310:
    case stW310:
    case stHX310:
        dates = FileDates(family, pcbVersion);
        break;
    case stV8800:
        return std::nullopt;
    }
    const size_t i = size_t(row - 2);
    if (i >= dates.size())
        return std::nullopt;
    // A file is coloured when its PC date is earlier than the slot's CompareDate. Equal or later
    // dates get no colour.
    if (dates[i].PCFileDate < dates[i].CompareDate)
        return kOutdatedFileColour;
    return std::nullopt;
}

bool SelectListingRow(const TPcListing& listing, int row, TPcSelection& sel) {
    const int i = row - listing.Layout.FixedRows;
    // A row without a Click, such as "No Files Found!!" or a missing chosen file, leaves `sel`
    // unchanged and returns false.
    if (i < 0 || i >= listing.Rows.size() || !listing.Rows[i].Click)
        return false;
    sel.SourceFile = listing.Rows[i].Click->SourceFile;
    sel.PagerCaption = listing.Rows[i].Click->Caption;
    return true;
}
