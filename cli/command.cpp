/*
 * Keeps the command registry and turns an argument list into a TRequest: help, full help, version,
 * or a TInvocation of one command. ParseCommandLine picks the command from the first one or two
 * words via Family, then ParseArguments checks the remaining words against that command's declared
 * options and positional counts. Later, TInvocation's accessors throw for any name the command
 * never declared. Commands() freezes a sorted copy on its first call, so every registration must
 * come before that, which file-scope TRegisteredCommand objects do. The help texts are built from
 * the same declarations.
 */
#include "cli/command.h"

#include <QTextStream>
#include <algorithm>
#include <stdexcept>

namespace cli {

namespace {

// A function-local static, so registrations from other files' static initializers find the vector
// constructed, whatever the initialization order.
std::vector<TCommand>& Registered() {
    static std::vector<TCommand> all;
    return all;
}

// The empty title at the end is reached only for a value outside the enum.
QString SectionTitle(TSection s) {
    switch (s) {
    case TSection::Catalogue:
        return QStringLiteral("Board catalogue and files on the PC");
    case TSection::Firmware:
        return QStringLiteral("Firmware files");
    case TSection::Sticks:
        return QStringLiteral("USB sticks");
    case TSection::WebStore:
        return QStringLiteral("Web file store");
    case TSection::Mail:
        return QStringLiteral("E-mail");
    case TSection::Update:
        return QStringLiteral("The program's own update");
    case TSection::Records:
        return QStringLiteral("Records");
    }
    return QString();
}

const char* const kExitStatus = "Exit status:\n"
                                "  0  done\n"
                                "  1  failed: the reason is on stderr; no output file is left "
                                "behind\n"
                                "  2  bad usage: unknown command or option, an option of another "
                                "command, a missing or extra argument\n";

bool IsHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h");
}

// A lone "-" is not an option and so stays positional.
bool LooksLikeOption(const QString& a) {
    return a.size() > 1 && a.startsWith(QLatin1Char('-'));
}

// The commands named `word` or in the family `word` ("web" for "web ls", "web get", ...).
std::vector<const TCommand*> Family(const QString& word) {
    std::vector<const TCommand*> found;
    for (const TCommand& c : Commands())
        if (c.Name == word || c.Name.startsWith(word + QLatin1Char(' ')))
            found.push_back(&c);
    return found;
}

const TOption* FindOption(const TCommand& c, const QString& name) {
    for (const TOption& o : c.Options)
        if (o.Name == name)
            return &o;
    return nullptr;
}

// "--out is not an option of update check (update publish takes it)".
QString NotAnOption(const TCommand& c, const QString& flag, const QString& name) {
    QString text = QStringLiteral("%1 is not an option of %2").arg(flag, c.Name);
    QStringList owners;
    for (const TCommand& other : Commands())
        if (&other != &c && FindOption(other, name) &&
            other.Name.section(QLatin1Char(' '), 0, 0) == c.Name.section(QLatin1Char(' '), 0, 0))
            owners << other.Name;
    if (!owners.isEmpty())
        text += QStringLiteral(" (%1 %2 it)")
                    .arg(owners.join(QStringLiteral(", ")),
                         owners.size() == 1 ? QStringLiteral("takes") : QStringLiteral("take"));
    return text;
}

TInvocation ParseArguments(const TCommand& c, const QStringList& args) {
    // The one command whose usage every error raised here shows.
    const std::vector<const TCommand*> self{&c};
    QMap<QString, QString> options;
    QStringList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // After "--", every word is positional, even one that starts with a dash.
        if (optionsEnded || !LooksLikeOption(a)) {
            positional << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const QString flag = eq < 0 ? a : a.left(eq);
        // Only long options exist. A single-dash word such as "-x" has no "--" prefix, so o stays
        // null and NotAnOption reports it.
        const TOption* o =
            flag.startsWith(QLatin1String("--")) ? FindOption(c, flag.mid(2)) : nullptr;
        if (!o)
            throw ECommandLineError(NotAnOption(c, flag, flag.mid(2)), self);
        // Each option may appear once, flags included.
        if (options.contains(o->Name))
            throw ECommandLineError(QStringLiteral("%1 is given twice").arg(flag), self);
        // A valued option takes "--name=value" or "--name value"; "--out=" gives an empty value.
        // The separate form takes the next word even when it starts with a dash, so "--out --json"
        // stores "--json".
        if (o->Value.isEmpty()) {
            if (eq >= 0)
                throw ECommandLineError(QStringLiteral("%1 takes no value").arg(flag), self);
            options.insert(o->Name, QString());
        } else if (eq >= 0) {
            options.insert(o->Name, a.mid(eq + 1));
        } else if (i + 1 < args.size()) {
            options.insert(o->Name, args[++i]);
        } else {
            throw ECommandLineError(QStringLiteral("%1 needs a value (%2)").arg(flag, o->Value),
                                    self);
        }
    }
    for (const TOption& o : c.Options)
        if (o.Required && !options.contains(o.Name))
            throw ECommandLineError(
                QStringLiteral("--%1 %2 is required: %3").arg(o.Name, o.Value, o.Help), self);
    // With Min 2 and Max 2, three words report the third as unexpected. One word gives the general
    // "web get takes PATH OUT".
    if (positional.size() < c.MinPositional ||
        (c.MaxPositional >= 0 && positional.size() > c.MaxPositional)) {
        const QString what = c.Arguments.isEmpty() ? QStringLiteral("no arguments") : c.Arguments;
        throw ECommandLineError(positional.size() > c.MinPositional && c.MaxPositional >= 0
                                    ? QStringLiteral("unexpected argument \"%1\"; %2 takes %3")
                                          .arg(positional.value(c.MaxPositional), c.Name, what)
                                    : QStringLiteral("%1 takes %2").arg(c.Name, what),
                                self);
    }
    return TInvocation(c, std::move(options), std::move(positional));
}

} // namespace

TRegisteredCommand::TRegisteredCommand(TCommand command) {
    Registered().push_back(std::move(command));
}

const std::vector<TCommand>& Commands() {
    // Built on the first call from a copy of the registry, so a command registered later never
    // appears. stable_sort keeps registration order only among ties of both section and name.
    static const std::vector<TCommand> sorted = [] {
        std::vector<TCommand> all = Registered();
        std::stable_sort(all.begin(), all.end(), [](const TCommand& a, const TCommand& b) {
            return std::pair(int(a.Section), a.Name) < std::pair(int(b.Section), b.Name);
        });
        return all;
    }();
    return sorted;
}

// Throws std::logic_error, not a usage error, so main reports it with exit status 1.
const TOption& TInvocation::Declared(const QString& name) const {
    if (const TOption* o = FindOption(*FCommand, name))
        return *o;
    // A handler asking for an option its command does not declare is a fault of the tool.
    throw std::logic_error(QStringLiteral("%1 asks for the undeclared option --%2")
                               .arg(FCommand->Name, name)
                               .toStdString());
}

std::optional<QString> TInvocation::Option(const QString& name) const {
    // Called only for its check; the returned declaration is not used.
    Declared(name);
    const auto it = FOptions.constFind(name);
    return it == FOptions.cend() ? std::nullopt : std::optional<QString>(*it);
}

QString TInvocation::Required(const QString& name) const {
    // Also refuses an option that is declared but not marked Required. For a required one, the
    // parser has already ensured a value.
    if (!Declared(name).Required)
        throw std::logic_error(
            QStringLiteral("--%1 of %2 is not required").arg(name, FCommand->Name).toStdString());
    return FOptions.value(name);
}

bool TInvocation::Flag(const QString& name) const {
    Declared(name);
    return FOptions.contains(name);
}

TRequest ParseCommandLine(const QStringList& args) {
    TRequest request;
    if (args.isEmpty())
        throw ECommandLineError(QStringLiteral("no command given"), {});
    const QString& first = args[0];
    // Only the first word is checked for --help, -h, --help-all and --version here. --version
    // followed by anything else is refused.
    if (IsHelp(first)) {
        request.Kind = TRequest::TKind::Help;
        return request;
    }
    if (first == QLatin1String("--help-all")) {
        request.Kind = TRequest::TKind::HelpAll;
        return request;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-V")) {
        if (args.size() > 1)
            throw ECommandLineError(QStringLiteral("%1 takes no arguments").arg(first), {});
        request.Kind = TRequest::TKind::Version;
        return request;
    }
    std::vector<const TCommand*> family = Family(first);
    // An option as the first word, other than those handled above, is an unknown command.
    if (family.empty() || LooksLikeOption(first))
        throw ECommandLineError(QStringLiteral("unknown command \"%1\"").arg(first), {});
    qsizetype used = 1;
    // A single exact match is taken directly. For "web", Family returns several commands, so the
    // second word must complete the name: "web" and "ls" give "web ls".
    const TCommand* command = family.size() == 1 && family[0]->Name == first ? family[0] : nullptr;
    // When the second word is missing or is an option, command stays null. Help may still be asked
    // for below; otherwise the result is "needs a subcommand".
    if (!command && args.size() > 1 && !LooksLikeOption(args[1])) {
        const QString name = first + QLatin1Char(' ') + args[1];
        for (const TCommand* c : family)
            if (c->Name == name)
                command = c;
        if (!command) {
            QStringList subs;
            for (const TCommand* c : family)
                subs << c->Name.section(QLatin1Char(' '), 1);
            throw ECommandLineError(QStringLiteral("unknown %1 subcommand \"%2\" (%3)")
                                        .arg(first, args[1], subs.join(QStringLiteral(", "))),
                                    family);
        }
        used = 2;
    }
    const QStringList rest = args.mid(used);
    // Help wins over arguments that would otherwise be a usage error or real work.
    const qsizetype end = rest.indexOf(QStringLiteral("--"));
    if (std::any_of(rest.cbegin(), end < 0 ? rest.cend() : rest.cbegin() + end, IsHelp)) {
        request.Kind = TRequest::TKind::Help;
        // Without a chosen subcommand, help covers the whole family.
        request.HelpFor = command ? std::vector<const TCommand*>{command} : family;
        return request;
    }
    if (!command) {
        QStringList subs;
        for (const TCommand* c : family)
            subs << c->Name.section(QLatin1Char(' '), 1);
        throw ECommandLineError(
            QStringLiteral("%1 needs a subcommand: %2").arg(first, subs.join(QStringLiteral(", "))),
            family);
    }
    request.Invocation.emplace(ParseArguments(*command, rest));
    return request;
}

QString UsageLine(const TCommand& c) {
    QString line = c.Name;
    for (const TOption& o : c.Options) {
        QString text = QStringLiteral("--") + o.Name;
        if (!o.Value.isEmpty())
            text += QLatin1Char(' ') + o.Value;
        line += QLatin1Char(' ') + (o.Required ? text : QLatin1Char('[') + text + QLatin1Char(']'));
    }
    if (!c.Arguments.isEmpty())
        line += QLatin1Char(' ') + c.Arguments;
    return line;
}

QString OverviewHelp() {
    QString text;
    QTextStream s(&text);
    s << "usage: zentrivo-tool COMMAND [ARGS]\n"
         "       zentrivo-tool --version | --help | --help-all | COMMAND --help\n";
    // Commands() is sorted by section, so a title is printed each time the section changes, once
    // per section.
    std::optional<TSection> section;
    for (const TCommand& c : Commands()) {
        if (section != c.Section) {
            section = c.Section;
            s << '\n' << SectionTitle(c.Section) << ":\n";
        }
        s << "  " << UsageLine(c) << "\n      " << c.Summary << '\n';
    }
    s << '\n' << kExitStatus;
    s.flush();
    return text;
}

QString CommandHelp(const TCommand& c) {
    QString text;
    QTextStream s(&text);
    s << "usage: zentrivo-tool " << UsageLine(c) << '\n' << c.Summary << '\n';
    if (!c.Options.isEmpty()) {
        // The column width is the longest option head, and help text starts two spaces past it.
        // Heads "--download" (10) and "--documents DIR" (15) start every help text 17 characters
        // into the column.
        qsizetype width = 0;
        auto head = [](const TOption& o) {
            return QStringLiteral("--") + o.Name +
                   (o.Value.isEmpty() ? QString() : QLatin1Char(' ') + o.Value);
        };
        for (const TOption& o : c.Options)
            width = std::max(width, head(o).size());
        s << "options:\n";
        for (const TOption& o : c.Options)
            s << "  " << head(o).leftJustified(width + 2) << o.Help << '\n';
    }
    for (const QString& line : c.Details)
        s << line << '\n';
    s.flush();
    return text;
}

// Each command's help is separated from the one before by a blank line.
QString FullHelp() {
    QString text = OverviewHelp();
    for (const TCommand& c : Commands())
        text += QLatin1Char('\n') + CommandHelp(c);
    return text;
}

TOption JsonOption() {
    // A flag: its Value is empty, so it takes no value.
    return {QStringLiteral("json"), QString(),
            QStringLiteral("print one JSON document instead of text (shape below)")};
}

} // namespace cli
