// zentrivo-tool: the command-line face of the program's cores.
#include "cli/cli_commands.h"
#include "platform/version_info.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <optional>
#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

const cli::Command kCommands[] = {
    {"catalogue", "catalogue",
     "print every application entry: family, PCB, position, file, description, stick folder, "
     "target",
     cli::CmdCatalogue},
    {"list", "list --family FAMILY [--pcb VERSION] [--folder DIR]",
     "list a family's application files found on the PC, as the board page's grid shows them",
     cli::CmdList},
    {"sticks", "sticks", "list the removable drives: root, label, file system, size",
     cli::CmdSticks},
    {"write", "write --family FAMILY [--pcb VERSION] --file FILE --stick ROOT [--serial N]",
     "write an application file to a stick under its target name, as \"Write To USB Stick\" "
     "does (for V8800 FILE is the container)",
     cli::CmdWrite},
    {"wipe", "wipe --family FAMILY [--pcb VERSION] --stick ROOT",
     "write a wipe file of random bytes to a stick under the family's target name", cli::CmdWipe},
    {"stick-image", "stick-image IN.24d OUT [--serial N]",
     "save the exact Intel HEX image that goes onto the stick as crane_fw.24h", cli::CmdStickImage},
    {"history", "history [--family FAMILY] [--stick ROOT] [--json|--csv]",
     "the write history: every write and wipe onto a stick, newest first, from the program "
     "and the tool alike",
     cli::CmdHistory},
    {"stick-report", "stick-report --stick ROOT [--documents DIR] [--json]",
     "what each family's target files on a stick are, found by their content (the PC "
     "folders under DIR, the documents folder by default, and the write history)",
     cli::CmdStickReport},
    {"to-hex", "to-hex IN.24d OUT.24h [--sernum N]",
     "convert a firmware container into an Intel HEX image", cli::CmdToHex},
    {"to-dfu", "to-dfu IN.hex OUT.24d",
     "convert an Intel HEX file into a firmware container with DFU suffix", cli::CmdToDfu},
    {"check", "check FILE.24d", "check a firmware container's signature and checksum",
     cli::CmdCheck},
    {"info", "info FILE.24d", "show a firmware container's header, blocks and suffix",
     cli::CmdInfo},
    {"web",
     "web ls [PATH] | web get PATH OUT | web account | web sync [--download] [--documents DIR] "
     "[--api-host H] [--content-host H] [--ca-file F]",
     "the web file store: list a published folder, download one file, show the account, "
     "bring the web index up to date (and fetch the changed files)",
     cli::CmdWeb},
    {"mail", "mail --to N[,N...] [--note TEXT] [--smtp HOST:PORT] [--ca-file F] FILE...",
     "e-mail captured data files to the office, as \"Send Mail\" does", cli::CmdMail},
    {"update",
     "update check | update install --program-dir DIR | update publish --version V --key "
     "PRIVATE.pem --out DIR [--from DIR] FILE... [--ftp HOST:PORT] [--user U] [--password P] "
     "[--public-key FILE] [--ca-file F] [--current-version V] [--log FILE]",
     "the program's own update: look for a newer version, install it into a folder, or "
     "publish a signed one",
     cli::CmdUpdate},
};

#ifndef _WIN32
// The arguments as the system gives them. A name that is no valid text in the system's
// encoding does not survive the way back to bytes, so it could not be opened by its text:
// an existing file of that name is opened here and named by its descriptor instead. A name
// of that kind for a file yet to be made cannot be used (it would come out under another
// name) and is refused.
std::optional<QStringList> SystemArguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString text = QFile::decodeName(raw);
        if (QFile::encodeName(text) == raw || raw.startsWith("--")) {
            args << text;
            continue;
        }
        const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC); // open until the tool ends
        if (fd < 0) {
            cli::err() << "zentrivo-tool: \"" << text
                       << "\" is not a valid name in the system's encoding; choose another "
                          "name\n";
            cli::err().flush();
            return std::nullopt;
        }
        args << QStringLiteral("/proc/self/fd/%1").arg(fd);
    }
    return args;
}
#endif

bool IsHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h");
}

void PrintCommand(QTextStream& s, const cli::Command& c) {
    s << "  " << c.Usage << "\n      " << c.Summary << '\n';
}

void PrintUsage(QTextStream& s) {
    s << "usage: zentrivo-tool COMMAND [ARGS]\n"
         "       zentrivo-tool --version | --help | COMMAND --help\n"
         "commands:\n";
    for (const cli::Command& c : kCommands)
        PrintCommand(s, c);
    s << "exit status: 0 success, 1 failure (no output file is left then), 2 bad usage\n";
    s.flush();
}

void PrintVersion(QTextStream& s) {
    const VersionInfo v = VersionInfo::Program();
    s << "zentrivo-tool " << v.FileVersion << "\nbuilt " << v.CommentsText << '\n';
    s.flush();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
#ifdef _WIN32
    QStringList args = app.arguments().mid(1); // Windows gives them as UTF-16 text
#else
    const std::optional<QStringList> systemArgs = SystemArguments(argc, argv);
    if (!systemArgs)
        return cli::kExitFailure;
    QStringList args = *systemArgs;
#endif
    if (args.isEmpty() || IsHelp(args[0])) {
        PrintUsage(args.isEmpty() ? cli::err() : cli::out());
        return args.isEmpty() ? cli::kExitUsage : cli::kExitOk;
    }
    if (args[0] == QLatin1String("--version") || args[0] == QLatin1String("-V")) {
        PrintVersion(cli::out());
        return cli::kExitOk;
    }
    const QString name = args.takeFirst();
    for (const cli::Command& c : kCommands) {
        if (name != QLatin1String(c.Name))
            continue;
        if (std::any_of(args.cbegin(), args.cend(), IsHelp)) {
            cli::out() << "usage: zentrivo-tool " << c.Usage << '\n' << c.Summary << '\n';
            cli::out().flush();
            return cli::kExitOk;
        }
        cli::Args a(args);
        try {
            return c.Run(a);
        } catch (const cli::UsageError& e) {
            cli::err() << "zentrivo-tool: " << e.message << "\nusage: zentrivo-tool " << c.Usage
                       << '\n';
            cli::err().flush();
            return cli::kExitUsage;
        } catch (const std::exception& e) {
            cli::err() << "zentrivo-tool: " << QString::fromLocal8Bit(e.what()) << '\n';
            cli::err().flush();
            return cli::kExitFailure;
        }
    }
    cli::err() << "zentrivo-tool: unknown command \"" << name << "\"\n";
    PrintUsage(cli::err());
    return cli::kExitUsage;
}
