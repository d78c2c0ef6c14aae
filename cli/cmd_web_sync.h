#pragma once

#include <QString>

class TDropbox;
struct Deployment;

namespace cli {
// web sync: the connect flow of the web update and, with `download`, the download run,
// with `documents` standing for the user's documents folder.
int CmdWebSync(TDropbox& box, const Deployment& d, const QString& documents, bool download);
} // namespace cli
