/*
 * Provides the two firmware container hooks. Check turns CheckContainer's verdict into an empty
 * string or its message, and Convert runs the shared converter with the given serial number and
 * returns the converted bytes.
 */
#include "usb/container_hooks.h"

#include "formats/DFUFile.h"
#include "formats/memory_stream.h"

TContainerHooks FirmwareContainerHooks(tDFUFile& converter) {
    TContainerHooks hooks;
    hooks.Check = [](const QByteArray& container) {
        const tContainerCheck check = CheckContainer(TMemoryStream(container));
        return check.Ok ? QString() : check.Message;
    };
    hooks.Convert = [&converter](quint32 SerNum, const QByteArray& container) {
        TMemoryStream MsDfuFile(container);
        TMemoryStream MsHexFile;
        converter.DFUBin2IntelHex(SerNum, MsDfuFile, MsHexFile);
        return MsHexFile.Bytes();
    };
    return hooks;
}
