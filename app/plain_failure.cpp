#include "app/plain_failure.h"

#include <QStringList>

namespace {
struct TCause {
    const char* Sentence;
    QStringList Signs; // lower-case pieces of the technical texts of libcurl, the cores, the OS
};

// In order: the first whose sign appears wins (a full disk wins over the name of the file
// written, a connect timeout is "not reachable", not "stalled").
const TCause kCauses[] = {
    // The user's own cancel is no failure to explain: the core's words stand.
    {nullptr, {"cancelled", "canceled", "aborted by callback"}},
    {"the disk is full", {"no space left", "disk full", "enospc", "not enough space"}},
    {"access to the file or folder was refused",
     {"permission denied", "access denied", "access is denied", "read-only file system"}},
    {"the server could not be found (check the network connection)",
     {"could not be found", "could not resolve", "couldn't resolve", "resolve host",
      "name or service not known", "host not found"}},
    {"the server is not reachable (check the network connection)",
     {"could not connect", "couldn't connect", "connection refused", "connect timed out",
      "network is unreachable", "no route to host", "failed to connect"}},
    {"the server's certificate is not trusted",
     {"certificate", "ssl peer", "peer failed verification", "cacert"}},
    {"the secure connection could not be made",
     {"secure connection", "starttls", "ssl/tls", "ssl ", "tls ", "handshake"}},
    {"the server refused the login",
     {"refused the login", "login denied", "authentication failed", "authentication required",
      "unauthorized", "invalid credentials", " 535", " 401"}},
    {"the server stopped answering (the connection stalled)",
     {"timed out", "too slowly", "did not answer in time", "did not complete within", "timeout"}},
    {"the connection to the server was lost",
     {"connection was lost", "was lost", "connection reset", "recv failure", "send failure",
      "connection closed", "broken pipe", "server closed"}},
};
} // namespace

QString FailureCause(const TOutcome& failure) {
    const QString text = (failure.UserText + QLatin1Char(' ') + failure.LogDetail).toLower();
    for (const TCause& c : kCauses)
        for (const QString& sign : c.Signs)
            if (text.contains(sign))
                return c.Sentence ? QString::fromLatin1(c.Sentence) : QString();
    return QString();
}

QString PlainFailureText(const QString& failed, const TOutcome& failure) {
    const QString cause = FailureCause(failure);
    QString details = failure.UserText.trimmed();
    if (details.isEmpty())
        details = failure.LogDetail.trimmed();
    if (cause.isEmpty())
        return details.isEmpty() ? failed + QLatin1Char('.') : details;
    QString sentence = failed + QStringLiteral(": ") + cause + QLatin1Char('.');
    if (!details.isEmpty())
        sentence += QStringLiteral("\nDetails: ") + details;
    return sentence;
}
