#pragma once

#include "catalogue/catalogue.h"
#include "cli/command.h"
#include "platform/system_services.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

// Shared pieces of the zentrivo-tool commands.
namespace cli {

QTextStream& out();
QTextStream& err();

// The system services of the tool: the browser step of an authorisation shows the address
// on stderr and the user opens it.
class TConsoleSystem final : public TPlatformSystemServices {
public:
    bool OpenUrl(const QString& url) override;
};

// Parses an unsigned number (decimal or 0x hex) or throws EUsageError naming `what`.
quint32 ParseUInt32(const QString& text, const QString& what);

// Prints `document` on stdout as the --json output of a command.
void PrintJson(const QJsonObject& document);

// The names of the families `keep` accepts, in the catalogue's order, joined by ", " and
// `last` before the final one ("K310, P310, W310 or HX310").
QString FamilyChoices(bool (*keep)(tSystem), const QString& last = QStringLiteral(" or "));
bool AnyFamily(tSystem);

// The ordinal of the PCB version named by --pcb (caption "V3c", "V4", ...), or the
// family's default when it is absent; a usage error for a name the family does not have.
int PcbVersionArg(tSystem family, const QString& familyName, const std::optional<QString>& pcb);

// Throws (exit code 1) when `out` names the file `in`: the output would replace the input.
void RefuseOutputOverInput(const QString& in, const QString& out);

// The largest input file the tool reads; no firmware file comes near it.
constexpr qint64 kMaxInputBytes = 256LL * 1024 * 1024;

// Throws (exit code 1) unless `path` is a regular file of at most kMaxInputBytes: a device
// such as /dev/zero or a pipe would be read without end.
void RefuseUnsafeInput(const QString& path);
// The whole input file after RefuseUnsafeInput; throws (exit code 1) when it cannot be read.
QByteArray ReadInputFile(const QString& path);

} // namespace cli
