// Eject through the configuration manager: find the disk that holds the stick's volume,
// then ask for the eject of the USB device above it, as "Safely Remove Hardware" does.
#include "platform/stick_eject.h"

#include <QDir>

#include "platform/win32_error.h"
#include <windows.h>
// windows.h first: the others need its types.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <winioctl.h>

#include <vector>

namespace {

// GUID_DEVINTERFACE_DISK {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}, here so no header decides
// whether it is defined or only declared.
const GUID kGuidDevInterfaceDisk = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

const wchar_t* W(const QString& s) {
    return reinterpret_cast<const wchar_t*>(s.utf16());
}

TOutcome Failed(const QString& why, const QString& detail) {
    return TOutcome::Failure(QStringLiteral("The stick could not be ejected: ") + why, detail);
}

// The device number of the disk behind a volume ("\\.\E:") or a disk interface path.
bool DeviceNumber(const QString& path, STORAGE_DEVICE_NUMBER& number) {
    HANDLE h = CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD got = 0;
    const BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                    sizeof(number), &got, nullptr);
    CloseHandle(h);
    return ok;
}

// The device instance of the disk with this number; 0 when none is present.
DEVINST DiskInstance(const STORAGE_DEVICE_NUMBER& wanted) {
    HDEVINFO set = SetupDiGetClassDevsW(&kGuidDevInterfaceDisk, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return 0;
    DEVINST found = 0;
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof(iface);
    for (DWORD i = 0;
         !found && SetupDiEnumDeviceInterfaces(set, nullptr, &kGuidDevInterfaceDisk, i, &iface);
         ++i) {
        DWORD size = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr);
        if (size == 0)
            continue;
        std::vector<char> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof(info);
        if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, &info))
            continue;
        STORAGE_DEVICE_NUMBER number{};
        if (DeviceNumber(QString::fromWCharArray(detail->DevicePath), number) &&
            number.DeviceNumber == wanted.DeviceNumber && number.DeviceType == wanted.DeviceType)
            found = info.DevInst;
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

QString VetoText(PNP_VETO_TYPE veto, const QString& name) {
    QString why;
    switch (veto) {
    case PNP_VetoOutstandingOpen:
        why = QStringLiteral("a file on it is still open");
        break;
    case PNP_VetoWindowsApp:
    case PNP_VetoWindowsService:
        why = QStringLiteral("another program is using it");
        break;
    case PNP_VetoIllegalDeviceRequest:
    case PNP_VetoInsufficientRights:
        why = QStringLiteral("the system does not allow it");
        break;
    default:
        why = QStringLiteral("the system refused (reason %1)").arg(int(veto));
        break;
    }
    return name.isEmpty() ? why : why + QStringLiteral(" (") + name + QLatin1Char(')');
}

} // namespace

TOutcome EjectStick(const QString& root) {
    const QString native = QDir::toNativeSeparators(root);
    if (native.size() < 2 || native[1] != QLatin1Char(':'))
        return Failed(QStringLiteral("%1 is no drive").arg(native), native);
    const QString volume = QStringLiteral("\\\\.\\") + native.left(2);
    STORAGE_DEVICE_NUMBER number{};
    if (!DeviceNumber(volume, number))
        return Failed(Win32ErrorText(GetLastError()),
                      volume + QStringLiteral(": no device number"));
    const DEVINST disk = DiskInstance(number);
    if (!disk)
        return Failed(QStringLiteral("its disk cannot be found"), volume);
    // The disk's parent is the USB device that is ejected; some readers eject the disk itself.
    DEVINST device = 0;
    if (CM_Get_Parent(&device, disk, 0) != CR_SUCCESS)
        device = disk;
    PNP_VETO_TYPE veto = PNP_VetoTypeUnknown;
    wchar_t vetoName[MAX_PATH] = {};
    const CONFIGRET cr = CM_Request_Device_EjectW(device, &veto, vetoName, MAX_PATH, 0);
    if (cr == CR_SUCCESS && veto == PNP_VetoTypeUnknown)
        return TOutcome::Success();
    const QString name = QString::fromWCharArray(vetoName);
    if (cr != CR_SUCCESS && veto == PNP_VetoTypeUnknown)
        return Failed(QStringLiteral("the system refused (code %1)").arg(cr),
                      volume + QStringLiteral(": CM_Request_Device_EjectW %1").arg(cr));
    return Failed(VetoText(veto, name),
                  volume + QStringLiteral(": veto %1 %2").arg(int(veto)).arg(name));
}
