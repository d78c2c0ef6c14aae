#pragma once

#include <array>
#include <optional>

#include <QString>
#include <QStringList>
#include <span>

// The compiled-in knowledge of the five board families.
enum tSystem { stV8800 = 0, stK310 = 1, stP310 = 2, stW310 = 3, stHX310 = 4 };
constexpr int kSystemCount = 5;
// Every family, in the order of the enumeration; what walks over the families walks this.
inline constexpr std::array<tSystem, kSystemCount> kSystems = {stV8800, stK310, stP310, stW310,
                                                               stHX310};

enum tAngleBrdVer { av3c = 0, av3d = 1, av3e = 2, av4 = 3 };
enum tMotherBrdVer { mv3d = 0, mv3e = 1 };

struct tAppEntry {
    const char* FileName;
    const char* Description; // UTF-8
};

QString PCFolderNames(tSystem s);
QString UsbFolderNames(tSystem s);
QString AppFileExtensions(tSystem s);
// The family whose extension a file name carries (case-insensitive); nothing for others.
std::optional<tSystem> FamilyOfFile(const QString& fileName);
QString SystemName(tSystem s);  // "V8800", "K310", ...
QString PageCaption(tSystem s); // "K310 Options", ...
QString PageObjectName(tSystem s);
bool SystemFromName(const QString& name, tSystem& out); // "K310" -> stK310

// The eight target names, in their fixed order.
constexpr int kUsbTargetCount = 8;
QString UsbTargetNames(int position);

// PCB versions: captions in item order and the default item.
QStringList AngleBrdVerNames();
QStringList MotherBrdVerNames();
constexpr tAngleBrdVer kDefaultAngleBrdVer = av4;
constexpr tMotherBrdVer kDefaultMotherBrdVer = mv3e;

// Application tables.
std::span<const tAppEntry> AngApplications(tAngleBrdVer v);
std::span<const tAppEntry> MthrBrdApplications(tMotherBrdVer v);
std::span<const tAppEntry> RlyBrdApplications();
std::span<const tAppEntry> HX310BrdApplications();

// Table of a page; V8800 has none (empty). `pcbVersion` is the ordinal of the family's
// PCB version enumeration and is ignored for the families without one.
std::span<const tAppEntry> ApplicationTable(tSystem s, int pcbVersion);
QStringList PcbVersionCaptions(tSystem s); // empty for families without versions
int DefaultPcbVersion(tSystem s);          // -1 for families without versions
// Whether a family's boards come in PCB versions (the page shows "PCB Version").
bool HasPcbVersions(tSystem s);
// Whether a family's page lists application files from its table, with their files on the
// stick and a wipe file; the V8800 page lists firmware containers instead.
bool HasAppTable(tSystem s);

// Target name position of a page. The V3c angle board has no name of its own in the
// table; it gets "K310V3c.bin" (see UsbTargetName).
int UsbTargetPosition(tSystem s, int pcbVersion); // -1 for K310 V3c
QString UsbTargetName(tSystem s, int pcbVersion);

// Family folder + "/" + target name, relative to the stick's root.
QString UsbTargetRelativePath(tSystem s, int pcbVersion);

// True when `name` fits the 8.3 short-name form.
bool IsShortName(const QString& name);
