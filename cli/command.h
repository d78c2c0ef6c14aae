#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

// The commands of zentrivo-tool. Each command declares its grammar (options and positional
// arguments), its help and its handler in one TCommand; the parser, --help and the README's
// command section are all made from these declarations. Adding a command is one file-scope
// object in the command's source file:
//
//   const TRegisteredCommand kSticks({
//       .Name = "sticks",
//       .Section = TSection::Sticks,
//       .Summary = "list the removable drives: root, label, file system, size",
//       .Options = {kJsonOption},
//       .Run = RunSticks,
//   });
namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Thrown for bad arguments; the tool prints the message and the command's usage, exit 2.
struct EUsageError : std::exception {
    explicit EUsageError(QString m) : message(std::move(m)) {}
    QString message;
};

// "--Name VALUE" when Value is given, a flag ("--Name") otherwise.
struct TOption {
    QString Name = {};  // without the dashes
    QString Value = {}; // placeholder in the help ("DIR"); empty for a flag
    QString Help = {};  // one line
    bool Required = false;
};

// Where a command is listed in the help, in this order.
enum class TSection { Catalogue, Firmware, Sticks, WebStore, Mail, Update, Records };

class TInvocation;

struct TCommand {
    // "write", or "update publish" for a subcommand: the words before the arguments.
    QString Name = {};
    TSection Section = TSection::Catalogue;
    // The positional arguments as the usage line shows them ("IN.24d OUT.24h", "[PATH]",
    // "FILE...") and how many the command takes (MaxPositional -1: no limit).
    QString Arguments = {};
    int MinPositional = 0;
    int MaxPositional = 0;
    QString Summary = {}; // one line for the command list
    QList<TOption> Options = {};
    // Further lines for "COMMAND --help": what is printed, the --json shape, notes.
    QStringList Details = {};
    int (*Run)(const TInvocation&) = nullptr;
};

// Adds a command to the tool's list when the program starts.
class TRegisteredCommand {
public:
    explicit TRegisteredCommand(TCommand command);
};

// Every registered command, by section, then by name.
const std::vector<TCommand>& Commands();

// The options, positional arguments and command the parser found; only what the command
// declared can be in it.
class TInvocation {
public:
    TInvocation(const TCommand& command, QMap<QString, QString> options, QStringList positional)
        : FCommand(&command), FOptions(std::move(options)), FPositional(std::move(positional)) {}

    const TCommand& Command() const { return *FCommand; }
    // The value of a declared option; nothing when it was not given.
    std::optional<QString> Option(const QString& name) const;
    // The value of a declared option the command requires (the parser made sure of it).
    QString Required(const QString& name) const;
    // Whether a declared flag was given.
    bool Flag(const QString& name) const;
    const QStringList& Positional() const { return FPositional; }

private:
    const TOption& Declared(const QString& name) const;

    const TCommand* FCommand;
    QMap<QString, QString> FOptions; // a flag maps to an empty value
    QStringList FPositional;
};

// What the command line asks for.
struct TRequest {
    enum class TKind { Run, Help, HelpAll, Version };
    TKind Kind = TKind::Run;
    std::optional<TInvocation> Invocation; // Run
    std::vector<const TCommand*> HelpFor;  // Help: the commands (empty: the overview)
};

// Parses the arguments (without the program name) against the registered commands.
// Throws ECommandLineError for an unknown command, an option the command does not have,
// a missing or extra argument.
struct ECommandLineError : EUsageError {
    ECommandLineError(QString m, std::vector<const TCommand*> commands)
        : EUsageError(std::move(m)), Commands(std::move(commands)) {}
    std::vector<const TCommand*> Commands; // whose usage to show; empty: the overview
};
TRequest ParseCommandLine(const QStringList& args);

// "write --family FAMILY [--pcb VERSION] ..." as the usage line shows it.
QString UsageLine(const TCommand& c);
// The overview that "--help" prints: usage, every command with its summary, exit status.
QString OverviewHelp();
// What "COMMAND --help" prints for one command.
QString CommandHelp(const TCommand& c);
// The overview followed by every command's help, as the README holds it.
QString FullHelp();

// The option every command with a machine-readable output takes.
TOption JsonOption();

} // namespace cli
