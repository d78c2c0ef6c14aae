/*
 * Talks to a file store over its version 1 HTTP interface, signing every request with OAuth 1
 * parameters built from the app key and secret and the access token. Each operation builds its URL
 * path and parameters, then runs a lambda through WithRetry, which authorises first when there is
 * no token and repeats the lambda once after a 401; the lambda calls SendSigned on the single
 * THttpClient. Listings and returned metadata are parsed into TDFileList objects owned by
 * FFindCache, and the TDFileInfo pointers handed out stay valid only until FindClose or
 * ClearFindCache drops their list. The client's work events are passed on to the upload and
 * download progress handlers, and a handler's cancel closes the connection. GetDelta pages through
 * changes into FDeltaList and returns the last cursor.
 */
#include "web/Dropbox.h"
#include "web/store_json.h"
#include "web/web_index.h"

#include "platform/system_services.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileDevice>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QVariant>
#include <algorithm>
#include <chrono>

using namespace storejson;

namespace {

// The HTTP client's usual body type; Upload switches to the octet type for its PUT, and a guard
// switches back.
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");
const QString kOctetContentType = QStringLiteral("application/octet-stream");
// 150 MiB, which is 157286400 bytes; Upload refuses a stream of this size or larger, so exactly
// 157286400 bytes is refused.
constexpr qint64 kUploadLimit = 150LL * 1048576LL;

// A "." or ".." segment would be folded away by a server or proxy after the request was
// signed, and could name something outside the folder meant: refused before signing.
void RefuseDotSegments(const QString& path) {
    // Leading, doubled or trailing slashes give empty segments, which pass; only an exact "." or
    // ".." throws. For example, "/a/../b" is refused but "/a/..b" is sent.
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw EDropbox(QStringLiteral("The store path \"%1\" holds a \"%2\" segment; it "
                                          "was not sent")
                               .arg(EscapeServerText(path), segment));
}

// Empties the caller's stream before a download.
void TruncateStream(QIODevice* stream) {
    // Clearing the byte array and rewinding means the downloaded bytes become the buffer's only
    // content.
    if (auto* buffer = qobject_cast<QBuffer*>(stream)) {
        buffer->buffer().clear();
        buffer->seek(0);
    } else if (auto* file = qobject_cast<QFileDevice*>(stream)) {
        // A file that cannot be shortened stops the download before any request goes out.
        if (!file->resize(0))
            throw EInOutError(QStringLiteral("Could not empty %1: %2")
                                  .arg(file->fileName(), file->errorString()));
        file->seek(0);
    } else if (!stream->isSequential()) {
        stream->seek(0);
    }
}

} // namespace
// ---------------------------------------------------------------- TDropbox

TStoreEndpoint StoreEndpointOf(const TDeployment& deployment) {
    // Aggregate initialisation, so the values land in TStoreEndpoint's fields in declaration
    // order.
    const auto& c = deployment.DropboxAppCredentials;
    return {deployment.DropboxApiHost,
            deployment.DropboxContentHost,
            deployment.DropboxWebHost,
            deployment.CaFile,
            c.AppKey,
            c.AppSecret,
            c.AccessToken,
            c.TokenSecret};
}

TDropbox::TDropbox(const TStoreEndpoint& endpoint, TSystemServices& system)
    : FHTTP(std::make_unique<THttpClient>()), FAppKey(endpoint.AppKey),
      FAppSecret(endpoint.AppSecret), FToken(endpoint.Token), FTokenSecret(endpoint.TokenSecret),
      FSystem(system) {
    // An empty host in the endpoint falls back to the public default for that role.
    auto host = [](const QString& v, const char* fallback) {
        return v.isEmpty() ? QString::fromLatin1(fallback) : v;
    };
    FApiHost = host(endpoint.ApiHost, "api.dropbox.com");
    FContentHost = host(endpoint.ContentHost, "api-content.dropbox.com");
    FWebHost = host(endpoint.WebHost, "www.dropbox.com");
    FHTTP->CaFile = endpoint.CaFile;
    FHTTP->ContentType = kFormContentType;
    // These callbacks capture this, so the client must not outlive the object; the destructor
    // resets FHTTP explicitly.
    FHTTP->OnWorkBegin = [this](TWorkMode m, qint64 e) { HTTPWorkBegin(m, e); };
    FHTTP->OnWork = [this](TWorkMode m, qint64 d) { HTTPWork(m, d); };
    FHTTP->OnWorkEnd = [this](TWorkMode m) { HTTPWorkEnd(m); };
}

TDropbox::~TDropbox() {
    // Intercept is cleared before the log file is freed, so the client never holds a pointer to a
    // destroyed log.
    FFindCache.clear();
    FDeltaList.Clear();
    FHTTP->Disconnect();
    FHTTP->Intercept = nullptr;
    FHTTP.reset();
    FLogFile.reset();
}

void TDropbox::SetLogFileName(const QString& name) {
    // Setting the same name again does nothing, so an active log is not reopened. A name that is
    // blank after trimming detaches and destroys the log; any other name reuses one log object,
    // points it at the new file and activates it.
    if (name == FLogFileName)
        return;
    FLogFileName = name;
    if (!name.trimmed().isEmpty()) {
        if (!FLogFile)
            FLogFile = std::make_unique<THttpLogFile>();
        FHTTP->Intercept = FLogFile.get();
        FLogFile->SetFileName(name);
        FLogFile->SetActive(true);
    } else {
        FHTTP->Intercept = nullptr;
        FLogFile.reset();
    }
}

QString TDropbox::RootName() const {
    // This root segment goes into every metadata and file URL and into every "root=" parameter.
    return FAppFolderAccess ? QStringLiteral("sandbox") : QStringLiteral("dropbox");
}

int TDropbox::SendSigned(const TRequestSpec& spec, QByteArray* text) {
    const QString url = QStringLiteral("https://") + spec.Host + spec.UrlPath;
    // spec.Before and spec.After are placed around the generated nonce, timestamp and token in the
    // parameter text. The text is signed with the app secret and the token secret. The body goes
    // to text when it is non-null, and to spec.Sink up to spec.SinkLimit when a sink is given.
    const QString params = OAuthParameterText(spec.Before, FAppKey, GenerateNonce(),
                                              GenerateTimestamp(), FToken, spec.After);
    return FHTTP->Request(spec.Method,
                          OAuthSignedUrl(spec.Method, url, params, FAppSecret, FTokenSecret),
                          spec.Body, spec.Sink, text, spec.SinkLimit);
}

// Runs one signed request: authorisation first when there is no token, and after a
// first refusal (401) once more with a fresh authorisation.
template <class Attempt> auto TDropbox::WithRetry(Attempt attempt) {
    // retried limits a call to two attempts: a second 401 is rethrown, and any other exception
    // propagates at once.
    bool retried = false;
    for (;;) {
        try {
            // Either half of the token being empty triggers authorisation, so clearing FToken
            // after a 401 is enough to force a fresh one.
            if (FToken.isEmpty() || FTokenSecret.isEmpty())
                Authorize();
            // A retry runs the whole lambda again, so each lambda resets its own state, such as
            // clearing text or rewinding the stream.
            return attempt();
        } catch (const EHttpProtocolError& e) {
            if (e.StatusCode() != 401 || retried)
                throw;
            FToken.clear();
            retried = true;
        }
    }
}

void TDropbox::Authorize() {
    // Without app credentials nothing is sent.
    if (FAppKey.isEmpty() || FAppSecret.isEmpty())
        throw EDropbox(QStringLiteral("Provide app key and secret key"));
    // Both token halves are cleared first, so a failed run leaves no half-valid token behind.
    FHTTP->Disconnect();
    FToken.clear();
    FTokenSecret.clear();

    const QString requestUrl =
        QStringLiteral("https://") + FApiHost + QStringLiteral("/1/oauth/request_token");
    // The request-token step carries no token and is signed with an empty token secret.
    QString params = OAuthParameterText(QString(), FAppKey, GenerateNonce(), GenerateTimestamp(),
                                        std::nullopt, QString());
    QByteArray text;
    int status = FHTTP->Request("POST", OAuthSignedUrl("POST", requestUrl, params, FAppSecret, {}),
                                nullptr, nullptr, &text);
    // A refused request-token call returns quietly, and the caller's attempt then runs with an
    // empty token.
    if (status != 200)
        return;
    // Missing keys in the form-encoded reply give empty strings.
    const QMap<QString, QString> request = SplitPairs(text);
    const QString requestToken = request.value(QStringLiteral("oauth_token"));
    const QString requestSecret = request.value(QStringLiteral("oauth_token_secret"));

    FSystem.OpenUrl(QStringLiteral("https://") + FWebHost +
                    QStringLiteral("/1/oauth/authorize?oauth_token=") + requestToken);

    // ok starts false, so when no handler is set, authorisation always ends as cancelled.
    bool ok = false;
    if (OnAuthorizationContinueQuery)
        OnAuthorizationContinueQuery(*this, ok);
    if (!ok)
        throw EDropbox(QStringLiteral("Authorization cancelled by user"));

    const QString accessUrl =
        QStringLiteral("https://") + FApiHost + QStringLiteral("/1/oauth/access_token");
    // The exchange is signed with the request token and its secret from the first step.
    params = OAuthParameterText(QString(), FAppKey, GenerateNonce(), GenerateTimestamp(),
                                requestToken, QString());
    text.clear();
    status =
        FHTTP->Request("POST", OAuthSignedUrl("POST", accessUrl, params, FAppSecret, requestSecret),
                       nullptr, nullptr, &text);
    // Any other status leaves both halves empty without an error.
    if (status == 200) {
        const QMap<QString, QString> access = SplitPairs(text);
        FToken = access.value(QStringLiteral("oauth_token"));
        FTokenSecret = access.value(QStringLiteral("oauth_token_secret"));
    }
}

void TDropbox::ReadAccountInfo() {
    WithRetry([&] {
        // Clearing inside the lambda means each attempt starts from empty fields. A non-200 answer
        // or unparsable JSON leaves FUID empty, so EnsureAccount will ask again.
        ClearAccount();
        QByteArray text;
        const int status =
            SendSigned({"GET", FApiHost, QStringLiteral("/1/account/info"), {}, {}}, &text);
        if (status != 200)
            return;
        const auto obj = ParseObject(text);
        if (!obj)
            return;
        // Unknown keys are ignored; the three quota figures are read as unsigned 64-bit values.
        for (auto it = obj->begin(); it != obj->end(); ++it) {
            const QString& name = it.key();
            if (name == QLatin1String("referral_link"))
                FRefLink = JsonText(it.value());
            else if (name == QLatin1String("display_name"))
                FUserDispName = JsonText(it.value());
            else if (name == QLatin1String("uid"))
                FUID = JsonText(it.value());
            else if (name == QLatin1String("country"))
                FCountry = JsonText(it.value());
            else if (name == QLatin1String("email"))
                FEMail = JsonText(it.value());
            else if (name == QLatin1String("quota_info")) {
                const QJsonObject q = it.value().toObject();
                FQuota = JsonUInt64(q.value(QStringLiteral("quota")));
                FUsedNormal = JsonUInt64(q.value(QStringLiteral("normal")));
                FUsedShared = JsonUInt64(q.value(QStringLiteral("shared")));
            }
        }
    });
}

void TDropbox::ClearAccount() {
    FRefLink.clear();
    FUserDispName.clear();
    FUID.clear();
    FCountry.clear();
    FEMail.clear();
    FQuota = 0;
    FUsedNormal = 0;
    FUsedShared = 0;
}

void TDropbox::EnsureAccount() {
    // FUID doubles as the "account read" flag; Move, Copy, Delete and Upload clear it after
    // success, so the next call reloads quota and usage.
    if (FUID.isEmpty())
        ReadAccountInfo();
}

// ---------------------------------------------------------------- progress events

void TDropbox::HTTPWorkBegin(TWorkMode mode, qint64 expected) {
    bool cancel = false;
    // Totals and counts are reset only when a handler is set; a cancel from a handler closes the
    // connection.
    if (mode == TWorkMode::wmWrite && OnUploadProgress) {
        FUploadTotal = expected;
        FUploadCount = 0;
        OnUploadProgress(*this, 0, expected, cancel);
    } else if (mode == TWorkMode::wmRead && OnDownloadProgress) {
        FDownloadTotal = expected;
        FDownloadCount = 0;
        OnDownloadProgress(*this, 0, expected, cancel);
    }
    if (cancel)
        FHTTP->Disconnect();
}

void TDropbox::HTTPWork(TWorkMode mode, qint64 done) {
    bool cancel = false;
    if (mode == TWorkMode::wmWrite && OnUploadProgress) {
        FUploadCount = done;
        OnUploadProgress(*this, done, FUploadTotal, cancel);
    } else if (mode == TWorkMode::wmRead && OnDownloadProgress) {
        FDownloadCount = done;
        OnDownloadProgress(*this, done, FDownloadTotal, cancel);
    }
    if (cancel)
        FHTTP->Disconnect();
}

void TDropbox::HTTPWorkEnd(TWorkMode mode) {
    bool cancel = false;
    // The end event reports total of total, so a handler sees completion even when the last work
    // event reported less.
    if (mode == TWorkMode::wmWrite && OnUploadProgress)
        OnUploadProgress(*this, FUploadTotal, FUploadTotal, cancel);
    else if (mode == TWorkMode::wmRead && OnDownloadProgress)
        OnDownloadProgress(*this, FDownloadTotal, FDownloadTotal, cancel);
    if (cancel)
        FHTTP->Disconnect();
}

// ---------------------------------------------------------------- file operations

void TDropbox::AddListing(std::unique_ptr<TDFileList> listing) {
    // These running totals are reduced by FindClose and zeroed by ClearFindCache.
    FFindCacheEntries += listing->Count();
    FFindCacheBytes += listing->AnswerBytes;
    FFindCache.push_back(std::move(listing));
}

TDFileInfo* TDropbox::NewListingObject(const QByteArray& json) {
    // Unparsable JSON gives null and adds nothing to the cache; otherwise the returned object
    // lives in a new cached list.
    const auto obj = ParseObject(json);
    if (!obj)
        return nullptr;
    auto listing = std::make_unique<TDFileList>();
    listing->AnswerBytes = json.size();
    TDFileInfo* made = TDFileInfo::FromJSON(QJsonValue(*obj), listing.get());
    AddListing(std::move(listing));
    return made;
}

int TDropbox::FindFirst(TDFileInfo*& FileInfo, const QString& Path) {
    FileInfo = nullptr;
    RefuseDotSegments(Path);
    int result = -1;
    QString path = Path;
    // Entries are looked up from the root: "docs" becomes "/docs", so the request path is
    // "/1/metadata/" plus the root name plus the encoded "/docs".
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    const QString urlPath = QStringLiteral("/1/metadata/") + RootName() + EncodeUrlPath(path);
    const QString limit = QStringLiteral("file_limit=%1&").arg(FFileLimit);
    WithRetry([&] {
        QByteArray text;
        const int status = SendSigned({"GET", FApiHost, urlPath, limit, {}}, &text);
        // Anything but a listing is an error: taken for an empty folder it would empty the
        // index and fetch every unchanged file again at the next good answer.
        if (status != 200)
            throw EDropbox(QStringLiteral("The store's listing of %1 is not valid: it answered "
                                          "with status %2 instead of a listing")
                               .arg(EscapeServerText(path))
                               .arg(status));
        // A null listing means the path named a file, so the result stays -1, just as it does for
        // an empty folder.
        std::unique_ptr<TDFileList> listing = ParseListing(text, path, FFileLimit);
        if (!listing)
            return; // the path names a file
        listing->AnswerBytes = text.size();
        TDFileList* kept = listing.get();
        AddListing(std::move(listing));
        // An empty listing is still cached and counted, but FileInfo stays null.
        if (kept->Count() > 0) {
            FileInfo = kept->Items(0);
            result = 0;
        }
    });
    return result;
}

int TDropbox::FindNext(TDFileInfo*& FileInfo) {
    // The entry's owning list and its position in that list drive iteration. A null entry, or one
    // that is not in its list, throws; after the last entry the result is -1 and FileInfo is left
    // on that last entry.
    const int i = FileInfo && FileInfo->FList ? FileInfo->FList->IndexOf(FileInfo) : -1;
    if (i < 0)
        throw EDropbox(QStringLiteral("Such FileInfo does not exist"));
    if (i + 1 >= FileInfo->FList->Count())
        return -1;
    FileInfo = FileInfo->FList->Items(i + 1);
    return 0;
}

void TDropbox::FindClose(TDFileInfo*& FileInfo) {
    if (!FileInfo)
        return;
    // The whole listing that holds the entry is freed, so every pointer into it dangles
    // afterwards. An entry from no cached list, such as one from the delta list, is left
    // untouched.
    for (auto it = FFindCache.begin(); it != FFindCache.end(); ++it) {
        if (it->get() == FileInfo->FList) {
            FFindCacheEntries -= (*it)->Count();
            FFindCacheBytes -= (*it)->AnswerBytes;
            FFindCache.erase(it);
            FileInfo = nullptr;
            return;
        }
    }
}

void TDropbox::ClearFindCache() {
    FFindCache.clear();
    FFindCacheEntries = 0;
    FFindCacheBytes = 0;
}

TDFileInfo* TDropbox::GetMetadata(const QString& Path) {
    RefuseDotSegments(Path);
    QString path = Path;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    // For "a/b/", the path becomes "/a/b", the name is "b", and the parent is "/a/" chopped to
    // "/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // The root has no parent listing to search.
    if (path == QLatin1String("/"))
        return nullptr;
    const QString name = ExtractUrlFileName(path);
    QString parent = ExtractUrlPath(path);
    // A top-level entry's parent "/" is one character long and is kept as it is.
    if (parent.size() > 1)
        parent.chop(1);
    TDFileInfo* f = nullptr;
    if (FindFirst(f, parent) != 0)
        return nullptr;
    // The store compares names without regard to case; an exact match comes first.
    TDFileInfo* folded = nullptr;
    do {
        const QString entry = ExtractUrlFileName(f->Path());
        // For a lookup of "Readme" among "README" and "Readme", the exact "Readme" wins; without
        // it, the first case-insensitive match is returned. Either way the pointer belongs to the
        // parent's cached listing.
        if (entry == name)
            return f;
        if (!folded && entry.compare(name, Qt::CaseInsensitive) == 0)
            folded = f;
    } while (FindNext(f) == 0);
    return folded;
}

TDFileInfo* TDropbox::CreateFolder(const QString& Path) {
    RefuseDotSegments(Path);
    // The folder path travels only in the signed parameters; a non-200 answer gives null and
    // caches nothing.
    const QString after =
        QStringLiteral("&path=") + EncodeParam(Path) + QStringLiteral("&root=") + RootName();
    return WithRetry([&]() -> TDFileInfo* {
        QByteArray text;
        const int status = SendSigned(
            {"POST", FApiHost, QStringLiteral("/1/fileops/create_folder"), {}, after}, &text);
        return status == 200 ? NewListingObject(text) : nullptr;
    });
}

void TDropbox::Rename(TDFileInfo* Obj, const QString& NewName) {
    if (!Obj)
        throw EDropbox(QStringLiteral("Such FileInfo does not exist"));
    // The object stays in its own folder: renaming "/a/b.txt" to "c.txt" targets "/a/c.txt".
    const QString target = ExtractUrlPath(Obj->Path()) + NewName;
    RefuseDotSegments(Obj->Path());
    RefuseDotSegments(target);
    const QString before =
        QStringLiteral("from_path=") + EncodeParam(Obj->Path()) + QLatin1Char('&');
    const QString after =
        QStringLiteral("&root=") + RootName() + QStringLiteral("&to_path=") + EncodeParam(target);
    WithRetry([&] {
        QByteArray text;
        const int status =
            SendSigned({"POST", FApiHost, QStringLiteral("/1/fileops/move"), before, after}, &text);
        // On success Obj is updated in place from the reply; unlike Move, FUID is kept.
        if (status != 200)
            return;
        if (const auto obj = ParseObject(text))
            Obj->ParseJSON(QJsonValue(*obj));
    });
}

namespace {
// "/x" and "/a/b.txt" give "/x/b.txt"; a trailing slash on the folder is not doubled.
QString FolderTarget(const QString& folder, const TDFileInfo* obj) {
    QString f = folder;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f + ExtractUrlFileName(obj->Path());
}
} // namespace

void TDropbox::Move(TDFileInfo* Obj, const QString& FolderPath) {
    if (!Obj)
        throw EDropbox(QStringLiteral("Such FileInfo does not exist"));
    const QString target = FolderTarget(FolderPath, Obj);
    RefuseDotSegments(Obj->Path());
    RefuseDotSegments(target);
    const QString before =
        QStringLiteral("from_path=") + EncodeParam(Obj->Path()) + QLatin1Char('&');
    const QString after =
        QStringLiteral("&root=") + RootName() + QStringLiteral("&to_path=") + EncodeParam(target);
    WithRetry([&] {
        QByteArray text;
        const int status =
            SendSigned({"POST", FApiHost, QStringLiteral("/1/fileops/move"), before, after}, &text);
        if (status != 200)
            return;
        FUID.clear();
        if (const auto obj = ParseObject(text))
            Obj->ParseJSON(QJsonValue(*obj));
    });
}

TDFileInfo* TDropbox::Copy(TDFileInfo* Obj, const QString& FolderPath) {
    if (!Obj)
        throw EDropbox(QStringLiteral("Such FileInfo does not exist"));
    // The original object is left as it was; the copy is a new object in the find cache.
    const QString target = FolderTarget(FolderPath, Obj);
    RefuseDotSegments(Obj->Path());
    RefuseDotSegments(target);
    const QString before =
        QStringLiteral("from_path=") + EncodeParam(Obj->Path()) + QLatin1Char('&');
    const QString after =
        QStringLiteral("&root=") + RootName() + QStringLiteral("&to_path=") + EncodeParam(target);
    return WithRetry([&]() -> TDFileInfo* {
        QByteArray text;
        const int status =
            SendSigned({"POST", FApiHost, QStringLiteral("/1/fileops/copy"), before, after}, &text);
        if (status != 200)
            return nullptr;
        FUID.clear();
        return NewListingObject(text);
    });
}

void TDropbox::Delete(TDFileInfo* Obj) {
    if (!Obj)
        throw EDropbox(QStringLiteral("Such FileInfo does not exist"));
    RefuseDotSegments(Obj->Path());
    // Obj is refreshed from the server's reply rather than removed from its listing.
    const QString after =
        QStringLiteral("&path=") + EncodeParam(Obj->Path()) + QStringLiteral("&root=") + RootName();
    WithRetry([&] {
        QByteArray text;
        const int status =
            SendSigned({"POST", FApiHost, QStringLiteral("/1/fileops/delete"), {}, after}, &text);
        if (status != 200)
            return;
        FUID.clear();
        if (const auto obj = ParseObject(text))
            Obj->ParseJSON(QJsonValue(*obj));
    });
}

TDFileInfo* TDropbox::Upload(QIODevice* Stream, const QString& PathName) {
    // Each attempt rewinds the stream, so a sequential stream is refused before anything is sent.
    if (!Stream || !Stream->isReadable() || Stream->isSequential())
        throw EInOutError(QStringLiteral("The data to upload cannot be read from its start"));
    RefuseDotSegments(PathName);
    Stream->seek(0);
    // For example, a stream of 157286399 bytes is sent, while 157286400 bytes is refused.
    if (Stream->size() >= kUploadLimit)
        throw EDropbox(
            QStringLiteral("Dropbox API does not allow to upload files larger than 150MB"));
    const QString after =
        QStringLiteral("&path=") + EncodeParam(PathName) + QStringLiteral("&root=") + RootName();
    return WithRetry([&]() -> TDFileInfo* {
        // Every attempt sends the whole stream.
        Stream->seek(0);
        // The guard restores the form type on every exit, including a throw from SendSigned, so
        // later requests are not sent as octet data.
        struct TContentTypeGuard {
            THttpClient* http;
            ~TContentTypeGuard() { http->ContentType = kFormContentType; }
        } guard{FHTTP.get()};
        FHTTP->ContentType = kOctetContentType;
        QByteArray text;
        TRequestSpec spec{"PUT", FContentHost, QStringLiteral("/1/files_put"), {}, after};
        spec.Body = Stream;
        const int status = SendSigned(spec, &text);
        if (status != 200)
            return nullptr;
        FUID.clear();
        return NewListingObject(text);
    });
}

void TDropbox::Download(const TDFileInfo* DFile, QIODevice* Stream) {
    if (!DFile)
        throw EDropbox(QStringLiteral("Such FileInfo does not exist"));
    // The listed size is unsigned; it is clamped to INT64_MAX before becoming the sink limit.
    DownloadFile(DFile->Path(), Stream, qint64(qMin<quint64>(DFile->Bytes(), INT64_MAX)));
}

void TDropbox::DownloadFile(const QString& DFile, QIODevice* Stream, qint64 ListedBytes) {
    if (!Stream || !Stream->isWritable())
        throw EInOutError(QStringLiteral("The download target is not open for writing"));
    RefuseDotSegments(DFile);
    const QString urlPath = QStringLiteral("/1/files/") + RootName() + EncodeUrlPath(DFile);
    // The stream is emptied once, before any attempt. The status is ignored, so a failure reaches
    // the caller only as an exception from the client.
    TruncateStream(Stream);
    WithRetry([&] {
        TRequestSpec spec{"GET", FContentHost, urlPath, {}, {}};
        spec.Sink = Stream;
        spec.SinkLimit = ListedBytes;
        SendSigned(spec, nullptr);
    });
}

QString TDropbox::GetDelta(const QString& Cursor) {
    // The list and the reset flag are cleared up front, so they describe this call only. With no
    // cursor in any page, the given cursor is returned.
    FDeltaList.Clear();
    FDeltaReset = false;
    QString cursor = Cursor;
    QByteArray previous;
    for (;;) {
        bool more = false;
        QByteArray text;
        const int status = WithRetry([&] {
            text.clear();
            // The cursor is percent-encoded like every other value, so that one with
            // "+", "/" or "=" is signed as the server decodes it.
            const QString before = cursor.isEmpty() ? QString()
                                                    : QStringLiteral("cursor=") +
                                                          EncodeParam(cursor) + QLatin1Char('&');
            return SendSigned({"POST", FApiHost, QStringLiteral("/1/delta"), before, {}}, &text);
        });
        if (status == 200) {
            // An answer identical to the previous page ends the loop, so a server that repeats
            // has_more with the same body cannot keep it running.
            if (text == previous)
                break;
            previous = text;
            if (const auto obj = ParseObject(text)) {
                if (obj->contains(QStringLiteral("cursor")))
                    cursor = JsonText(obj->value(QStringLiteral("cursor")));
                more = JsonBool(obj->value(QStringLiteral("has_more")));
                // The reset flag is sticky: once any page reports it, it stays true for the rest
                // of the call.
                if (obj->contains(QStringLiteral("reset")) && !FDeltaReset)
                    FDeltaReset = JsonBool(obj->value(QStringLiteral("reset")));
                for (const QJsonValue& e : obj->value(QStringLiteral("entries")).toArray()) {
                    const QJsonArray pair = e.toArray();
                    // Each entry is a pair of path and metadata; shorter entries are skipped.
                    if (pair.size() < 2)
                        continue;
                    const QJsonValue meta = pair.at(1);
                    if (meta.isObject()) {
                        TDFileInfo::FromJSON(meta, &FDeltaList);
                    } else if (meta.isNull()) {
                        // Null metadata marks a removed path: the entry carries only the path and
                        // the deleted flag, and FDeltaList owns it.
                        auto gone = std::make_unique<TDFileInfo>();
                        gone->FIsDeleted = true;
                        gone->FPath = JsonText(pair.at(0));
                        gone->FList = &FDeltaList;
                        FDeltaList.Add(std::move(gone));
                    }
                }
            }
        }
        // A non-200 page leaves more false, so the loop ends and returns the cursor from the last
        // good page.
        if (!more)
            break;
    }
    return cursor;
}
