// The tool's parser against the very declarations the tool is built with.
#include "cli/command.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using cli::Commands;
using cli::ECommandLineError;
using cli::ParseCommandLine;
using cli::TCommand;
using cli::TRequest;

// The command's words, each required option with a value, and as many arguments as it needs.
QStringList MinimalCall(const TCommand& c) {
    // A two-word name such as "update publish" becomes two separate arguments.
    QStringList args = c.Name.split(QLatin1Char(' '));
    // Required options get the placeholder value "x"; optional ones are left out.
    for (const cli::TOption& o : c.Options)
        if (o.Required)
            args << QStringLiteral("--") + o.Name << QStringLiteral("x");
    // Exactly MinPositional arguments, named arg0, arg1 and so on.
    for (int i = 0; i < c.MinPositional; ++i)
        args << QStringLiteral("arg%1").arg(i);
    return args;
}

// The message of the usage error `args` makes; empty when they parse.
QString Refusal(const QStringList& args) {
    // Only ECommandLineError counts as a refusal. Any other exception passes through and fails the
    // test.
    try {
        ParseCommandLine(args);
        return QString();
    } catch (const ECommandLineError& e) {
        return e.message;
    }
}

TEST(CommandLine, EveryCommandParsesItsMinimalCall) {
    // The floor stops an empty command table from letting the loop pass with nothing checked.
    ASSERT_GE(Commands().size(), 20u);
    for (const TCommand& c : Commands()) {
        SCOPED_TRACE(c.Name.toStdString());
        const TRequest r = ParseCommandLine(MinimalCall(c));
        ASSERT_EQ(r.Kind, TRequest::TKind::Run);
        // Compares addresses: the invocation must refer to the table's own TCommand.
        EXPECT_EQ(&r.Invocation->Command(), &c);
        EXPECT_EQ(r.Invocation->Positional().size(), c.MinPositional);
        // Every command must have a Run handler and a summary.
        ASSERT_NE(c.Run, nullptr);
        EXPECT_FALSE(c.Summary.isEmpty());
    }
}

// No command takes an option another command declares unless it declares it too; the
// refusal names the option.
TEST(CommandLine, OptionsOfOtherCommandsAreRefusedByName) {
    // Collects every option name that any command declares, plus one that no command declares.
    QSet<QString> all;
    for (const TCommand& c : Commands())
        for (const cli::TOption& o : c.Options)
            all.insert(o.Name);
    all << QStringLiteral("no-such-option");
    int refused = 0;
    for (const TCommand& c : Commands()) {
        QSet<QString> own;
        for (const cli::TOption& o : c.Options)
            own.insert(o.Name);
        for (const QString& name : all) {
            if (own.contains(name))
                continue;
            for (const QStringList& form :
                 {QStringList{"--" + name, "v"}, QStringList{"--" + name + "=v"}}) {
                const QString why = Refusal(MinimalCall(c) + form);
                EXPECT_TRUE(why.contains("--" + name + " is not an option of " + c.Name))
                    << c.Name.toStdString() << " " << form.join(' ').toStdString() << ": "
                    << why.toStdString();
                ++refused;
            }
        }
    }
    // Guards against the loops silently checking almost nothing.
    EXPECT_GT(refused, 300);
}

TEST(CommandLine, MalformedOptionsAndArgumentCounts) {
    const struct {
        QStringList Args;
        const char* Says;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"--frobnicate"}, "unknown command \"--frobnicate\""},
        {{"web"}, "web needs a subcommand: account, get, ls, sync"},
        {{"web", "put"}, "unknown web subcommand \"put\""},
        {{"update", "--out", "d"}, "update needs a subcommand"},
        {{"catalogue", "x"}, "unexpected argument \"x\""},
        {{"catalogue", "--json=yes"}, "--json takes no value"},
        {{"catalogue", "--json", "--json"}, "--json is given twice"},
        {{"list", "--family"}, "--family needs a value (FAMILY)"},
        {{"list", "--family", "K310", "--family", "P310"}, "--family is given twice"},
        {{"list"}, "--family FAMILY is required: K310, P310, W310 or HX310"},
        {{"write", "--family", "K310", "--stick", "s"}, "--file FILE is required"},
        {{"to-hex", "in"}, "to-hex takes IN.24d OUT.24h"},
        {{"to-hex", "in", "out", "more"}, "unexpected argument \"more\""},
        {{"update", "publish", "--version", "1", "--key", "k", "--out", "d"},
         "update publish takes FILE..."},
        {{"check", "-x"}, "-x is not an option of check"},
        {{"update", "check", "--out", "d"},
         "--out is not an option of update check (update "
         "publish takes it)"},
        {{"web", "ls", "--download"}, "--download is not an option of web ls (web sync takes it)"},
    };
    // A case passes when its text appears anywhere in the message. For an option that another
    // command takes, the message names that command.
    for (const auto& [args, says] : cases) {
        const QString why = Refusal(args);
        EXPECT_TRUE(why.contains(QString::fromUtf8(says)))
            << args.join(' ').toStdString() << ": " << why.toStdString();
    }
}

TEST(CommandLine, ValuesHelpAndTheEndOfOptions) {
    // "--odd folder" is taken as the value of --folder even though it begins with "--".
    // "--family=K310" checks the "=" form.
    TRequest r = ParseCommandLine({"list", "--family=K310", "--folder", "--odd folder"});
    ASSERT_EQ(r.Kind, TRequest::TKind::Run);
    EXPECT_EQ(r.Invocation->Required("family"), QStringLiteral("K310"));
    EXPECT_EQ(r.Invocation->Option("folder"), QStringLiteral("--odd folder"));
    // An option that is declared but not given reads as nullopt.
    EXPECT_EQ(r.Invocation->Option("pcb"), std::nullopt);
    EXPECT_FALSE(r.Invocation->Flag("json"));
    // A handler asking for an option its command does not declare is the tool's fault.
    EXPECT_THROW(r.Invocation->Option("stick"), std::logic_error);

    // After "--" every word is positional, so "--help" becomes an argument rather than a request
    // for help.
    r = ParseCommandLine({"check", "--", "--help"});
    ASSERT_EQ(r.Kind, TRequest::TKind::Run);
    EXPECT_EQ(r.Invocation->Positional(), QStringList{"--help"});

    // -h still wins after an unknown option. For the group "web", help covers all four of its
    // subcommands.
    r = ParseCommandLine({"web", "--bogus", "-h"});
    ASSERT_EQ(r.Kind, TRequest::TKind::Help);
    ASSERT_EQ(r.HelpFor.size(), 4u);
    for (const TCommand* c : r.HelpFor)
        EXPECT_TRUE(c->Name.startsWith("web "));
    // For a full command name, help covers only that command.
    r = ParseCommandLine({"update", "publish", "--help"});
    ASSERT_EQ(r.HelpFor.size(), 1u);
    EXPECT_EQ(r.HelpFor[0]->Name, QStringLiteral("update publish"));
}

TEST(CommandLine, HelpShowsEveryOptionAndTheExitStatus) {
    const QString overview = cli::OverviewHelp();
    for (const char* status : {"  0  done", "  1  failed", "  2  bad usage"})
        EXPECT_TRUE(overview.contains(QString::fromLatin1(status))) << status;
    for (const TCommand& c : Commands()) {
        SCOPED_TRACE(c.Name.toStdString());
        // The overview lists each command as its usage line indented by two spaces, then its
        // summary indented by six.
        EXPECT_TRUE(overview.contains("\n  " + cli::UsageLine(c) + "\n      " + c.Summary + "\n"));
        const QString help = cli::CommandHelp(c);
        EXPECT_TRUE(help.startsWith("usage: zentrivo-tool " + c.Name));
        for (const cli::TOption& o : c.Options) {
            EXPECT_TRUE(help.contains("\n  --" + o.Name)) << o.Name.toStdString();
            // Required options appear bare in the usage line and optional ones after "[". Each is
            // followed by its value placeholder when it takes a value.
            EXPECT_TRUE(cli::UsageLine(c).contains((o.Required ? "--" : "[--") + o.Name +
                                                   (o.Value.isEmpty() ? "" : " " + o.Value)));
        }
        // What takes --json says what it prints.
        const bool json = std::any_of(c.Options.cbegin(), c.Options.cend(),
                                      [](const cli::TOption& o) { return o.Name == "json"; });
        EXPECT_EQ(json, c.Details.join('\n').contains("--json: {")) << help.toStdString();
    }
}

} // namespace
