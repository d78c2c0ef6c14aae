#pragma once

// Client of the web file store's version-1 API: OAuth 1.0 signed requests (HMAC-SHA1,
// every parameter in the query string), the authorisation in the browser, the account
// information, the file operations and the metadata objects that they return.

#include "core/deploy_constants.h"
#include "platform/errors.h"
#include "web/http_client.h"
#include "web/oauth_signing.h"
#include "web/store_errors.h"
#include "web/store_metadata.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;
class TSystemServices;
class TDropbox;

// Where the store client connects and as whom: hosts ("host" or "host:port"; empty for
// the store's own), an optional CA file that replaces the system's store (tests,
// mirrors), the application's key and secret, and the stored token pair (empty: the
// first signed request authorises in the browser).
struct TStoreEndpoint {
    QString ApiHost;
    QString ContentHost;
    QString WebHost;
    QString CaFile;
    QString AppKey;
    QString AppSecret;
    QString Token;
    QString TokenSecret;
};
TStoreEndpoint StoreEndpointOf(const TDeployment& deployment);

// ---------------------------------------------------------------- client

class TDropbox {
public:
    using TDAuthorizationContinueQueryEvent = std::function<void(TDropbox& Sender, bool& ResultOk)>;
    using TDTransferProgressEvent =
        std::function<void(TDropbox& Sender, qint64 Position, qint64 Total, bool& Cancel)>;

    // Hosts, CA file and credentials come from the endpoint; the browser step goes through
    // `system`, which must outlive the client. No network traffic.
    TDropbox(const TStoreEndpoint& endpoint, TSystemServices& system);
    ~TDropbox();
    TDropbox(const TDropbox&) = delete;
    TDropbox& operator=(const TDropbox&) = delete;

    // Properties.
    QString ProxyServer() const { return FHTTP->ProxyServer; }
    void SetProxyServer(const QString& v) { FHTTP->ProxyServer = v; }
    int ProxyPort() const { return FHTTP->ProxyPort; }
    void SetProxyPort(int v) { FHTTP->ProxyPort = v; }
    QString LogFileName() const { return FLogFileName; }
    void SetLogFileName(const QString& name);
    QString AppKey() const { return FAppKey; }
    QString AppSecret() const { return FAppSecret; }
    bool AppFolderAccess() const { return FAppFolderAccess; }
    void SetAppFolderAccess(bool v) { FAppFolderAccess = v; }
    // The token pair; an authorisation replaces it.
    QString Token() const { return FToken; }
    QString TokenSecret() const { return FTokenSecret; }
    bool DeltaReset() const { return FDeltaReset; }
    // Transport timeouts in milliseconds (15000 and 30000 unless changed).
    int ConnectTimeout() const { return FHTTP->ConnectTimeout; }
    void SetConnectTimeout(int ms) { FHTTP->ConnectTimeout = ms; }
    int ReadTimeout() const { return FHTTP->ReadTimeout; }
    void SetReadTimeout(int ms) { FHTTP->ReadTimeout = ms; }

    // Asked after the browser was opened whether the user allowed access; the client
    // shows nothing itself, so without a handler the authorisation counts as cancelled.
    TDAuthorizationContinueQueryEvent OnAuthorizationContinueQuery;
    TDTransferProgressEvent OnUploadProgress;
    TDTransferProgressEvent OnDownloadProgress;

    // Account information, fetched when the cache is not valid.
    QString GetUID() {
        EnsureAccount();
        return FUID;
    }
    QString GetUserDisplayName() {
        EnsureAccount();
        return FUserDispName;
    }
    QString GetCountry() {
        EnsureAccount();
        return FCountry;
    }
    QString GetEMail() {
        EnsureAccount();
        return FEMail;
    }
    QString GetReferralLink() {
        EnsureAccount();
        return FRefLink;
    }
    quint64 GetQuota() {
        EnsureAccount();
        return FQuota;
    }
    quint64 GetUsedQuotaNormal() {
        EnsureAccount();
        return FUsedNormal;
    }
    quint64 GetUsedQuotaShared() {
        EnsureAccount();
        return FUsedShared;
    }

    // Folder listing: 0 and the first entry, or -1 (a file, or an empty folder).
    int FindFirst(TDFileInfo*& FileInfo, const QString& Path);
    // 0 and the next entry, or -1 at the end (FileInfo stays on the last entry).
    int FindNext(TDFileInfo*& FileInfo);
    // Frees the listing that holds FileInfo (FileInfo included) and sets it to null.
    void FindClose(TDFileInfo*& FileInfo);
    void ClearFindCache();
    // Number of listings in the find cache, the entries they hold and the bytes of the
    // answers they were read from.
    int FindCacheCount() const { return int(FFindCache.size()); }
    qint64 FindCacheEntries() const { return FFindCacheEntries; }
    qint64 FindCacheBytes() const { return FFindCacheBytes; }
    // The most entries one listing request asks for (file_limit); an answer with more is
    // refused. 25000 unless changed.
    int FileLimit() const { return FFileLimit; }
    void SetFileLimit(int limit) { FFileLimit = qMax(1, limit); }

    // The metadata of one file or folder, found in the listing of its parent folder (the
    // store's protocol has no request for one entry alone); null when the parent lists no
    // such name, or for the root. Kept in the find cache with that listing.
    TDFileInfo* GetMetadata(const QString& Path);
    TDFileInfo* CreateFolder(const QString& Path);
    void Rename(TDFileInfo* Obj, const QString& NewName);
    void Move(TDFileInfo* Obj, const QString& FolderPath);
    TDFileInfo* Copy(TDFileInfo* Obj, const QString& FolderPath);
    void Delete(TDFileInfo* Obj);
    // Sends the whole stream (from position 0); refuses 150 MB or more before anything
    // is sent.
    TDFileInfo* Upload(QIODevice* Stream, const QString& PathName);
    // Writes the file's content into Stream as it arrives (emptied first). A body longer
    // than the listed size (DFile's Bytes, or ListedBytes when not negative) is stopped
    // one byte past it, never written beyond it, and raises EHttpProtocolError.
    void Download(const TDFileInfo* DFile, QIODevice* Stream);
    void DownloadFile(const QString& DFile, QIODevice* Stream, qint64 ListedBytes = -1);
    // Reads every page of the change feed into the delta list; returns the new cursor.
    QString GetDelta(const QString& Cursor);
    int DeltaCount() const { return FDeltaList.Count(); }
    TDFileInfo* GetDeltaItem(int Index) const { return FDeltaList.Items(Index); }

private:
    struct TRequestSpec {
        QByteArray Method;
        QString Host;
        QString UrlPath; // already encoded
        QString Before;  // parameters before oauth_consumer_key
        QString After;   // parameters after oauth_version
        QIODevice* Body = nullptr;
        QIODevice* Sink = nullptr;
        qint64 SinkLimit = -1; // the most bytes the sink may take; -1: no limit
    };
    template <class Attempt> auto WithRetry(Attempt attempt);
    int SendSigned(const TRequestSpec& spec, QByteArray* text);

    void Authorize();
    void ReadAccountInfo();
    void EnsureAccount();
    void ClearAccount();
    QString RootName() const;
    TDFileInfo* NewListingObject(const QByteArray& json);

    void HTTPWorkBegin(TWorkMode mode, qint64 expected);
    void HTTPWork(TWorkMode mode, qint64 done);
    void HTTPWorkEnd(TWorkMode mode);

    std::unique_ptr<THttpClient> FHTTP;
    std::unique_ptr<THttpLogFile> FLogFile;
    QString FLogFileName;
    QString FAppKey;
    QString FAppSecret;
    QString FToken;
    QString FTokenSecret;
    QString FRefLink;
    QString FUserDispName;
    QString FUID;
    QString FCountry;
    quint64 FQuota = 0;
    quint64 FUsedNormal = 0;
    quint64 FUsedShared = 0;
    QString FEMail;
    void AddListing(std::unique_ptr<TDFileList> listing);
    std::vector<std::unique_ptr<TDFileList>> FFindCache;
    qint64 FFindCacheEntries = 0;
    qint64 FFindCacheBytes = 0;
    int FFileLimit = 25000;
    TDFileList FDeltaList;
    qint64 FUploadCount = 0;
    qint64 FUploadTotal = 0;
    qint64 FDownloadCount = 0;
    qint64 FDownloadTotal = 0;
    bool FDeltaReset = false;
    bool FAppFolderAccess = false;

    QString FApiHost;
    QString FContentHost;
    QString FWebHost;
    TSystemServices& FSystem;
};
