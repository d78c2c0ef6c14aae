#pragma once

#include <QString>
#include <QVariant>
#include <exception>
#include <functional>

class THive;

// Entries of the settings store, in table order.
enum tINFOVARIABLE {
    ivBROWSEBASEPATH = 0,
    ivLASTVERSIONCHECK = 1,
    ivLOGWEBUPDATE = 2,
    ivEJECTAFTERWRITING = 3, // the stick panel's "Eject after writing"
};

// Type codes of the entry table.
enum TInfoType : quint8 { itText = 0, itInteger = 1, itFloat = 2, itBoolean = 3 };

struct TInfoEntry {
    const char* Name;
    TInfoType Type;
    QVariant Default;
};

// The table itself; an entry is addressed by its enumerator.
const TInfoEntry& InfoEntry(tINFOVARIABLE Indx);

// The program's settings, kept under one key of the current user's hive. Each call opens
// the key afresh; a value not yet present is written with its default when first read.
// Read failures and type mismatches are thrown as ERegistryException, bad conversions as
// EVariantError. A value that cannot be saved (a full disk) is logged each time and shown
// once, in an error box; the value read is then its default, the file stays as it was.
class tInfo {
public:
    // Told "Set Info.RegPath" whenever a value is used before RegPath is set, and (once, as
    // an error) a save that failed; the window shows it in a box (InfoNoticeBox), a tool may
    // print it.
    using TNotice = std::function<void(const QString& text, bool isError)>;
    tInfo(THive& hive, TNotice notice) : reg(hive), FNotice(std::move(notice)) {}

    QString RegPath;
    // Where failed saves are logged.
    QString ErrorLogPath;

    // The stored value, or its default (written on first read). Invalid when RegPath is
    // empty or the key cannot be opened.
    QVariant ReturnVariable(tINFOVARIABLE Indx);
    void SetVariable(tINFOVARIABLE Indx, const QVariant& V);
    QVariant ReturnVariableConst(tINFOVARIABLE Indx) const;

    // Reading and writing by table record; the fixed table uses text and boolean, the
    // store handles all four type codes.
    QVariant ReadEntry(const TInfoEntry& e);
    void WriteEntry(const TInfoEntry& e, const QVariant& V);

private:
    bool OpenKey();
    void SaveFailed(const std::exception& e);
    THive& reg;
    TNotice FNotice;
    bool FSaveFailureShown = false;
};
