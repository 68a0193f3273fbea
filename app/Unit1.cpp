/*
 * Builds the main window and runs the file, transfer and About commands of its menu. Menu actions
 * reach their handlers through the bind helper in BuildMenu, which runs them under RunGuarded.
 * Page contents travel as korva::PageValues: ReadPageValues collects them for encoding or saving,
 * and ShowPageValues puts decoded or loaded ones back. The device commands hand their work to
 * Session and return; its events come back later, on the window's thread, through OnWorkerWake and
 * sink_. BuildFrame has to run before the two page builders, as it creates the empty tabs they
 * fill.
 */
#include "app/Unit1.h"

#include "app/error_box.h"
#include "app/text_bytes.h"

#include "app/thread_waker.h"
#include "config/decoder.h"
#include "config/encoder.h"
#include "configfile/config_file.h"
#include "configfile/ini_file.h"
#include "firmware/firmware_file.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>
#include <ranges>
#include <vector>

TForm1* Form1 = nullptr;

namespace {

const QString kIniFilter = QStringLiteral(".ini (*.ini)");
const QString kIniSuffix = QStringLiteral("ini");
const QString kIniFileName = QStringLiteral("korva");
const QString kInformation = QStringLiteral("Information");
const QString kFileOpenError = QStringLiteral("File open error");
const QString kNotConnected = QStringLiteral("Not connected: %1 starts after Connect.");
const QString kDemoNote =
    QStringLiteral("Demo: the KORVA module and its USB cable are emulated; no hardware is used.");
const QString kAboutCaption = QStringLiteral("About KORVA Configurator");
const QString kFileMissing = QStringLiteral("%1 does not exist; start-up values shown.");
// %1 is the file's name, %2 the count with its noun, %3 the list of keys; KeysNotReadLine fills
// all three.
const QString kKeysNotRead =
    QStringLiteral("%1: %2 missing or not readable, start-up values shown: %3");

// A line naming every key a file lacks would run past any log pane.
constexpr std::size_t kMostNamedKeys = 10;

// Converts to the 8-bit encoding the system uses for file names, which is what the std::string
// paths of the file classes hold.
std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A file as the log names it: its name alone (the path as given when it names no file, as
// "folder/" does), as the core's messages give it (MessageToText), with a character that does
// not print (a line feed) as "\x0a", so that the line stays one.
QString LoggedFileName(const std::string& localPath) {
    const std::filesystem::path path(localPath);
    const QString name = MessageToText((path.has_filename() ? path.filename() : path).c_str());
    QString shown;
    // Goes by whole code points, so a character outside the 16-bit range is judged once and not as
    // two surrogates. Two hex digits are the least, not the most: a line feed gives \x0a, U+200B
    // gives \x200b.
    for (const char32_t c : name.toUcs4()) {
        if (QChar::isPrint(c))
            shown += QString::fromUcs4(&c, 1);
        else
            shown += QStringLiteral("\\x%1").arg(std::uint32_t(c), 2, 16, QLatin1Char('0'));
    }
    return shown;
}

// "site.ini: 14 keys missing or not readable, start-up values shown: [INPUT3] Type, …": the
// first keys in file order.
QString KeysNotReadLine(const QString& fileName, const std::vector<const korva::Field*>& fields) {
    QStringList keys;
    // With 14 fields the first ten are named, an ellipsis follows, and the count still says 14
    // keys; with exactly ten, all are named and no ellipsis is added.
    for (const korva::Field* field : fields | std::views::take(kMostNamedKeys))
        keys << BytesToText("[" + field->Section + "] " + field->Key);
    if (fields.size() > kMostNamedKeys)
        keys << QStringLiteral("\u2026");
    const QString count =
        fields.size() == 1 ? QStringLiteral("1 key") : QStringLiteral("%1 keys").arg(fields.size());
    // All three arguments go into one arg call, so a file name that itself contains "%2" is not
    // taken for a placeholder.
    return kKeysNotRead.arg(fileName, count, keys.join(QStringLiteral(", ")));
}

} // namespace

// The members are set up in the order the class declares them: sink_ comes before Session, which
// is given a reference to it. The wake callback reads waker_ only when it is called, so it may be
// handed over while waker_ is still unset.
TForm1::TForm1(korva::FtDriver& driver, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), Session(
                               driver, sink_, [this] { waker_->Wake(); }, {}, &DeviceRecords),
      boxes_(dialogs) {
    // Has to exist before a worker first calls Wake(); workers are started later, by Connect.
    waker_ = new ThreadWaker([this] { OnWorkerWake(); }, this);
    BuildFrame();
    BuildInputsPage(TabSheet8);
    BuildOutputsPage(TabSheet9);
    // Tab goes through the pages' controls before it reaches the log, which is built earlier.
    setTabOrder(OutputRows.back().ReturnSms, Memo1);
    // The window is fixed at the size its contents need with the platform's fonts.
    setFixedSize(sizeHint());
}

// Closing in the body comes before any member is destroyed, including the command ids and the
// device list declared after Session. The child controls go later still, in the base class.
TForm1::~TForm1() {
    // The worker must not outlive the controls its events fill.
    Session.Close();
}

void TForm1::BuildFrame() {
    setObjectName("Form1");
    setWindowTitle("KORVA Configurator v1.0");
    BuildMenu();

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 4);
    column->addLayout(body);

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    TabSheet1 = BuildGsmPage();
    // These two tabs stay empty here; the constructor fills them with BuildInputsPage and
    // BuildOutputsPage.
    TabSheet8 = new QWidget;
    TabSheet9 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    TabSheet8->setObjectName("TabSheet8");
    TabSheet9->setObjectName("TabSheet9");
    PageControl1->addTab(TabSheet1, "GSM Settings");
    PageControl1->addTab(TabSheet8, "Inputs");
    PageControl1->addTab(TabSheet9, "Outputs");
    PageControl1->setCurrentWidget(TabSheet1);
    body->addWidget(PageControl1);

    GroupBox2 = new QGroupBox("Data exchange messages:");
    GroupBox2->setObjectName("GroupBox2");
    auto* logLayout = new QVBoxLayout(GroupBox2);
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName("Memo1");
    Memo1->setAccessibleName("Data exchange messages");
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Six line heights of the current font, so the log grows with the platform's font; the frame
    // and margins take their share of that.
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 6);
    logLayout->addWidget(Memo1);
    body->addWidget(GroupBox2);

    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setAccessibleName("Transfer progress");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(17);
    // Added to the outer column, not to body, so the bar runs from edge to edge without body's
    // margins.
    column->addWidget(ProgressBar1);
    setCentralWidget(central);

    // The firmware dialog gets no filter, suffix or suggested name. The two .ini dialogs below do,
    // and their handlers set InitialDir afresh before each Execute.
    OpenDialog1.DialogKind = FileDialog::Kind::Open;
    OpenDialog2 = {FileDialog::Kind::Open, kIniFilter, kIniSuffix, kIniFileName, {}};
    SaveDialog1 = {FileDialog::Kind::Save, kIniFilter, kIniSuffix, kIniFileName, {}};
}

void TForm1::BuildMenu() {
    MainMenu1 = menuBar();
    MainMenu1->setObjectName("MainMenu1");

    // Names the action and ties it to a member function. The handler runs inside RunGuarded, since
    // an exception must not escape from a slot into Qt's event loop; a handler may therefore throw
    // to end its command.
    auto bind = [this](QAction* action, const char* name, void (TForm1::*handler)()) {
        action->setObjectName(name);
        connect(action, &QAction::triggered, this,
                [this, handler] { RunGuarded(boxes_, this, [&] { (this->*handler)(); }); });
        return action;
    };

    // The window is the parent because adding an existing action to a menu bar does not pass on
    // its ownership.
    Connect1 = bind(new QAction("&Connect", this), "Connect1", &TForm1::Connect1Click);
    MainMenu1->addAction(Connect1);

    Konfiguracja1 = MainMenu1->addMenu("C&onfiguration");
    Konfiguracja1->setObjectName("Konfiguracja1");
    Zapiszdourzadzenia1 = bind(Konfiguracja1->addAction("&Write to device"), "Zapiszdourzadzenia1",
                               &TForm1::Zapiszdourzadzenia1Click);
    Odczytajzurzadzenia1 = bind(Konfiguracja1->addAction("&Read from device"),
                                "Odczytajzurzadzenia1", &TForm1::Odczytajzurzadzenia1Click);
    Comparewithdevice1 = bind(Konfiguracja1->addAction("&Compare with device"),
                              "Comparewithdevice1", &TForm1::Comparewithdevice1Click);
    // On at every start: the program writes nothing but the user's files.
    Verifyafterwrite1 = Konfiguracja1->addAction("&Verify after write");
    // No handler is bound to this action: Zapiszdourzadzenia1Click reads its check mark at the
    // moment a write is given, so changing it later does not alter a write already posted.
    Verifyafterwrite1->setObjectName("Verifyafterwrite1");
    Verifyafterwrite1->setCheckable(true);
    Verifyafterwrite1->setChecked(true);
    Konfiguracja1->addSeparator();
    Savetofile1 =
        bind(Konfiguracja1->addAction("&Save to file"), "Savetofile1", &TForm1::Savetofile1Click);
    Readfromfile1 = bind(Konfiguracja1->addAction("Read &from file"), "Readfromfile1",
                         &TForm1::Readfromfile1Click);

    Firmware1 = MainMenu1->addMenu("&Firmware");
    Firmware1->setObjectName("Firmware1");
    Uploadfirmware1 = bind(Firmware1->addAction("&Write to device"), "Uploadfirmware1",
                           &TForm1::Uploadfirmware1Click);

    Stop1 = bind(new QAction("&Stop", this), "Stop1", &TForm1::Stop1Click);
    Stop1->setShortcut(Qt::Key_Escape);
    // A disabled action ignores its shortcut too, so Esc does nothing here until OnWorkerWake
    // finds a transfer running and enables it.
    Stop1->setEnabled(false);
    MainMenu1->addAction(Stop1);

    Help1 = MainMenu1->addMenu("&Help");
    Help1->setObjectName("Help1");
    About1 = bind(Help1->addAction("&About"), "About1", &TForm1::About1Click);

    Readfromfile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Savetofile1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Closing goes through closeEvent, which asks before a firmware upload is cut short.
    Close1 = new QAction(this);
    Close1->setObjectName("Close1");
    Close1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(Close1, &QAction::triggered, this, &QWidget::close);
    // A shortcut works only while its action belongs to a widget; as this one is in no menu, it is
    // added to the window itself.
    addAction(Close1);
}

void TForm1::MarkAsDemo() {
    setWindowTitle(windowTitle() + QStringLiteral(" (demo)"));
    AppendLog(kDemoNote);
}

// Shows DriverVersion as it stands at the click, so it has to be set before then to appear. The
// three values are filled in by one arg call, which leaves any percent sign inside them alone.
void TForm1::About1Click() {
    const QString text =
        QStringLiteral("KORVA Configurator %1\nQt %2\n%3\n\nThe manual: man korva-configurator")
            .arg(QStringLiteral(KORVA_VERSION), QString::fromLatin1(qVersion()), DriverVersion);
    boxes_.ShowMessage(this, QMessageBox::Information, kAboutCaption, text);
}

// Only writes the note. The caller goes on to post its command either way.
void TForm1::NoteIfNotConnected(const QString& command) {
    if (!Session.WorkerRunning())
        AppendLog(kNotConnected.arg(command));
}

// Writes through a cursor of its own, so the user's cursor and selection in the log stay where
// they are. The new block is opened before the text, and a line feed inside the text would open
// another one. The view then jumps to the end, even if the user had scrolled up.
void TForm1::AppendLog(const QString& text) {
    QTextCursor end(Memo1->document());
    end.movePosition(QTextCursor::End);
    end.insertBlock();
    end.insertText(text);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TForm1::ShowInformation(const QString& text) {
    boxes_.ShowMessage(this, QMessageBox::Information, kInformation, text);
}

// The program's own folder is offered when the user may write there; otherwise, as with an
// installation in a system folder, the home folder.
QString TForm1::DialogStartFolder() const {
    const QString folder = QCoreApplication::applicationDirPath();
    return QFileInfo(folder).isWritable() ? folder : QDir::homePath();
}

// Encoding comes first: when a field is refused, nothing is posted and the commands already given
// are left alone. CommandGiven runs before the new id is stored, so it acts on the earlier command
// and not on this one.
void TForm1::Zapiszdourzadzenia1Click() {
    korva::ImageBytes image{};
    if (!EncodeConfigImage(image))
        return;
    CommandGiven();
    NoteIfNotConnected(QStringLiteral("Write to device"));
    const bool verify = Verifyafterwrite1->isChecked();
    const korva::CommandId id = Session.WriteConfiguration(image, verify);
    if (verify)
        verifiedWrite_ = id;
}

// The caller may use image only when this returns true. Each failure has shown its message by the
// time false is returned, so callers just stop.
bool TForm1::EncodeConfigImage(korva::ImageBytes& image) {
    const korva::EncodeResult result = korva::EncodeConfigImage(ReadPageValues(), image);
    switch (result.Failure) {
    case korva::EncodeFailure::None:
        return true;
    case korva::EncodeFailure::InvalidField:
        ShowInformation(BytesToText(result.Message));
        return false;
    case korva::EncodeFailure::NotAnInteger:
        // An error that ends the command, as a failed save's: the application's error box, not
        // the window's information box. It quotes the box's 8-bit text: Latin-1, whole.
        ShowApplicationError(boxes_, this, BytesToText(result.Message));
        return false;
    }
    // Reached only by a value outside the enumeration, which counts as a failure.
    return false;
}

// Replaces whatever the pages show, edits not yet saved included.
void TForm1::DecodeConfigImage(const korva::ImageBytes& image) {
    korva::PageValues values;
    korva::DecodeConfigImage(image, values);
    ShowPageValues(values);
}

// The pages do not change here. The id is kept so that the image, when its event arrives, can be
// recognised as the one that fills them.
void TForm1::Odczytajzurzadzenia1Click() {
    CommandGiven();
    NoteIfNotConnected(QStringLiteral("Read from device"));
    showRead_ = Session.ReadConfiguration();
}

// The pages are saved as they stand, without the check that EncodeConfigImage makes before a write
// to the device. Cancelling the dialog leaves everything untouched.
void TForm1::Savetofile1Click() {
    SaveDialog1.InitialDir = DialogStartFolder();
    const auto path = SaveDialog1.Execute(boxes_, this);
    if (!path)
        return;
    korva::IniFile file(LocalPath(*path));
    UnlessTooLarge([&] { korva::SaveConfigFile(file, ReadPageValues()); });
}

void TForm1::Readfromfile1Click() {
    OpenDialog2.InitialDir = DialogStartFolder();
    const auto path = OpenDialog2.Execute(boxes_, this);
    if (!path)
        return;
    ReadConfigFile(LocalPath(*path));
}

// Reads and interprets the whole file before touching a control, so an exception on the way leaves
// the pages as they were. A missing file is no error: it is loaded as empty contents, which gives
// the start-up values.
void TForm1::ReadConfigFile(const std::string& localPath) {
    const korva::IniFile file(localPath);
    UnlessTooLarge([&] {
        const std::optional<korva::IniContents> contents = file.ReadIfExists();
        const korva::ConfigFileLoad load =
            korva::LoadConfigFileNotingDefaults(contents.value_or(korva::IniContents({})));
        // After this the log gets one line at most: a missing file is reported as such, and its
        // keys are not listed as well.
        ShowPageValues(load.Values);
        // The next Write sends the start-up values to the module: the log says which they are.
        if (!contents)
            AppendLog(kFileMissing.arg(LoggedFileName(localPath)));
        else if (!load.Defaulted.empty())
            AppendLog(KeysNotReadLine(LoggedFileName(localPath), load.Defaulted));
    });
}

// Catches this one exception and no other; the rest pass on to the RunGuarded around the menu
// handler or around ReadFileAtStart.
void TForm1::UnlessTooLarge(const std::function<void()>& command) {
    try {
        command();
    } catch (const korva::IniFileTooLarge& e) {
        AppendLog(MessageToText(e.what()));
    }
}

// This call does not come through a menu action, so it needs the guard that bind gives the
// handlers.
void TForm1::ReadFileAtStart(const std::string& localPath) {
    RunGuarded(boxes_, this, [&] { ReadConfigFile(localPath); });
}

// The file is read and checked in full before anything is posted, so a file that is refused leaves
// the progress bar and the running commands alone.
void TForm1::Uploadfirmware1Click() {
    const auto path = OpenDialog1.Execute(boxes_, this);
    if (!path)
        return;
    const korva::FirmwareFile firmware = korva::ReadFirmwareFile(LocalPath(*path));
    if (firmware.Status != korva::FirmwareLoadStatus::Ok) {
        boxes_.ShowMessage(this, QMessageBox::Information, kFileOpenError,
                           QString::fromLatin1(korva::FirmwareLoadMessage(firmware.Status)));
        return;
    }
    const std::uint32_t pages = korva::FirmwarePageCount(firmware.Bytes.size());
    // The bar counts firmware pages, not percent, from here on: its maximum is the page count of
    // this file.
    ProgressBar1->setValue(0);
    ProgressBar1->setMinimum(0);
    ProgressBar1->setMaximum(static_cast<int>(pages));
    CommandGiven();
    NoteIfNotConnected(QStringLiteral("Firmware write"));
    Session.UploadFirmware(firmware.Bytes);
}
