// The --json outputs, read by Python's json module and checked field by field against the
// text the same command prints.
#include "cli/run_tool.h"
#include "formats/format_fixtures.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs `script` with python3, `input` on stdin and `args` as sys.argv[1:]; what it printed.
ToolResult RunPython(const char* script, const QString& input, const QStringList& args = {}) {
#ifdef _WIN32
    // Under Wine python3 is a Linux program, run through the host bridge, which hands it no
    // input: the input goes in a file that the script reads as its standard input.
    QTemporaryDir dir;
    const QString inputFile = dir.filePath(QStringLiteral("input.txt"));
    WriteAll(inputFile, input.toUtf8());
    // The input file's host path is passed as the script's first argument, and this prefix pops it
    // from sys.argv, so the script sees its own arguments from sys.argv[1] on, as on Linux.
    const QString reader =
        QStringLiteral("import sys\nsys.stdin = open(sys.argv.pop(1), encoding='utf-8')\n");
    // The arguments are texts the tool printed (Windows paths among them): passed as they are.
    QByteArray printed;
    const int code = RunHostProgram(
        HostProgram(QStringLiteral("python3")),
        QStringList{"-c", reader + QString::fromUtf8(script), HostPath(inputFile)} + args, &printed,
        60000);
    // Standard error is not collected on this path: Err stays empty, and only stdout reaches
    // EXPECT_PYTHON_OK.
    return {code, QString::fromUtf8(printed), {}};
#else
    QProcess p;
    // With -c, Python sets sys.argv[0] to "-c", so the extra args start at sys.argv[1].
    p.start(QStringLiteral("python3"), QStringList{"-c", QString::fromUtf8(script)} + args);
    p.write(input.toUtf8());
    // Closing the write channel gives the script end-of-file; without it json.load(sys.stdin)
    // would wait until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // A crashed interpreter reports -1 instead of an exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
#endif
}

// Python reads what the tool printed; where there is none (Windows outside Wine), the checks
// are skipped.
#ifdef _WIN32
#define SKIP_WITHOUT_PYTHON()                                                                      \
    if (!RunningUnderWine())                                                                       \
    GTEST_SKIP() << "python3 is not installed"
#else
// On Linux the tests are skipped only when python3 cannot be found on PATH.
#define SKIP_WITHOUT_PYTHON()                                                                      \
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())                       \
    GTEST_SKIP() << "python3 is not installed"
#endif

// The scripts print "ok" only after every assert has passed. A failed assert writes its traceback
// to stderr, which is joined in here so the failure message shows it, where stderr is collected.
#define EXPECT_PYTHON_OK(r) EXPECT_EQ(((r).Out + (r).Err).toStdString(), "ok\n")

TEST(ToolJson, CatalogueHoldsWhatTheTextHolds) {
    SKIP_WITHOUT_PYTHON();
    // The text output goes to the script as sys.argv[1]. Each line is split on tabs and compared
    // with the same entry's JSON fields, with a missing value printed as "-".
    const ToolResult text = RunTool({"catalogue"});
    const ToolResult json = RunTool({"catalogue", "--json"});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    // The catalogue is expected to hold exactly 54 entries, and V8800 a single entry with no pcb,
    // position, file or description.
    const ToolResult check = RunPython(R"py(
import json, sys
d = json.load(sys.stdin)
assert set(d) == {"entries"}, d.keys()
lines = sys.argv[1].splitlines()
assert len(d["entries"]) == len(lines) == 54, len(d["entries"])
dash = lambda v: "-" if v is None else str(v)
for e, line in zip(d["entries"], lines):
    assert set(e) == {"family", "pcb", "position", "file", "description", "stickFolder",
                      "target"}, e
    assert e["position"] is None or type(e["position"]) is int, e
    fields = [e["family"], dash(e["pcb"]), dash(e["position"]), dash(e["file"]),
              dash(e["description"]), e["stickFolder"], e["target"]]
    assert fields == line.split("\t"), (fields, line)
v8800 = [e for e in d["entries"] if e["family"] == "V8800"]
assert v8800 == [{"family": "V8800", "pcb": None, "position": None, "file": None,
                  "description": None, "stickFolder": "V88_bin", "target": "crane_fw.24h"}]
print("ok")
)py",
                                       json.Out, {text.Out});
    EXPECT_PYTHON_OK(check);
}

TEST(ToolJson, ListHoldsTheGridRowsAndTheFilesTheyChoose) {
    SKIP_WITHOUT_PYTHON();
    QTemporaryDir dir;
    // Only this load-only file exists, so in the text only row 8 finds its file and every other
    // row reports File Not Found.
    WriteAll(dir.filePath("K310V3e_LoadOnly.kfwf"), "fw");
    const QStringList args{"list", "--family", "K310", "--pcb", "V3e", "--folder", dir.path()};
    const ToolResult text = RunTool(args);
    const ToolResult json = RunTool(args + QStringList{"--json"});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    // sys.argv[2] is the folder in native form and sys.argv[3] the native separator, so each row's
    // file is expected as folder + separator + name, whether the file was found or not.
    const ToolResult check = RunPython(R"py(
import json, sys
d = json.load(sys.stdin)
lines = sys.argv[1].splitlines()
assert set(d) == {"family", "pcb", "folder", "columns", "rows"}, d.keys()
assert (d["family"], d["pcb"], d["folder"]) == ("K310", "V3e", sys.argv[2]), d
assert len(d["rows"]) == len(lines) == 10
for i, (row, line) in enumerate(zip(d["rows"], lines)):
    assert row["cells"] == line.split("\t"), (row, line)
    assert len(row["cells"]) == len(d["columns"])
    assert row["entry"] == i, row
    # A click chooses the entry's file, found or not.
    if row["cells"][0] == "8":
        assert row["file"] == sys.argv[2] + sys.argv[3] + "K310V3e_LoadOnly.kfwf", row
    else:
        assert row["cells"][2] == "File Not Found", row
        assert row["file"] == sys.argv[2] + sys.argv[3] + row["cells"][1], row
print("ok")
)py",
                                       json.Out,
                                       {text.Out, QDir::toNativeSeparators(dir.path()),
                                        QString(QDir::separator())}); // native, as the tool prints
    EXPECT_PYTHON_OK(check);

    // No files: the one row chooses nothing and stands for no entry.
    QTemporaryDir empty;
    // An empty folder and no --pcb: pcb comes back null, and the single row holds the No Files
    // Found!! text with neither an entry index nor a file.
    const ToolResult none =
        RunTool({"list", "--family", "W310", "--folder", empty.path(), "--json"});
    ASSERT_EQ(none.ExitCode, 0) << none.Err.toStdString();
    EXPECT_PYTHON_OK(RunPython(R"py(
import json, sys
d = json.load(sys.stdin)
assert d["pcb"] is None and len(d["rows"]) == 1, d
assert d["rows"][0]["entry"] is None and d["rows"][0]["file"] is None, d
assert "No Files Found!!" in d["rows"][0]["cells"], d
print("ok")
)py",
                               none.Out));
}

TEST(ToolJson, SticksListsWhatTheTextLists) {
    SKIP_WITHOUT_PYTHON();
    const ToolResult text = RunTool({"sticks"});
    const ToolResult json = RunTool({"sticks", "--json"});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    // A missing stick size is printed as -1 in the text; the script maps null to -1 before it
    // compares the fields.
    EXPECT_PYTHON_OK(RunPython(R"py(
import json, sys
d = json.load(sys.stdin)
assert set(d) == {"sticks"} and type(d["sticks"]) is list, d
lines = sys.argv[1].splitlines()
assert len(d["sticks"]) == len(lines), (d, lines)
for s, line in zip(d["sticks"], lines):
    assert set(s) == {"root", "label", "fileSystem", "size"}, s
    assert s["size"] is None or type(s["size"]) is int, s
    size = -1 if s["size"] is None else s["size"]
    assert [s["root"], s["label"], s["fileSystem"], str(size)] == line.split("\t"), (s, line)
print("ok")
)py",
                               json.Out, {text.Out}));
}

TEST(ToolJson, CheckNamesTheResult) {
    SKIP_WITHOUT_PYTHON();
    // One bit of one byte of a valid container is flipped; this case expects the checksum error
    // and exit 1.
    QByteArray badCrc = fx::SmallContainer();
    badCrc[12] = char(badCrc[12] ^ 0x01);
    // "XFD" for "UFD", under a CRC that holds.
    QByteArray suffix = fx::DefaultSuffixWithoutCrc();
    suffix[8] = 'X';
    // The valid small container's first 38 bytes are rejoined with the altered suffix, so the
    // signature is meant to be the only thing that differs from a good file.
    const QByteArray badSignature = fx::WithSuffix(fx::SmallContainer().left(38), suffix);
    const struct {
        QByteArray Bytes;
        const char* Result;
        int Exit;
    } cases[] = {{fx::SmallContainer(), "DFU_FILE_OK", 0},
                 {badCrc, "DFU_CHECKSUM_ERROR", 1},
                 {badSignature, "DFU_INVALID_SIGNATURE", 1}};
    QTemporaryDir dir;
    const QString file = dir.filePath("fw.24d");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Result);
        // One file name is rewritten for each case. The expected JSON carries the path with native
        // separators, as the tool prints it, and "ok" is true only for DFU_FILE_OK.
        WriteAll(file, c.Bytes);
        const ToolResult r = RunTool({"check", file, "--json"});
        EXPECT_EQ(r.ExitCode, c.Exit);
        EXPECT_PYTHON_OK(
            RunPython(R"py(
import json, sys
d = json.load(sys.stdin)
assert d == {"file": sys.argv[1], "result": sys.argv[2], "ok": sys.argv[2] == "DFU_FILE_OK"}, d
print("ok")
)py",
                      r.Out, {QDir::toNativeSeparators(file), QString::fromLatin1(c.Result)}));
    }
}

// Python reads the text lines "key: value" and compares them with the JSON numbers.
const char* const kInfoCheck = R"py(
import json, sys
d = json.load(sys.stdin)
text = dict(l.split(": ", 1) for l in sys.argv[1].splitlines())
assert d["size"] == int(text["size"]), d
blocks = [(k, v) for k, v in text.items() if k.startswith("block ")]
assert len(d["blocks"]) == len(blocks), d
for b, (k, v) in zip(d["blocks"], blocks):
    assert v == "address 0x%08X length %d" % (b["address"], b["length"]), (b, v)
if "hardware version" in text:
    h = d["header"]
    assert "0x%04X" % h["hardwareVersion"] == text["hardware version"], h
    assert h["startSerialNumber"] == int(text["start serial number"]), h
    assert h["endSerialNumber"] == int(text["end serial number"]), h
else:
    assert "header" not in d, d
if "dwCRC" in text:
    s = d["suffix"]
    for k in ("bcdDevice", "idProduct", "idVendor", "bcdDFU"):
        assert "0x%04X" % s[k] == text[k], (k, s)
    assert s["signature"] == text["signature"] and s["bLength"] == int(text["bLength"]), s
    assert text["dwCRC"].startswith("0x%08X " % s["dwCRC"]), s
    assert s["crcHolds"] == (s["dwCRC"] == s["computedCRC"]) == text["dwCRC"].endswith("(holds)")
else:
    assert "suffix" not in d, d
assert (d["fault"] is None) == (sys.argv[2] == "0"), d
print("ok")
)py";

TEST(ToolJson, InfoHoldsWhatTheTextHolds) {
    SKIP_WITHOUT_PYTHON();
    QByteArray badCrc = fx::SmallContainer();
    badCrc[12] = char(badCrc[12] ^ 0x01);
    // A 10-byte header with a few nonzero bytes and two blocks at different addresses give the
    // text header lines and two block lines to compare with the JSON.
    QByteArray header(10, '\0');
    header[0] = char(0x34);
    header[1] = char(0x12);
    header[2] = char(7);
    header[6] = char(0xFF);
    const QByteArray twoBlocks =
        fx::Container({{0x08000000, fx::Counting(20)}, {0x08004000, fx::Counting(3)}}, header);
    QByteArray overrun = fx::SmallContainer();
    overrun[14] = char(0x70); // the block's length runs past the data area
    // The cases cover a valid file, a header with two blocks, a broken CRC, a block running past
    // its data, and five bytes too short for any container. For each, the text and JSON runs must
    // agree on exit code and stderr.
    const std::pair<const char*, QByteArray> cases[] = {{"small", fx::SmallContainer()},
                                                        {"two blocks", twoBlocks},
                                                        {"bad CRC", badCrc},
                                                        {"overrun", overrun},
                                                        {"short", QByteArray("abcde")}};
    QTemporaryDir dir;
    const QString file = dir.filePath("fw.24d");
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteAll(file, bytes);
        const ToolResult text = RunTool({"info", file});
        const ToolResult json = RunTool({"info", "--json", file});
        EXPECT_EQ(json.ExitCode, text.ExitCode);
        EXPECT_EQ(json.Err, text.Err);
        EXPECT_PYTHON_OK(
            RunPython(kInfoCheck, json.Out, {text.Out, QString::number(json.ExitCode)}));
    }
}

} // namespace
