// Win32 backends: drive strings, drive types and volume information; USB device-interface
// notifications received by a hidden window.
#include "platform/errors.h"
#include "platform/usb_devices.h"
#include "platform/usb_parse.h"

#include <QDir>
#include <string>

#include "platform/win32_error.h"
#include <windows.h>
// windows.h first: dbt.h needs its types.
#include <dbt.h>

namespace {

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
const GUID kGuidDevInterfaceUsbDevice = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// Characters offered to GetLogicalDriveStringsW. The array in LogicalDriveStrings is two larger
// and zeroed, so the walk over its names always meets a zero.
constexpr DWORD kDriveStringsBuffer = 258;

// Borrows the QString's UTF-16 storage as a wide string. The pointer lives only as long as `s`.
// Calls such as W(RootOf(root)) are fine because the temporary lasts until the end of the full
// expression, which covers the API call.
const wchar_t* W(const QString& s) {
    return reinterpret_cast<const wchar_t*>(s.utf16());
}

QString FromW(const wchar_t* s) {
    return QString::fromWCharArray(s);
}

// "E:\" whatever form the caller used ("E:", "e:/", "E:\").
QString RootOf(const QString& root) {
    // Only the separators and the trailing backslash change; the drive letter keeps its case.
    QString r = QDir::toNativeSeparators(root);
    if (!r.endsWith(QLatin1Char('\\')))
        r += QLatin1Char('\\');
    return r;
}

// Turns the "insert a disk" pop-ups off while a drive without media is asked about.
class TQuietCriticalErrors {
public:
    // Keeps the mode that was in force and restores it in the destructor. Every early return from
    // a volume query therefore puts the mode back.
    TQuietCriticalErrors() : FOld(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ~TQuietCriticalErrors() { SetErrorMode(FOld); }

private:
    UINT FOld;
};

QStringList LogicalDriveStrings() {
    wchar_t buffer[kDriveStringsBuffer + 2] = {};
    // n is the number of characters written without the final zero, or the size needed when the
    // buffer is too small. A failure returns 0 and leaves the zeroed buffer, which gives an empty
    // list.
    const DWORD n = GetLogicalDriveStringsW(kDriveStringsBuffer, buffer);
    // An answer that does not fit: the system's own text for error 14, "Not enough
    // storage is available to complete this operation".
    if (n > kDriveStringsBuffer)
        throw EZentrivo(Win32ErrorText(ERROR_OUTOFMEMORY));
    QStringList roots;
    // The names are separated by zeros and closed by an empty string, so the walk steps past each
    // name and its zero.
    for (const wchar_t* p = buffer; *p; p += wcslen(p) + 1)
        roots << FromW(p);
    return roots;
}

class TWinDriveProvider : public TDriveProvider {
public:
    // Keeps only roots whose drive type is removable, each in the form the system lists, with its
    // trailing backslash.
    QStringList RemovableDrives() override {
        QStringList result;
        for (const QString& root : LogicalDriveStrings())
            if (GetDriveTypeW(W(root)) == DRIVE_REMOVABLE)
                result << root;
        return result;
    }

    // With no media, or on any failure, the result is an empty string, the same as for a volume
    // without a label.
    QString VolumeLabel(const QString& root) override {
        TQuietCriticalErrors quiet;
        wchar_t label[MAX_PATH + 1] = {};
        if (!GetVolumeInformationW(W(RootOf(root)), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                   nullptr, 0))
            return QString();
        return FromW(label);
    }

    QString FileSystemName(const QString& root) override {
        TQuietCriticalErrors quiet;
        wchar_t fs[33] = {};
        // Only the file system name is asked for. The call gets 32 characters, and the zeroed last
        // element stays as the terminator.
        if (!GetVolumeInformationW(W(RootOf(root)), nullptr, 0, nullptr, nullptr, nullptr, fs, 32))
            return QString();
        return FromW(fs);
    }

    // Returns the total size in bytes. -1 marks failure, so a real size of 0 stays
    // distinguishable.
    qint64 DiskSize(const QString& root) override {
        TQuietCriticalErrors quiet;
        ULARGE_INTEGER total{};
        if (!GetDiskFreeSpaceExW(W(RootOf(root)), nullptr, &total, nullptr))
            return -1;
        return qint64(total.QuadPart);
    }
};

// One value of a key under HKEY_LOCAL_MACHINE, read only; empty when absent.
QString ReadString(HKEY key, const wchar_t* name) {
    // The first query asks only for the type and the size in bytes. A non-string type or an empty
    // value returns empty without a second read.
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return QString();
    // Converts bytes to characters and adds one zeroed extra, so the text ends in a zero even if
    // the stored value lacks one: 10 bytes give 6 characters.
    std::wstring buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return QString();
    // c_str stops at the first zero, which drops the padding.
    return FromW(buffer.c_str());
}

QStringList SubkeyNames(HKEY key) {
    QStringList names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // Reset on every round, because the call overwrites it with the length of the name it
        // returned.
        DWORD len = 256;
        const LONG rc = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        // A name longer than the buffer (ERROR_MORE_DATA) is skipped and enumeration continues.
        // Any other error ends it with the names found so far.
        if (rc == ERROR_SUCCESS)
            names << QString::fromWCharArray(name, int(len));
        else if (rc != ERROR_MORE_DATA)
            break;
    }
    return names;
}

// Owns a read-only handle under HKEY_LOCAL_MACHINE and closes it on scope exit. Copying is deleted
// so that no two objects close one handle. A failed open leaves a null handle, which operator bool
// reports.
class TRegKey {
public:
    explicit TRegKey(const QString& path) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ, &FKey) != ERROR_SUCCESS)
            FKey = nullptr;
    }
    ~TRegKey() {
        if (FKey)
            RegCloseKey(FKey);
    }
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;
    explicit operator bool() const { return FKey != nullptr; }
    HKEY get() const { return FKey; }

private:
    HKEY FKey = nullptr;
};

// The device's description, and the storage device's description and friendly name, from
// the device enumeration in the registry. A key that does not open leaves its texts empty.
TUsbDeviceStrings QueryDeviceStrings(const QString& devicePath) {
    TUsbDeviceStrings s;
    // A path that does not split gives no device id, and all three texts stay empty.
    const TUsbDevicePathIds ids = SplitUsbDevicePath(devicePath);
    if (ids.DeviceId.isEmpty())
        return s;
    {
        // Scoped so the key closes before the storage keys open. If it does not open, the storage
        // texts are not looked for either.
        TRegKey usb(QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\USB\\%1\\%2")
                        .arg(ids.DeviceId, ids.InstanceId));
        if (!usb)
            return s;
        s.DevType = ReadString(usb.get(), L"DeviceDesc");
    }
    const QString storRoot = QStringLiteral("SYSTEM\\CurrentControlSet\\Enum\\USBSTOR");
    TRegKey stor(storRoot);
    if (!stor)
        return s;
    // Each storage kind is searched for instances that match the USB instance id. Within a kind
    // the last match's texts are kept. The first kind with any match ends the search, even if that
    // instance's key did not open.
    for (const QString& kind : SubkeyNames(stor.get())) {
        TRegKey kindKey(storRoot + QLatin1Char('\\') + kind);
        if (!kindKey)
            continue;
        bool found = false;
        for (const QString& sub : SubkeyNames(kindKey.get())) {
            if (!MatchesInstanceMask(sub, ids.InstanceId))
                continue;
            found = true;
            TRegKey dev(storRoot + QLatin1Char('\\') + kind + QLatin1Char('\\') + sub);
            if (dev) {
                s.DriverName = ReadString(dev.get(), L"DeviceDesc");
                s.FriendlyName = ReadString(dev.get(), L"FriendlyName");
            }
        }
        if (found)
            break;
    }
    return s;
}

// Registered once per process and shared by every monitor's window.
constexpr const wchar_t* kWindowClass = L"ZentrivoUsbWatcher";

class TWinDeviceMonitor : public TDeviceMonitor {
public:
    // Sets things up in order: class, window, back-pointer, notification. The window belongs to
    // the constructing thread, so notifications arrive through that thread's message loop. If no
    // window is made, nothing else is set and the monitor stays silent.
    TWinDeviceMonitor() {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &TWinDeviceMonitor::WindowProc;
        wc.hInstance = instance;
        wc.lpszClassName = kWindowClass;
        RegisterClassExW(&wc); // fails harmlessly when a second watcher registers it again
        // A top-level window that is never shown: it receives WM_DEVICECHANGE on this thread.
        FHandle = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
        if (!FHandle)
            return;
        // The back-pointer is in place before the notification is registered, so WindowProc can
        // find the object from the first message.
        SetWindowLongPtrW(FHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = kGuidDevInterfaceUsbDevice;
        FNotify = RegisterDeviceNotificationW(FHandle, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    // Notifications stop first. Then the back-pointer is cleared, so messages sent while the
    // window is destroyed find no object.
    ~TWinDeviceMonitor() override {
        if (FNotify)
            UnregisterDeviceNotification(FNotify);
        if (FHandle) {
            SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
            DestroyWindow(FHandle);
        }
    }

    void SetHandler(TChangeHandler handler) override { FHandler = std::move(handler); }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg != WM_DEVICECHANGE)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        // Null before the constructor stores the pointer and after the destructor clears it.
        auto* self = reinterpret_cast<TWinDeviceMonitor*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) &&
            lParam != 0) {
            const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
                const auto* iface =
                    reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
                // The registry is read on the window thread before the handler runs, for removals
                // as well as arrivals. Texts that cannot be read arrive empty.
                const TUsbDeviceStrings strings = QueryDeviceStrings(FromW(iface->dbcc_name));
                if (self->FHandler)
                    self->FHandler(wParam == DBT_DEVICEARRIVAL ? TUsbChange::Arrival
                                                               : TUsbChange::Removal,
                                   strings);
            }
        }
        // Every WM_DEVICECHANGE is answered TRUE, whether it reached the handler or not.
        return TRUE;
    }

    HWND FHandle = nullptr;
    HDEVNOTIFY FNotify = nullptr;
    // Empty until SetHandler is called. Notifications before that are still read from the
    // registry, then dropped.
    TChangeHandler FHandler;
};

} // namespace

std::unique_ptr<TDriveProvider> CreatePlatformDriveProvider() {
    return std::make_unique<TWinDriveProvider>();
}

// Each monitor makes its own hidden window, so it needs a thread that runs a message loop.
std::unique_ptr<TDeviceMonitor> CreatePlatformDeviceMonitor() {
    return std::make_unique<TWinDeviceMonitor>();
}
