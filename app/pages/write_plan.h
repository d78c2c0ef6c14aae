#pragma once

#include "catalogue/catalogue.h"
#include "usb/stick_writer.h"

#include <QString>
#include <QStringList>
#include <optional>

// What "Write To USB Stick" will do from one family page and PCB version: the file as the
// user chose it and, on the V8800 page, the text of the "Serial #" box. It is the only
// place a choice is kept; everything the window shows about it is derived below.
struct TWritePlan {
    QString SourceFile; // absolute; empty: nothing chosen
    QString Serial;     // V8800 only
};

// The chosen stick as the stick list holds it.
struct TStickChoice {
    QString Root;  // empty or "-": none chosen
    QString Label; // its volume label
    bool WriteEnabled = false;
};

// What the window is showing on the page: the folder being listed and, for each body row
// of its grid (grid row FirstRow + i), the file that row stands for (empty: none).
struct TListedRows {
    QStringList Files;
    int FirstRow = 2;
};

// Everything the screen shows about the plan, and the write it leads to.
struct TWriteView {
    QString Caption;       // the tool bar's caption
    int HighlightRow = -1; // grid row of the source, -1 for none
    QString PlanText;      // the line beside "Write To USB Stick": source, then target
    QString PlanToolTip;   // the source's full path
    QString NL9000Label;   // the V8800 page's "NL9000 File Selected"
    bool WriteEnabled = false;
    TStickWriteRequest Request;
    QString Refusal; // set when the plan cannot be written as it is (the box shows it)
};

struct TWriteViewInput {
    std::optional<tSystem> Page; // nothing: not a board page
    int PcbVersion = -1;
    TWritePlan Plan;
    QString FamilyFolder; // the family's own PC folder
    TListedRows Rows;
    TStickChoice Stick;
};

TWriteView DeriveWriteView(const TWriteViewInput& in);

// The one form a path is kept in, so the same file is recognised however it was reached.
QString NormalPath(const QString& path);

// "K310V4_Main_ADS16209.kfwf → TECHSTICK, K310_bin/K310V4.bin": the second line of the
// success box; the stick's root stands in for a missing label.
QString WrittenLine(const QString& source, const QString& stickRoot, const QString& stickLabel,
                    const QString& targetRelativePath);
// How a stick is named to the user: its label, else its root.
QString StickName(const QString& root, const QString& label);
