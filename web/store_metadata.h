#pragma once

// The web file store's metadata objects (TDFileInfo in its owning TDFileList), their
// listing order, and the store's dates and revisions.

#include "web/store_errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <memory>
#include <vector>

class TDFileInfo;

// The service's date form "Tue, 05 Mar 2013 08:04:09 +0000" as a UTC date-time. A
// non-zero offset is taken off, so the result is always UTC. Raises
// EDateConversionError on a text with fewer than five parts, an impossible date or time,
// or a malformed offset.
QDateTime ParseDropboxDate(const QString& text);

// A revision text ("rev", hexadecimal) as a number. Raises EDropbox when the text is
// empty, not hexadecimal, or too large for 64 bits.
quint64 RevisionNumber(const QString& revision);

// Listing order: folders first, then names compared with ASCII letters folded to upper
// case, by character code; a name that begins the other sorts first. <0, 0 or >0.
int CompareFileInfo(const TDFileInfo* a, const TDFileInfo* b);

// An owning list of metadata objects: a listing of the find cache, or the delta list.
class TDFileList {
public:
    int Count() const { return int(FItems.size()); }
    TDFileInfo* Items(int index) const { return FItems.at(size_t(index)).get(); }
    // The item's position, -1 when it is not in this list; constant time, so that walking
    // a listing of n entries costs O(n).
    int IndexOf(const TDFileInfo* item) const;
    TDFileInfo* Add(std::unique_ptr<TDFileInfo> item);
    void Clear() { FItems.clear(); }
    void Sort();
    // Bytes of the answer the listing was read from (0 for lists made otherwise).
    qint64 AnswerBytes = 0;

private:
    std::vector<std::unique_ptr<TDFileInfo>> FItems;
};

// A folder listing answer read strictly: a JSON object whose "contents" is an array of
// metadata objects, at most `fileLimit` of them. Returns null for the metadata of a file
// (no "contents"); raises EDropbox naming `folder` and the reason for anything else (not
// JSON, nested too deep, not an object, "contents" not an array, an entry that is no
// metadata object, more entries than asked for). The entries are sorted.
std::unique_ptr<TDFileList> ParseListing(const QByteArray& text, const QString& folder,
                                         int fileLimit);

// The metadata of one file or folder of the store. It always belongs to the list that
// List() names; callers never free it.
class TDFileInfo {
public:
    // Creates an object from the JSON text of one metadata object and appends it to List.
    static TDFileInfo* FromJSON(const QString& JSONString, TDFileList* List);
    static TDFileInfo* FromJSON(const QJsonValue& value, TDFileList* List);
    // Refills the object; a text that is not a JSON object leaves it reset.
    void ParseJSON(const QString& JSONString);
    void ParseJSON(const QJsonValue& value);

    const QString& Size() const { return FSize; }
    quint64 Bytes() const { return FBytes; }
    const QString& Path() const { return FPath; }
    bool IsDir() const { return FIsDir; }
    bool IsDeleted() const { return FIsDeleted; }
    const QString& Revision() const { return FRevision; }
    bool HasThumbnail() const { return FHasThumbnail; }
    const QString& IconID() const { return FIconID; }
    // Null when the metadata carried no date.
    const QDateTime& Modified() const { return FModified; }
    const QDateTime& ClientModified() const { return FClientModified; }
    const QString& Root() const { return FRoot; }
    TDFileList* List() const { return FList; }

private:
    friend class TDropbox;
    friend class TDFileList;
    void Reset();

    QString FIconID;
    bool FHasThumbnail = false;
    bool FIsDeleted = false;
    bool FIsDir = false;
    QDateTime FModified;
    QString FPath;
    QString FRevision;
    QString FSize;
    QString FRoot;
    quint64 FBytes = 0;
    QDateTime FClientModified;
    TDFileList* FList = nullptr;
    int FIndex = -1; // position in FList
};
