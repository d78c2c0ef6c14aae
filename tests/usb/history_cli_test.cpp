// zentrivo-tool history and stick-report: the tool's writes are recorded, and both commands
// give what the cores give.
#include "cli/run_tool.h"
#include "formats/format_fixtures.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The temporary folder holding the stick, the PC documents and the tool's data folder. Temp is
// declared first because the members after it are built from its paths, in declaration order.
struct ToolWorld {
    QTemporaryDir Temp;
    QString Stick = Temp.filePath("stick");
    QString Docs = Temp.filePath("docs");
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    bool Skip = false;

    ToolWorld() {
#ifdef _WIN32
        // The user's data folder is the system's there; it cannot be pointed at a test folder.
        Skip = true;
#endif
        QDir().mkpath(Stick);
        // Points the tool's user data folder into the temporary folder, so every run of this world
        // shares one write history. The second test places its history file under data/Zentrivo.
        Env.insert("XDG_DATA_HOME", Temp.filePath("data"));
    }
    ToolResult Run(const QStringList& args) const {
        return RunTool(args, {}, Env);
    }
    // Runs a command that must succeed and parses its standard output. Output that is not a JSON
    // object yields an empty object, so the lookups that follow fail instead of crashing.
    QJsonObject Json(const QStringList& args) const {
        const ToolResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        return QJsonDocument::fromJson(r.Out.toUtf8()).object();
    }
};

// Lowercase hex SHA-256, the form the history's hash fields are compared against.
QString Sha(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

TEST(ToolHistory, RecordsTheToolsWritesAndReportsTheStick) {
    ToolWorld w;
    if (w.Skip)
        GTEST_SKIP() << "XDG_DATA_HOME does not move the user's data folder on Windows";
    const QString pc = w.Docs + "/Zentrivo/P310_mf/P310V3d_Standard_Main.pfwf";
    WriteAll(pc, "p310 standard main");
    const QString container = w.Docs + "/Zentrivo/V8800_mf/display.24d";
    WriteAll(container, fx::SmallContainer());

    ASSERT_EQ(w.Run({"write", "--family", "P310", "--pcb", "V3d", "--file", pc, "--stick", w.Stick,
                     "--any-folder"})
                  .ExitCode,
              0);
    ASSERT_EQ(w.Run({"write", "--family", "V8800", "--file", container, "--stick", w.Stick,
                     "--any-folder", "--serial", "77"})
                  .ExitCode,
              0);
    ASSERT_EQ(w.Run({"wipe", "--family", "HX310", "--stick", w.Stick, "--any-folder"}).ExitCode, 0);
    // The source file does not exist, so this write exits with 1. It is still recorded, as the
    // refused entry at the head of the history.
    EXPECT_EQ(w.Run({"write", "--family", "K310", "--file", w.Temp.filePath("none.kfwf"), "--stick",
                     w.Stick, "--any-folder"})
                  .ExitCode,
              1);

    QJsonObject h = w.Json({"history", "--json"});
    EXPECT_EQ(h["damaged_lines"].toInt(), 0);
    QJsonArray records = h["records"].toArray();
    // Four records: three successful runs and the refused one.
    ASSERT_EQ(records.size(), 4);
    // Newest first.
    EXPECT_EQ(records[0].toObject()["outcome"].toString(), "refused");
    EXPECT_EQ(records[1].toObject()["action"].toString(), "wipe");
    const QJsonObject image = records[2].toObject();
    EXPECT_EQ(image["serial_number"].toInt(), 77);
    EXPECT_EQ(image["target_sha256"].toString(), Sha(ReadAll(w.Stick + "/V88_bin/crane_fw.24h")));
    const QJsonObject p310 = records[3].toObject();
    EXPECT_EQ(p310["description"].toString(), "Main Motherboard Standard");
    EXPECT_EQ(p310["pcb_version"].toString(), "V3d");
    EXPECT_EQ(p310["source_sha256"].toString(), Sha("p310 standard main"));

    // The family filter is given in lowercase and still matches the single P310 write.
    records = w.Json({"history", "--family", "p310", "--json"})["records"].toArray();
    ASSERT_EQ(records.size(), 1);
    // A stick folder the tool never wrote to has no history.
    EXPECT_EQ(w.Json({"history", "--stick", w.Temp.filePath("other"), "--json"})["records"]
                  .toArray()
                  .size(),
              0);
    const ToolResult csv = w.Run({"history", "--csv"});
    // Five CRLF line ends, one for a header line and one for each of the four records.
    EXPECT_EQ(csv.Out.count("\r\n"), 5);

    const QJsonObject report =
        w.Json({"stick-report", "--stick", w.Stick, "--documents", w.Docs, "--json"});
    QStringList got;
    for (const QJsonValue& v : report["files"].toArray())
        got << v["target"].toString() + ": " + v["what"].toString().section(", written", 0, 0);
    EXPECT_EQ(got, (QStringList{"crane_fw.24h: Serial 77 from display.24d",
                                "P310V3d.bin: Main Motherboard Standard (V3d)",
                                "HX310V1.bin: Wipe file"}));
    // All three files on the stick came from this tool, so each one carries its history entry.
    for (const QJsonValue& v : report["files"].toArray())
        EXPECT_TRUE(v["written"].isObject()) << v["target"].toString().toStdString();
}

TEST(ToolHistory, DamagedLinesUsageAndMissingSticks) {
    ToolWorld w;
    if (w.Skip)
        GTEST_SKIP() << "XDG_DATA_HOME does not move the user's data folder on Windows";
    // A single line that is not valid JSON: it is counted as damaged and yields no record.
    WriteAll(w.Temp.filePath("data/Zentrivo/Write History.jsonl"), "garbage\n");
    const ToolResult r = w.Run({"history"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Out.isEmpty());
    EXPECT_TRUE(r.Err.contains("1 damaged line")) << r.Err.toStdString();
    // Usage errors exit with 2: two output formats at once, an unknown family, and stick-report
    // without a stick.
    EXPECT_EQ(w.Run({"history", "--json", "--csv"}).ExitCode, 2);
    EXPECT_EQ(w.Run({"history", "--family", "X9"}).ExitCode, 2);
    EXPECT_EQ(w.Run({"stick-report"}).ExitCode, 2);
    // A stick folder that does not exist is a failure (exit 1), not a usage error.
    const ToolResult gone = w.Run({"stick-report", "--stick", w.Temp.filePath("gone")});
    EXPECT_EQ(gone.ExitCode, 1);
    EXPECT_TRUE(gone.Err.contains("cannot be read"));
}

} // namespace
