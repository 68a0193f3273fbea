// korva-station's command line: each option into the settings, every misuse refused with what
// is wrong, --help and --version before any display, and arguments that are not UTF-8.

#include "station/command_line.h"

#include <QtTest>

#include <variant>

using korva::station::BenchSettings;

namespace {

// Handed to the parser instead of being looked up, so the expected path does not depend on who
// runs the tests.
const std::string kDefaultLog = "/home/op/.local/share/korva-station/trace.jsonl";

// Holds the settings when the line is accepted and the problem's text when it is refused. The
// arguments come without the program's name, unlike the argc and argv that EarlyAnswer and
// NonUtf8Argument take.
std::variant<StationCommandLine, std::string> Parse(const QStringList& arguments) {
    return ParseCommandLine(arguments, kDefaultLog);
}

} // namespace

class StationCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void nothingGivenIsTheDefaults() {
        // Kept in a variable because line refers into it; std::get on the temporary itself would
        // leave a dangling reference. If the line were refused, std::get would throw
        // std::bad_variant_access.
        const auto parsed = Parse({});
        const StationCommandLine& line = std::get<StationCommandLine>(parsed);
        QCOMPARE(line.Settings.Configuration, std::string());
        QVERIFY(line.Settings.Verify);
        QVERIFY(!line.Settings.Backup);
        QCOMPARE(line.Settings.TraceLog, kDefaultLog);
        QCOMPARE(line.Settings.Tag, std::string());
        QCOMPARE(line.Settings.Count, 0);
        QVERIFY(!line.Demo);
        QCOMPARE(line.Settings.DemoModules, 0);
    }

    void everyOptionIsTaken() {
        // Values come both as the next argument and after an equals sign, and the file stands
        // between options, so neither form nor position may matter.
        const auto parsed =
            Parse({"--backup-folder", "/srv/bk", "site.ini", "--no-verify", "--log=bench.jsonl",
                   "--tag", "lot 42 \u00e9", "--count", "12", "--demo=3"});
        const StationCommandLine& line = std::get<StationCommandLine>(parsed);
        const BenchSettings& s = line.Settings;
        QCOMPARE(s.Configuration, std::string("site.ini"));
        // No argument above asks for backups as such: naming the folder turns them on.
        QVERIFY(s.Backup);
        QCOMPARE(s.BackupFolder, std::string("/srv/bk"));
        QVERIFY(!s.Verify);
        QCOMPARE(s.TraceLog, std::string("bench.jsonl"));
        // One character in the QString, two bytes in the setting: the tag is kept as UTF-8.
        QCOMPARE(s.Tag, std::string("lot 42 \xc3\xa9"));
        QCOMPARE(s.Count, 12);
        QVERIFY(line.Demo);
        QCOMPARE(s.DemoModules, 3);
    }

    void demoAloneIsOneModuleAndAfterDashesAFileIsAFile() {
        const auto alone = Parse({"--demo"});
        QCOMPARE(std::get<StationCommandLine>(alone).Settings.DemoModules, 1);
        // The dashes end the options, so the same word that switched the demo on above is now the
        // configuration's name.
        const auto file = Parse({"--", "--demo"});
        const StationCommandLine& line = std::get<StationCommandLine>(file);
        QVERIFY(!line.Demo);
        QCOMPARE(line.Settings.Configuration, std::string("--demo"));
    }

    void misuseIsRefusedSayingWhat_data() {
        // Column names and types must match the QFETCH lines of the test below, which runs once
        // per row.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::newRow("two files")
            << QStringList{"a.ini", "b.ini"} << "one configuration file at most";
        QTest::newRow("empty file") << QStringList{""} << "the configuration file's name is empty";
        // Verifying is the default and only its negation is an option.
        QTest::newRow("unknown") << QStringList{"--verify"} << "Unknown option 'verify'.";
        QTest::newRow("short") << QStringList{"-x"} << "Unknown option 'x'.";
        QTest::newRow("no value") << QStringList{"--log"} << "Missing value after '--log'.";
        QTest::newRow("flag with value")
            << QStringList{"--no-verify=1"} << "Unexpected value after '--no-verify'.";
        // A repeated option is refused; neither value silently wins.
        QTest::newRow("log twice")
            << QStringList{"--log=a", "--log=b"} << "--log is given more than once";
        QTest::newRow("empty folder")
            << QStringList{"--backup-folder="} << "--backup-folder is given an empty value";
        QTest::newRow("empty tag") << QStringList{"--tag", ""} << "--tag is given an empty value";
        QTest::newRow("count zero") << QStringList{"--count=0"}
                                    << "--count=0: expected a count of modules from 1 to 1000000";
        // Read with base detection this would be 2, a valid count; only decimal digits are
        // accepted.
        QTest::newRow("count hex") << QStringList{"--count=0x2"}
                                   << "--count=0x2: expected a count of modules from 1 to 1000000";
        QTest::newRow("count negative")
            << QStringList{"--count=-1"}
            << "--count=-1: expected a count of modules from 1 to 1000000";
        // More than a 32-bit int can hold; the message repeats the text as typed, not a converted
        // number.
        QTest::newRow("count huge")
            << QStringList{"--count=99999999999"}
            << "--count=99999999999: expected a count of modules from 1 to 1000000";
        // One past the upper limit of 64.
        QTest::newRow("demo too many")
            << QStringList{"--demo=65"} << "--demo=65: expected a count of modules from 1 to 64";
        QTest::newRow("demo empty") << QStringList{"--demo="} << "--demo is given an empty value";
    }
    void misuseIsRefusedSayingWhat() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        const auto parsed = Parse(arguments);
        // QVERIFY leaves the test on failure, so the std::get below is reached only when there is
        // a problem text.
        QVERIFY(std::holds_alternative<std::string>(parsed));
        QCOMPARE(QString::fromStdString(std::get<std::string>(parsed)), problem);
    }

    void helpAndVersionAnswerFirstUnlessAfterDashes() {
        // Takes its list by value to put the program's name in front, as in main's argv. No null
        // pointer follows the last argument, so the count alone marks the end.
        const auto answer = [](std::vector<const char*> arguments) {
            arguments.insert(arguments.begin(), "korva-station");
            return EarlyAnswer(static_cast<int>(arguments.size()),
                               const_cast<char**>(arguments.data()));
        };
        // An unknown option ahead of --help does not get in its way: the help is answered before
        // the line is judged.
        const std::optional<std::string> help = answer({"site.ini", "--bogus", "--help"});
        QVERIFY(help && help->starts_with("Usage: korva-station [FILE.ini|FILE.bin]"));
        for (const char* option : {"--backup-folder DIR", "--no-verify", "--log FILE", "--tag TEXT",
                                   "--count N", "--demo[=N]", "trace.jsonl"})
            QVERIFY2(help->find(option) != std::string::npos, option);
        QCOMPARE(answer({"--version"}).value_or(""),
                 std::string("korva-station ") + KORVA_VERSION + "\n");
        QVERIFY(!answer({"--", "--help"}));
        QVERIFY(!answer({"site.ini"}));
    }

    void anArgumentThatIsNotUtf8IsNamedEscaped() {
        // The tag is valid UTF-8 and must be passed over. In the last argument, byte e9 opens a
        // three-byte sequence, but a newline follows where a continuation byte is due.
        std::vector<const char*> arguments{"korva-station", "--tag", "\xc3\xa9t\xc3\xa9",
                                           "caf\xe9\n.ini"};
        // The stray byte and the newline both come back as \x and two hex digits, so the name
        // stays on one line.
        QCOMPARE(NonUtf8Argument(static_cast<int>(arguments.size()),
                                 const_cast<char**>(arguments.data()))
                     .value_or(""),
                 std::string("caf\\xe9\\x0a.ini"));
        // With the bad argument gone the accented tag remains, and nothing is named.
        arguments.pop_back();
        QVERIFY(!NonUtf8Argument(static_cast<int>(arguments.size()),
                                 const_cast<char**>(arguments.data())));
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(StationCommandLineTest)
#include "station_command_line_test.moc"
