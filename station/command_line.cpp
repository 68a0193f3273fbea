/*
 * Turns the program's arguments into the bench's settings, or into a text saying what is wrong
 * with them. main calls the three functions in order: EarlyAnswer and NonUtf8Argument read the raw
 * argv before QApplication exists, and ParseCommandLine gets what Qt has left of the arguments.
 * One table of the options that take a value serves both to declare them to the parser and to
 * refuse repeated or empty ones. Nothing is printed here; main does that with the returned text.
 */
#include "station/command_line.h"

#include <QCommandLineParser>
#include <QStringDecoder>

#include <array>
#include <string_view>

namespace {

constexpr int kMostDemoModules = 64;
// Seven digits, the longest text Count accepts; a limit of eight digits needs Count's length check
// widened too.
constexpr int kMostModules = 1000000;

const char* const kHelp =
    "Usage: korva-station [FILE.ini|FILE.bin] [OPTIONS]\n"
    "The production bench's window: writes one configuration into every KORVA module plugged\n"
    "in, once per plug-in, and shows each cable's module, progress and result.\n"
    "\n"
    "  FILE.ini|FILE.bin    the configuration to write: an INI file or a 1024-byte image\n"
    "  --backup-folder DIR  back up each module into DIR before writing it\n"
    "  --no-verify          do not read each module back after the write\n"
    "  --log FILE           append a record of each module to FILE\n"
    "                       (default $XDG_DATA_HOME/korva-station/trace.jsonl)\n"
    "  --tag TEXT           the lot or order, kept with every record\n"
    "  --count N            end the run after N modules\n"
    "  --demo[=N]           N emulated modules (default 1) instead of the cables\n"
    "  --start              start the run at once, as Start does\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Nothing is remembered between starts. Qt's own options (such as -platform) are taken too.\n"
    "The manual: man korva-station\n";

struct ValueOption {
    const char* Name;
    // Not empty, since a value name is what makes QCommandLineOption expect a value.
    const char* ValueName;
    const char* Description;
};

// ParseCommandLine declares an option added here and checks it for repeats and empty values, but
// storing its value and naming it in kHelp are separate steps: the descriptions here are not what
// --help prints.
constexpr std::array<ValueOption, 5> kValueOptions{{
    {"backup-folder", "DIR", "back up each module into DIR before writing it"},
    {"log", "FILE", "append a record of each module to FILE"},
    {"tag", "TEXT", "the lot or order, kept with every record"},
    {"count", "N", "end the run after N modules"},
    {"demo", "N", "N emulated modules instead of the cables"},
}};

// A plain decimal count from 1 to most, or none.
std::optional<int> Count(const QString& text, int most) {
    // At most seven digits keep toInt far from overflow. Leading zeros count towards the length:
    // 0000005 gives 5, 00000005 is refused.
    if (text.isEmpty() || text.size() > 7)
        return std::nullopt;
    // toInt alone would also take a sign or surrounding spaces.
    for (const QChar c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int count = text.toInt();
    return count >= 1 && count <= most ? std::optional(count) : std::nullopt;
}

} // namespace

std::optional<std::string> EarlyAnswer(int argc, char** argv) {
    // Values are not told apart from options here, so --tag --help prints the help as well. When
    // both options are given, the first one decides.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h")
            return kHelp;
        if (argument == "--version")
            return std::string("korva-station ") + KORVA_VERSION + "\n";
    }
    return std::nullopt;
}

std::optional<std::string> NonUtf8Argument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion to QString is what runs the decoder, so hasError means nothing before it.
        // Stateless makes a sequence cut off at the argument's end an error too.
        const QString decoded = utf8.decode(QByteArrayView(argv[i]));
        if (!utf8.hasError())
            continue;
        std::string escaped;
        // Unsigned, so that a byte above 0x7f gives a valid index into kDigits: 0xe9 is written as
        // \xe9, from the digits 14 and 9.
        for (const unsigned char c : std::string_view(argv[i])) {
            static const char kDigits[] = "0123456789abcdef";
            if (c >= 0x20 && c < 0x7f)
                escaped += static_cast<char>(c);
            else
                escaped += std::string("\\x") + kDigits[c >> 4] + kDigits[c & 15];
        }
        return escaped;
    }
    return std::nullopt;
}

std::variant<StationCommandLine, std::string> ParseCommandLine(const QStringList& arguments,
                                                               const std::string& defaultTraceLog) {
    QCommandLineParser parser;
    for (const ValueOption& option : kValueOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.Name),
                                            QString::fromLatin1(option.Description),
                                            QString::fromLatin1(option.ValueName)));
    parser.addOption(QCommandLineOption(QStringLiteral("no-verify"),
                                        QStringLiteral("do not read each module back")));
    parser.addOption(
        QCommandLineOption(QStringLiteral("start"), QStringLiteral("start the run at once")));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the configuration"));

    // --demo alone means one module; the parser knows options with a value or without only.
    QStringList given{QStringLiteral("korva-station")};
    bool optionsEnd = false;
    for (const QString& argument : arguments) {
        // After a -- the text --demo is a file's name and must stay as it is.
        optionsEnd = optionsEnd || argument == QStringLiteral("--");
        given << (!optionsEnd && argument == QStringLiteral("--demo") ? QStringLiteral("--demo=1")
                                                                      : argument);
    }
    if (!parser.parse(given))
        return parser.errorText().toStdString();

    StationCommandLine line;
    korva::station::BenchSettings& settings = line.Settings;
    for (const ValueOption& option : kValueOptions) {
        const QStringList values = parser.values(QString::fromLatin1(option.Name));
        const std::string name = std::string("--") + option.Name;
        // value() returns the last of several, so a repeat would silently drop the earlier one. An
        // option not given has an empty list here and passes both checks.
        if (values.size() > 1)
            return name + " is given more than once";
        if (values.size() == 1 && values.front().isEmpty())
            return name + " is given an empty value";
    }
    if (parser.isSet(QStringLiteral("backup-folder"))) {
        settings.Backup = true;
        settings.BackupFolder = parser.value(QStringLiteral("backup-folder")).toStdString();
    }
    settings.Verify = !parser.isSet(QStringLiteral("no-verify"));
    line.StartAtOnce = parser.isSet(QStringLiteral("start"));
    line.LogGiven = parser.isSet(QStringLiteral("log"));
    settings.TraceLog =
        line.LogGiven ? parser.value(QStringLiteral("log")).toStdString() : defaultTraceLog;
    settings.Tag = parser.value(QStringLiteral("tag")).toStdString();
    const struct {
        const char* Name;
        int Most;
        // A reference into settings: an option not given leaves the default there.
        int& Into;
    } counts[] = {{"count", kMostModules, settings.Count},
                  {"demo", kMostDemoModules, settings.DemoModules}};
    for (const auto& option : counts) {
        const QString name = QString::fromLatin1(option.Name);
        if (!parser.isSet(name))
            continue;
        const QString text = parser.value(name);
        const std::optional<int> count = Count(text, option.Most);
        // --demo=65 ends here with "expected a count of modules from 1 to 64"; --count=0 is
        // refused likewise, with its own limit.
        if (!count)
            return "--" + name.toStdString() + "=" + text.toStdString() +
                   ": expected a count of modules from 1 to " + std::to_string(option.Most);
        option.Into = *count;
    }
    // Count refuses 0, so a --demo that got this far always means a demo.
    line.Demo = settings.DemoModules > 0;
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return "one configuration file at most";
    if (files.size() == 1) {
        if (files.front().isEmpty())
            return "the configuration file's name is empty";
        settings.Configuration = files.front().toStdString();
    }
    return line;
}
