/*
 * Runs the tool's list command against temporary folders and checks the tab-separated rows it
 * prints: the row number, a file name or description, and the file's date and time. MakeFile gives
 * every file the same fixed modification time, and LC_ALL is set through ScopedEnv so the listed
 * date has a known form on Linux; Listed gives the expected date text. One case points HOME at a
 * temporary folder to test the default folder. Another checks that wrong arguments end with exit
 * 2, no output and the list usage on stderr.
 */
#include "cli/run_tool.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for the tool runs of one test.
struct ScopedEnv {
    // Old is read before qputenv replaces the value. Had tells an unset variable from one that is
    // set to empty, so the destructor can restore either state.
    ScopedEnv(const char* name, const QByteArray& value) : Name(name), Old(qgetenv(name)) {
        Had = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    // Restores the variable at scope exit, so later tests and tool runs see the environment as it
    // was.
    ~ScopedEnv() {
        if (Had)
            qputenv(Name, Old);
        else
            qunsetenv(Name);
    }
    // The pointer is kept as given, so the caller's string must outlive the object; the literals
    // used here do.
    const char* Name;
    QByteArray Old;
    bool Had = false;
};

void MakeFile(const QString& path) {
    // Creates missing parent folders, so callers can name nested paths.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("fw");
    f.flush();
    // The time is set after writing, since the write itself changes it. The rows below expect
    // 10:20:30 AM for this 10:20:31 time.
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 3, 15), QTime(10, 20, 31)),
                              QFileDevice::FileModificationTime));
}

// The listed date of MakeFile's files: en_US's short date on Linux (LC_ALL below); Windows
// takes the user's short date from the system, not from the environment.
QString Listed() {
#ifdef _WIN32
    // On Windows the expected text follows the system's short date format.
    return QLocale::system().toString(QDate(2024, 3, 15), QLocale::ShortFormat);
#else
    return QStringLiteral("3/15/24");
#endif
}

QStringList Lines(const QString& out) {
    // SkipEmptyParts drops the empty piece left after the final newline.
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(ToolList, PrintsTheBodyRowsOfThePcGrid) {
    ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    QTemporaryDir dir;
    MakeFile(dir.filePath(QStringLiteral("K310V3e_LoadOnly.kfwf")));
    const ToolResult r =
        RunTool({"list", "--family", "K310", "--pcb", "V3e", "--folder", dir.path()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList lines = Lines(r.Out);
    // Ten rows are expected for K310 V3e. Only row 8 finds its file and shows its description with
    // date and time; the others show the file name and File Not Found.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QStringLiteral("1\tK310V3e_Main_ADS16209.kfwf\tFile Not Found\t"));
    EXPECT_EQ(lines[7], "8\tLoad Only (TX Lattice)\t" + Listed() + "\t10:20:30 AM");
    EXPECT_EQ(lines[9], QStringLiteral("10\tK310V3e_Main_DualLen_ADS16209.kfwf\tFile Not Found\t"));

    // The default versions: V4 for K310 (the V3e file is no V4 entry), V3e for P310.
    EXPECT_EQ(Lines(RunTool({"list", "--family", "k310", "--folder", dir.path()}).Out),
              QStringList{"\tNo Files Found!!\t\t"});
    // With this file added, P310's default version gives four rows, and row 3 finds it.
    MakeFile(dir.filePath(QStringLiteral("P310V3e_Compatability_Low.pfwf")));
    const QStringList p310 =
        Lines(RunTool({"list", "--family", "P310", "--folder", dir.path()}).Out);
    ASSERT_EQ(p310.size(), 4);
    EXPECT_EQ(p310[2], "3\tOlder Lowside Compatibility\t" + Listed() + "\t10:20:30 AM");
}

TEST(ToolList, DefaultFolderIsUnderTheDocumentsFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes the documents folder from the shell, not from HOME: the case "
                    "would write into the user's own documents";
#endif
    QTemporaryDir home;
    // HOME and XDG_CONFIG_HOME point into a temporary folder, so the documents folder the tool
    // resolves lies there and the user's own home is not read.
    ScopedEnv h("HOME", home.path().toLocal8Bit());
    ScopedEnv c("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    ScopedEnv locale("LC_ALL", "en_US.UTF-8");
    MakeFile(
        home.filePath(QStringLiteral("Documents/Zentrivo/W310_mf/W310V3a_Standard_Main.wfwf")));
    // The same name directly in the documents folder is not listed.
    MakeFile(home.filePath(QStringLiteral("Documents/HX310_mf/HX310V1_LMI.hfwf")));
    const ToolResult w = RunTool({"list", "--family", "W310"});
    ASSERT_EQ(w.ExitCode, 0) << w.Err.toStdString();
    // The date is written out as 3/15/24 here; this case runs only outside Windows, where Listed
    // gives the same text.
    EXPECT_EQ(Lines(w.Out), QStringList{"1\tMain Relayboard Standard\t3/15/24\t10:20:30 AM"});
    const ToolResult hx = RunTool({"list", "--family", "HX310"});
    ASSERT_EQ(hx.ExitCode, 0) << hx.Err.toStdString();
    // This empty row ends with four tabs, one more than the K310 one above.
    EXPECT_EQ(Lines(hx.Out), QStringList{"\tNo Files Found!!\t\t\t"});
}

TEST(ToolList, BadArgumentsExitTwo) {
    // The cases are no family, an unknown family, a family list refuses, versions that do not fit
    // the family, a stray positional argument, and an unknown option.
    const QStringList cases[] = {
        {"list"},
        {"list", "--family", "X999"},
        {"list", "--family", "V8800"},
        {"list", "--family", "P310", "--pcb", "V3c"},
        {"list", "--family", "K310", "--pcb", "V5"},
        {"list", "--family", "W310", "--pcb", "V3d"},
        {"list", "--family", "K310", "extra"},
        {"list", "--family", "K310", "--colour", "red"},
    };
    for (const QStringList& args : cases) {
        const ToolResult r = RunTool(args);
        // Each must fail before printing anything: exit 2, empty stdout, and the list usage on
        // stderr.
        EXPECT_EQ(r.ExitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(QStringLiteral("usage: zentrivo-tool list")))
            << args.join(' ').toStdString();
    }
}
