// The store's file metadata (TDFileInfo, TDFileList), its dates and revisions.
#include "web/store_metadata.h"
#include "web/oauth_signing.h"
#include "web/store_json.h"
#include "web/web_index.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

using namespace storejson;

QDateTime ParseDropboxDate(const QString& text) {
    // The space-separated parts are weekday, day, month name, year, time and an optional offset,
    // e.g. "Tue," "05" "Mar" "2013" "08:04:09" "+0000".
    const QStringList t = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (t.size() < 5)
        throw EDateConversionError(QStringLiteral("\"%1\" is not a valid date").arg(text));
    bool ok = false;
    // A year or day that is not a number falls back to 1900 or 1, and a month name outside the
    // table stays January, so only an impossible date or time reaches the throw below.
    int year = t[3].toInt(&ok);
    if (!ok)
        year = 1900;
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int month = 1;
    for (int i = 0; i < 12; ++i)
        if (t[2] == QLatin1String(months[i]))
            month = i + 1;
    int day = t[1].toInt(&ok);
    if (!ok)
        day = 1;
    const QStringList hms = t[4].split(QLatin1Char(':'));
    // A missing or non-numeric hour, minute or second counts as 0, so "08:04" reads as 08:04:00.
    auto part = [&](int i) {
        bool good = false;
        const int v = hms.value(i).toInt(&good);
        return good ? v : 0;
    };
    const QDate date(year, month, day);
    const QTime time(part(0), part(1), part(2));
    if (!date.isValid() || !time.isValid())
        throw EDateConversionError(QStringLiteral("\"%1\" is not a valid date").arg(text));
    QDateTime result(date, time, Qt::UTC);
    if (t.size() >= 6) {
        static const QRegularExpression offsetForm(QStringLiteral("^([+-])(\\d\\d)(\\d\\d)$"));
        const QRegularExpressionMatch m = offsetForm.match(t[5]);
        if (!m.hasMatch() || m.captured(2).toInt() > 23 || m.captured(3).toInt() > 59)
            throw EDateConversionError(
                QStringLiteral("\"%1\" has no valid time zone offset").arg(text));
        // An offset of "+0200" gives 7200 seconds and turns 10:00 into 08:00 UTC; "-0130" adds
        // 5400 seconds. Hours above 23 or minutes above 59 were already rejected.
        const int seconds = m.captured(2).toInt() * 3600 + m.captured(3).toInt() * 60;
        // Local time minus its offset is UTC.
        result = result.addSecs(m.captured(1) == QStringLiteral("+") ? -seconds : seconds);
    }
    return result;
}

quint64 RevisionNumber(const QString& revision) {
    if (revision.isEmpty())
        throw EDropbox(QStringLiteral("The revision text is empty"));
    quint64 value = 0;
    int digits = 0;
    for (const QChar c : revision) {
        int d = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            d = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            d = c.unicode() - 'A' + 10;
        if (d < 0)
            throw EDropbox(
                QStringLiteral("The revision \"%1\" is not a hexadecimal number").arg(revision));
        // Leading zeros are not counted, so "0001a" has two digits and reads as 26; the
        // seventeenth significant digit raises before the shift could drop bits.
        if (value != 0 || d != 0)
            ++digits;
        if (digits > 16)
            throw EDropbox(QStringLiteral("The revision \"%1\" is too large for a 64-bit number")
                               .arg(revision));
        value = (value << 4) | quint64(d);
    }
    return value;
}

int CompareFileInfo(const TDFileInfo* a, const TDFileInfo* b) {
    if (a->IsDir() != b->IsDir())
        return a->IsDir() ? -1 : 1;
    const QString na = ExtractUrlFileName(a->Path());
    const QString nb = ExtractUrlFileName(b->Path());
    // Only ASCII a-z is folded, by subtracting 32; every other character compares by its UTF-16
    // code unit, so "aZ" sorts before "a_b" because "Z" (0x5A) is below "_" (0x5F).
    auto fold = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') ? char16_t(u - 32) : u;
    };
    const qsizetype n = qMin(na.size(), nb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = fold(na[i]);
        const char16_t cb = fold(nb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With an equal common part the shorter name comes first: "Doc" before "doc1".
    return na.size() < nb.size() ? -1 : (na.size() > nb.size() ? 1 : 0);
}

// ---------------------------------------------------------------- TDFileList / TDFileInfo

int TDFileList::IndexOf(const TDFileInfo* item) const {
    // FIndex is the item's slot, kept current by Add and Sort; an item of another list, a stale
    // index or a slot now holding a different object each give -1.
    if (!item || item->FList != this || item->FIndex < 0 || size_t(item->FIndex) >= FItems.size())
        return -1;
    return FItems[size_t(item->FIndex)].get() == item ? item->FIndex : -1;
}

TDFileInfo* TDFileList::Add(std::unique_ptr<TDFileInfo> item) {
    // The index is set before the push so it equals the new slot; FList is left to the caller, as
    // FromJSON sets it.
    item->FIndex = int(FItems.size());
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

void TDFileList::Sort() {
    // Each name is cut out once, not at every comparison.
    struct TKey {
        bool IsDir;
        QString Name;
        std::unique_ptr<TDFileInfo> Item;
    };
    std::vector<TKey> keys;
    keys.reserve(FItems.size());
    // Each item is moved out of FItems into its key, leaving null slots until the final loop fills
    // every slot back in sorted order.
    for (auto& item : FItems)
        keys.push_back({item->IsDir(), ExtractUrlFileName(item->Path()), std::move(item)});
    auto fold = [](char16_t u) { return (u >= u'a' && u <= u'z') ? char16_t(u - 32) : u; };
    // Orders like CompareFileInfo. std::sort is not stable, so two entries of the same kind whose
    // names differ only in ASCII case can end in either order.
    std::sort(keys.begin(), keys.end(), [&fold](const TKey& a, const TKey& b) {
        if (a.IsDir != b.IsDir)
            return a.IsDir;
        const qsizetype n = qMin(a.Name.size(), b.Name.size());
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t ca = fold(a.Name[i].unicode());
            const char16_t cb = fold(b.Name[i].unicode());
            if (ca != cb)
                return ca < cb;
        }
        return a.Name.size() < b.Name.size();
    });
    // Renumbering FIndex here keeps IndexOf constant-time after the reorder.
    for (size_t i = 0; i < keys.size(); ++i) {
        FItems[i] = std::move(keys[i].Item);
        FItems[i]->FIndex = int(i);
    }
}

namespace {

// The folder text is passed through EscapeServerText so control and direction characters show as
// escapes in the message.
[[noreturn]] void BadListing(const QString& folder, const QString& reason) {
    throw EDropbox(QStringLiteral("The store's listing of %1 is not valid: %2")
                       .arg(EscapeServerText(folder), reason));
}

} // namespace

std::unique_ptr<TDFileList> ParseListing(const QByteArray& text, const QString& folder,
                                         int fileLimit) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError)
        BadListing(folder, QStringLiteral("the answer is not JSON (%1 at byte %2 of %3)")
                               .arg(err.errorString())
                               .arg(err.offset)
                               .arg(text.size()));
    if (!doc.isObject())
        BadListing(folder, QStringLiteral("the answer is not a JSON object"));
    const QJsonObject obj = doc.object();
    const QJsonValue contents = obj.value(QStringLiteral("contents"));
    // Without "contents" the answer is accepted only as a file's metadata, a string "path" with
    // "is_dir" false; the null return tells the caller the path names a file.
    if (contents.isUndefined()) {
        // The metadata of a file: no listing. A folder without its contents is broken.
        if (!obj.value(QStringLiteral("path")).isString() ||
            JsonBool(obj.value(QStringLiteral("is_dir"))))
            BadListing(folder, QStringLiteral("the answer holds no \"contents\""));
        return nullptr;
    }
    if (!contents.isArray())
        BadListing(folder, QStringLiteral("\"contents\" is not an array"));
    const QJsonArray entries = contents.toArray();
    // With fileLimit 1000, exactly 1000 entries pass and 1001 raise.
    if (entries.size() > fileLimit)
        BadListing(folder, QStringLiteral("it holds %1 entries, more than the %2 asked for")
                               .arg(entries.size())
                               .arg(fileLimit));
    auto listing = std::make_unique<TDFileList>();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        // The check here lets the error name the entry's 1-based position; the fields themselves
        // are read leniently by ParseJSON.
        if (!entry.isObject() || !entry.toObject().value(QStringLiteral("path")).isString())
            BadListing(
                folder,
                QStringLiteral("entry %1 is not the metadata of a file or folder").arg(i + 1));
        // A date FromJSON cannot parse raises EDateConversionError out of here, and the partly
        // built listing is freed with its unique_ptr.
        TDFileInfo::FromJSON(entry, listing.get());
    }
    listing->Sort();
    return listing;
}

TDFileInfo* TDFileInfo::FromJSON(const QString& JSONString, TDFileList* List) {
    auto info = std::make_unique<TDFileInfo>();
    info->ParseJSON(JSONString);
    // If ParseJSON raises, the unique_ptr frees the object before Add, so the list is left
    // unchanged.
    info->FList = List;
    return List->Add(std::move(info));
}

TDFileInfo* TDFileInfo::FromJSON(const QJsonValue& value, TDFileList* List) {
    auto info = std::make_unique<TDFileInfo>();
    info->ParseJSON(value);
    info->FList = List;
    return List->Add(std::move(info));
}

void TDFileInfo::Reset() {
    FIconID.clear();
    FHasThumbnail = false;
    FIsDeleted = false;
    FIsDir = false;
    FModified = QDateTime();
    FPath.clear();
    FRevision.clear();
    FSize.clear();
    FRoot.clear();
    FBytes = 0;
    FClientModified = QDateTime();
}

void TDFileInfo::ParseJSON(const QString& JSONString) {
    const auto obj = ParseObject(JSONString.toUtf8());
    if (!obj) {
        Reset();
        return;
    }
    ParseJSON(QJsonValue(*obj));
}

void TDFileInfo::ParseJSON(const QJsonValue& value) {
    // Resetting first means members whose keys are absent keep their defaults and a non-object
    // value leaves the object empty.
    Reset();
    if (!value.isObject())
        return;
    const QJsonObject obj = value.toObject();
    // Keys match exactly and unknown keys are ignored; "size" stays text while "bytes" gives the
    // number, and JsonBool takes true, non-zero numbers or "true" in any case.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QString& name = it.key();
        const QJsonValue v = it.value();
        if (name == QLatin1String("size"))
            FSize = JsonText(v);
        else if (name == QLatin1String("path"))
            FPath = JsonText(v);
        else if (name == QLatin1String("rev"))
            FRevision = JsonText(v);
        else if (name == QLatin1String("icon"))
            FIconID = JsonText(v);
        else if (name == QLatin1String("root"))
            FRoot = JsonText(v);
        else if (name == QLatin1String("bytes"))
            FBytes = JsonUInt64(v);
        else if (name == QLatin1String("is_dir"))
            FIsDir = JsonBool(v);
        else if (name == QLatin1String("is_deleted"))
            FIsDeleted = JsonBool(v);
        else if (name == QLatin1String("thumb_exists"))
            FHasThumbnail = JsonBool(v);
        else if (name == QLatin1String("modified"))
            FModified = ParseDropboxDate(JsonText(v));
        else if (name == QLatin1String("client_mtime"))
            FClientModified = ParseDropboxDate(JsonText(v));
    }
}
