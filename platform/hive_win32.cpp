// Win32 registry backend of the hive, under HKEY_CURRENT_USER.
#include "platform/errors.h"
#include "platform/hive.h"

#include <windows.h>

namespace {

// Registry-backed hive rooted at HKEY_CURRENT_USER; every method opens its own key handle and
// closes it before returning, so no handle outlives a call.
class TWinRegistryHive : public THive {
public:
    // Only reports whether the key can be reached: with create set, the key is made when absent
    // and opened for reading and writing, otherwise it is opened for reading. The handle is closed
    // at once either way.
    bool OpenKey(const QString& keyPath, bool create) override {
        HKEY key = nullptr;
        LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, Path(keyPath), 0, nullptr, 0,
                                           KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                         : RegOpenKeyExW(HKEY_CURRENT_USER, Path(keyPath), 0, KEY_READ, &key);
        // Every error, whether an absent key or a refused access, comes back as the same false.
        if (rc != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    // Two queries: the first passes no buffer and only learns the type and the byte count, and the
    // second fills a buffer of that count. An absent key or value gives nullopt; any other failure
    // throws.
    std::optional<THiveValue> ReadValue(const QString& keyPath, const QString& name) override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Path(keyPath), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0, size = 0;
        const auto* wname = reinterpret_cast<LPCWSTR>(name.utf16());
        LONG rc = RegQueryValueExW(key, wname, nullptr, &type, nullptr, &size);
        // Only an absent value counts as missing; other errors of the first query reach the second
        // query, whose failure then throws.
        if (rc == ERROR_FILE_NOT_FOUND) {
            RegCloseKey(key);
            return std::nullopt;
        }
        QByteArray buf(int(size), 0);
        // A value that grew between the two queries no longer fits the buffer, so this call fails
        // and the method throws rather than returning a cut value.
        rc = RegQueryValueExW(key, wname, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()),
                              &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            throw ERegistryException(HiveGetDataError(name));
        // size now holds the bytes actually stored, which may be fewer than the first query
        // reported.
        buf.resize(int(size));
        switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            // The byte count is halved to UTF-16 units, and any trailing NULs are stripped below.
            // For example, "ab" stored with its terminator is 6 bytes, which gives 3 units,
            // "ab\0", and then "ab".
            QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(buf.constData()),
                                           buf.size() / 2);
            while (s.endsWith(QChar(0)))
                s.chop(1);
            return type == REG_SZ ? THiveValue::String(s) : THiveValue::Expand(s);
        }
        case REG_DWORD: {
            quint32 v = 0;
            // Copies at most 4 bytes; shorter data leaves the upper bytes zero, so the 2 bytes
            // 0x34 0x12 give 0x1234.
            memcpy(&v, buf.constData(), qMin<size_t>(sizeof v, size_t(buf.size())));
            return THiveValue::DWord(v);
        }
        default:
            // Every other registry type comes back as its raw bytes.
            return THiveValue::Binary(buf);
        }
    }

    // Creates the key path when it is absent; failing to open or to store the value throws
    // ERegistrySaveError.
    void WriteValue(const QString& keyPath, const QString& name, const THiveValue& v) override {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, Path(keyPath), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            throw ERegistrySaveError(HiveSetDataError(name));
        QByteArray data;
        DWORD type = REG_BINARY;
        switch (v.type) {
        case THiveType::String:
        case THiveType::ExpandString:
            type = v.type == THiveType::String ? REG_SZ : REG_EXPAND_SZ;
            data =
                QByteArray(reinterpret_cast<const char*>(v.text.utf16()), (v.text.size() + 1) * 2);
            break;
        case THiveType::DWord:
            type = REG_DWORD;
            data = QByteArray(reinterpret_cast<const char*>(&v.dword), sizeof v.dword);
            break;
        case THiveType::Binary:
            data = v.binary;
            break;
        }
        LONG rc =
            RegSetValueExW(key, reinterpret_cast<LPCWSTR>(name.utf16()), 0, type,
                           reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS)
            throw ERegistrySaveError(HiveSetDataError(name));
    }

private:
    // Drops one leading backslash, because the path is a subkey of HKEY_CURRENT_USER. The pointer
    // lies in a thread_local string that the next call on the same thread overwrites, so each
    // result must be used before Path is called again.
    static LPCWSTR Path(const QString& keyPath) {
        static thread_local QString stripped;
        stripped = keyPath.startsWith(QLatin1Char('\\')) ? keyPath.mid(1) : keyPath;
        return reinterpret_cast<LPCWSTR>(stripped.utf16());
    }
};

} // namespace

// Factory for the platform hive on Windows.
std::unique_ptr<THive> CreatePlatformHive() {
    return std::make_unique<TWinRegistryHive>();
}
