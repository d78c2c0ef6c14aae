#include "platform/system_proxy.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Only a matching pair is removed: "[::1]" becomes "::1", while "[::1" is returned unchanged.
QString StripBrackets(QString host) {
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return host;
}

// An entry's host part: "host:port" loses its port, "[::1]:80" its brackets and port.
QString EntryHost(QString entry) {
    entry = entry.trimmed().toLower();
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype end = entry.indexOf(QLatin1Char(']'));
        // With no closing bracket, indexOf gives -1 and the whole lowered entry is kept.
        return end > 0 ? entry.mid(1, end - 1) : entry;
    }
    // Exactly one colon marks "host:port"; a bare IPv6 address such as "fe80::1" has several and
    // is kept whole, so its last group is not taken for a port.
    if (entry.count(QLatin1Char(':')) == 1)
        entry = entry.section(QLatin1Char(':'), 0, 0);
    return entry;
}

} // namespace

bool IsLoopbackHost(const QString& host) {
    const QString h = StripBrackets(host.trimmed()).toLower();
    if (h == QLatin1String("localhost"))
        return true;
    // Written out rather than parsed: IPv4 127.0.0.0/8 and IPv6 ::1 in its usual spellings.
    static const QRegularExpression v4(
        QStringLiteral("^(::ffff:)?127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    return v4.match(h).hasMatch() || h == QLatin1String("::1") ||
           h == QLatin1String("0:0:0:0:0:0:0:1");
}

bool MatchesNoProxy(const QString& host, const QString& noProxy) {
    const QString h = StripBrackets(host.trimmed()).toLower();
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    for (const QString& raw : noProxy.split(separators, Qt::SkipEmptyParts)) {
        // A "*" entry sends every host direct, wherever it stands in the list.
        if (raw.trimmed() == QLatin1String("*"))
            return true;
        QString entry = EntryHost(raw);
        // With the dot dropped, ".corp" and "corp" act alike: each matches "corp" itself and,
        // through the suffix test below, "a.corp".
        if (entry.startsWith(QLatin1Char('.')))
            entry = entry.mid(1);
        // An entry that ends up empty, such as ":8080" once its port is cut or a lone ".", is
        // skipped so it cannot match an empty host.
        if (entry.isEmpty())
            continue;
        // The suffix needs a dot boundary: entry "corp" matches "a.corp" but not "acorp".
        if (h == entry || h.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}

bool MatchesWindowsBypass(const QString& host, const QString& bypass) {
    const QString h = StripBrackets(host.trimmed()).toLower();
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    for (const QString& raw : bypass.split(separators, Qt::SkipEmptyParts)) {
        const QString entry = raw.trimmed().toLower();
        if (entry == QLatin1String("<local>")) {
            // Only plain names count as local: "intranet" matches, "intranet.corp" does not, and
            // the colon test keeps IPv6 addresses out.
            if (!h.contains(QLatin1Char('.')) && !h.contains(QLatin1Char(':')))
                return true;
            continue;
        }
        // Anchored; '*' stops at '/', which no host name has.
        const QRegularExpression pattern(
            QRegularExpression::wildcardToRegularExpression(EntryHost(entry)));
        // Host and entry are both lower-cased, so the case-sensitive pattern still matches
        // regardless of case; "*.corp" matches "a.corp" but not "corp" itself.
        if (pattern.match(h).hasMatch())
            return true;
    }
    return false;
}

TProxySettings ProxyFromEnvironment(const QString& scheme,
                                    const std::function<QString(const char*)>& getenv) {
    TProxySettings s;
    // For scheme "HTTPS" the names are "https_proxy" and "HTTPS_PROXY".
    const QByteArray lower = scheme.toLower().toLatin1() + "_proxy";
    const QByteArray upper = lower.toUpper();
    for (const QByteArray& name :
         {lower, upper, QByteArray("all_proxy"), QByteArray("ALL_PROXY")}) {
        // The first non-empty value wins and its variable name becomes Source.
        const QString value = getenv(name.constData()).trimmed();
        if (!value.isEmpty()) {
            s.Proxy = value;
            s.Source = QString::fromLatin1(name);
            break;
        }
    }
    // The bypass list is read even when no proxy was found; NO_PROXY is consulted only when
    // no_proxy is empty.
    s.Bypass = getenv("no_proxy").trimmed();
    if (s.Bypass.isEmpty())
        s.Bypass = getenv("NO_PROXY").trimmed();
    return s;
}

TProxySettings ProxyFromWindowsSettings(const QString& scheme, const QString& proxy,
                                        const QString& bypass) {
    TProxySettings s;
    // Marks the list as Windows-form so ChooseProxy matches it with MatchesWindowsBypass.
    s.WindowsBypass = true;
    s.Bypass = bypass;
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    const QStringList entries = proxy.split(separators, Qt::SkipEmptyParts);
    QString any;
    for (const QString& entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // An entry without '=' applies to every scheme; only the first such entry is kept, as the
        // fallback.
        if (eq < 0) {
            if (any.isEmpty())
                any = entry;
            continue;
        }
        // A matching scheme entry returns at once, so it beats a bare entry in any order:
        // "h0:80;https=h2:8080" gives h2:8080 for https and h0:80 for ftp.
        if (entry.left(eq).compare(scheme, Qt::CaseInsensitive) == 0) {
            s.Proxy = entry.mid(eq + 1);
            s.Source = QStringLiteral("Internet settings (%1)").arg(scheme.toLower());
            return s;
        }
    }
    // When nothing fits, Proxy stays empty and ChooseProxy will go direct.
    if (!any.isEmpty()) {
        s.Proxy = any;
        s.Source = QStringLiteral("Internet settings");
    }
    return s;
}

TProxyChoice ChooseProxy(const TProxySettings& settings, const QString& host) {
    // The default TProxyChoice has an empty Url, which Direct() reports as direct.
    if (settings.Proxy.isEmpty() || IsLoopbackHost(host))
        return {};
    const bool bypassed = settings.WindowsBypass ? MatchesWindowsBypass(host, settings.Bypass)
                                                 : MatchesNoProxy(host, settings.Bypass);
    if (bypassed)
        return {};
    QString url = settings.Proxy;
    // A bare "host:port" is an HTTP proxy; libcurl would guess the same, said here once.
    if (!url.contains(QStringLiteral("://")))
        url = QStringLiteral("http://") + url;
    return {url, settings.Source};
}
