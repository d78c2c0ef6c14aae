#pragma once

#include "cli/cli_common.h"

class TDropbox;
struct Deployment;

// Every command of zentrivo-tool; each subsystem adds its own here and in main.cpp.
namespace cli {
int CmdCatalogue(Args& args);
int CmdList(Args& args);
int CmdSticks(Args& args);
int CmdWrite(Args& args);
int CmdWipe(Args& args);
int CmdStickImage(Args& args);
int CmdHistory(Args& args);
int CmdStickReport(Args& args);
int CmdToHex(Args& args);
int CmdToDfu(Args& args);
int CmdCheck(Args& args);
int CmdInfo(Args& args);
int CmdWeb(Args& args);
// web sync: the connect flow of the web update and, with `download`, the download run,
// with `documents` standing for the user's documents folder.
int CmdWebSync(TDropbox& box, const Deployment& d, const QString& documents, bool download);
int CmdMail(Args& args);
int CmdUpdate(Args& args);
} // namespace cli
