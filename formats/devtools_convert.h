#pragma once

#include "formats/DFUFile.h"
#include "platform/outcome.h"

#include <QString>
#include <functional>

// The file conversions of the "Dev Tools" page, on files of the PC. Each reads the input
// whole, converts in memory, and only when the conversion succeeded writes the output
// through a temporary file that is renamed over the target, so a failure leaves any
// existing output file exactly as it was.

// The outcome of a conversion: on success the output file (both conversions are silent
// then), on failure the reason for the user.
using TConvertOutcome = TResult<QString>;

// The input's path with its extension (from the last "." of the file name) replaced, or
// added when it has none: "fw.24d" -> "fw.24h".
QString ChangeFileExt(const QString& fileName, const QString& extension);

// "Write to HEX....": container file to image file. The Dev Tools page passes SerNum 0 and
// ChangeFileExt(file, ".24h") as the output.
TConvertOutcome ConvertContainerFileToHex(tDFUFile& converter, const QString& containerFile,
                                          const QString& hexFile, uint32_t SerNum = 0);
// The same for a container already read. `confirm`, when given, is asked once the image is
// written and before it replaces anything; its failure discards the image and is returned.
// The tool checks the container there, while the image is made.
TConvertOutcome ConvertContainerToHexFile(tDFUFile& converter, TMemoryStream& container,
                                          const QString& hexFile, uint32_t SerNum = 0,
                                          const std::function<TOutcome()>& confirm = {});

// "Write to DFU....": Intel HEX file to container file. The Dev Tools page passes
// ChangeFileExt(file, ".24d") as the output.
TConvertOutcome ConvertHexFileToContainer(tDFUFile& converter, const QString& hexFile,
                                          const QString& containerFile);
