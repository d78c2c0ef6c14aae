#pragma once

#include "platform/outcome.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class TCurlSession;
class TUpdateLog;

// Where the update server is and how long each kind of request may take.
struct TFtpSettings {
    QString Host; // "host" or "host:port"
    QString UserID;
    QString Password;
    bool Passive = true;
    QString CaFile; // empty: the system's certificate store
    int ConnectTimeoutMs = 10000;
    int ProbeDeadlineMs = 5000;       // Connected(): the whole check
    int ControlDeadlineMs = 30000;    // control file and signature
    int DownloadDeadlineMs = 1800000; // one listed file
    int LowSpeedBytes = 256;          // fewer bytes per second than this ...
    int LowSpeedSeconds = 30;         // ... for this long ends a transfer
};

// Blocking FTP requests over the shared transport (TCurlSession: TLS, limits, cancel). TLS is used
// whenever the server offers it (AUTH TLS), and then the certificate and host name are always
// checked; the update's integrity does not rest on TLS but on the signed control file. Safe to use
// on a worker thread (one client per thread).
class TFtpClient {
public:
    TFtpClient(TFtpSettings settings, TUpdateLog* log, const std::atomic<bool>* cancel = nullptr);
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    // Logs in and out again within ProbeDeadlineMs.
    TOutcome Probe();
    // A whole small file (at most maxBytes) at `path` ('/' separated, below the login
    // folder).
    TResult<QByteArray> Fetch(const QString& path, qint64 maxBytes);
    // A file body handed to `sink` as it arrives; more than `expectedSize` bytes ends the
    // transfer, and so does a false from the sink.
    TOutcome Download(const QString& path, qint64 expectedSize,
                      const std::function<bool(const char*, qint64)>& sink);

    // The URL for `path` on the server, with each part percent-encoded.
    QString Url(const QString& path) const;

    // True when the last request failed before it reached the server (no such host, no
    // answer to the connect): the machine has no connection to it.
    bool Unreachable() const { return FUnreachable; }

private:
    struct TTransfer;
    TOutcome Perform(const QString& path, int deadlineMs, bool bodyless, TTransfer& t);
    static int DebugCallback(void*, int type, char* data, size_t size, void* user);

    TFtpSettings FSettings;
    TUpdateLog* FLog;
    const std::atomic<bool>* FCancel;
    std::unique_ptr<TCurlSession> FSession;
    bool FUnreachable = false;
};
