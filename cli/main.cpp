// zentrivo-tool: the command-line face of the program's cores.
#include "cli/cli_common.h"
#include "cli/command.h"
#include "platform/version_info.h"

#include <QCoreApplication>
#include <QFile>
#include <optional>
#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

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

void PrintVersion(QTextStream& s) {
    const TVersionInfo v = TVersionInfo::Program();
    s << "zentrivo-tool " << v.FileVersion << "\nbuilt " << v.CommentsText << '\n';
    s.flush();
}

void PrintUsageOf(QTextStream& s, const std::vector<const cli::TCommand*>& commands) {
    if (commands.empty()) {
        s << cli::OverviewHelp();
        return;
    }
    for (const cli::TCommand* c : commands)
        s << "usage: zentrivo-tool " << cli::UsageLine(*c) << '\n';
    s << "(zentrivo-tool " << commands.front()->Name.section(QLatin1Char(' '), 0, 0)
      << " --help tells more)\n";
}

int Run(const QStringList& args) {
    try {
        const cli::TRequest request = cli::ParseCommandLine(args);
        switch (request.Kind) {
        case cli::TRequest::TKind::Version:
            PrintVersion(cli::out());
            return cli::kExitOk;
        case cli::TRequest::TKind::HelpAll:
            cli::out() << cli::FullHelp();
            return cli::kExitOk;
        case cli::TRequest::TKind::Help:
            for (size_t i = 0; i < request.HelpFor.size(); ++i)
                cli::out() << (i ? "\n" : "") << cli::CommandHelp(*request.HelpFor[i]);
            if (request.HelpFor.empty())
                cli::out() << cli::OverviewHelp();
            return cli::kExitOk;
        case cli::TRequest::TKind::Run:
            break;
        }
        const cli::TInvocation& call = *request.Invocation;
        try {
            return call.Command().Run(call);
        } catch (const cli::EUsageError& e) {
            throw cli::ECommandLineError(e.message, {&call.Command()});
        }
    } catch (const cli::ECommandLineError& e) {
        cli::err() << "zentrivo-tool: " << e.message << '\n';
        PrintUsageOf(cli::err(), e.Commands);
        return cli::kExitUsage;
    } catch (const std::exception& e) {
        cli::err() << "zentrivo-tool: " << QString::fromLocal8Bit(e.what()) << '\n';
        return cli::kExitFailure;
    }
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
    const int rc = Run(args);
    cli::out().flush();
    cli::err().flush();
    return rc;
}
