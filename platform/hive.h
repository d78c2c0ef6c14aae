#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The registry of the current user, reduced to what the program needs: keys addressed by
// a backslash path, values with the four registry types the settings store uses.
enum class THiveType { String, ExpandString, DWord, Binary };

struct THiveValue {
    THiveType type = THiveType::String;
    QString text;      // String, ExpandString
    quint32 dword = 0; // DWord
    QByteArray binary; // Binary

    static THiveValue String(const QString& s) { return {THiveType::String, s, 0, {}}; }
    static THiveValue Expand(const QString& s) { return {THiveType::ExpandString, s, 0, {}}; }
    static THiveValue DWord(quint32 v) { return {THiveType::DWord, {}, v, {}}; }
    static THiveValue Binary(const QByteArray& b) { return {THiveType::Binary, {}, 0, b}; }
    bool operator==(const THiveValue&) const = default;
};

// The texts of a failed value read or write, the same from every backend; the system's
// reason, when there is one, follows after a colon.
inline QString HiveGetDataError(const QString& name, const QString& reason = {}) {
    return QStringLiteral("Failed to get data for '%1'").arg(name) +
           (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}
inline QString HiveSetDataError(const QString& name, const QString& reason = {}) {
    return QStringLiteral("Failed to set data for '%1'").arg(name) +
           (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

// ReadValue and WriteValue throw ERegistryException with the texts above when a value
// cannot be read or written; a store that cannot be parsed is reported, never replaced.
class THive {
public:
    virtual ~THive() = default;
    // Opens the key, creating it when `create` is set. Returns false when it does not
    // exist and was not to be created, or when it cannot be opened or created (as the
    // registry does: the caller then goes on without a value).
    virtual bool OpenKey(const QString& keyPath, bool create) = 0;
    virtual std::optional<THiveValue> ReadValue(const QString& keyPath, const QString& name) = 0;
    virtual void WriteValue(const QString& keyPath, const QString& name,
                            const THiveValue& value) = 0;
};

// Backend of this platform: the Win32 registry on Windows, `.reg` files elsewhere.
std::unique_ptr<THive> CreatePlatformHive();

// `.reg`-syntax backend: one REGEDIT4 text file per key below `rootFolder`; the key
// path's parts become folders, the last part the file name (case folded, as the
// registry does not tell case apart).
class TRegFileHive : public THive {
public:
    explicit TRegFileHive(QString rootFolder);
    static QString DefaultRootFolder();

    bool OpenKey(const QString& keyPath, bool create) override;
    std::optional<THiveValue> ReadValue(const QString& keyPath, const QString& name) override;
    void WriteValue(const QString& keyPath, const QString& name, const THiveValue& value) override;

    QString FileForKey(const QString& keyPath) const;

    // Parsing and writing of the file text, exposed for the tests.
    struct TEntry {
        QString name;
        THiveValue value;
    };
    static QList<TEntry> Parse(const QByteArray& text, const QString& fileName);
    static QByteArray Format(const QString& keyPath, const QList<TEntry>& entries);

private:
    QList<TEntry> Load(const QString& file) const;
    QString FRoot;
};
