#pragma once
// The configurator's main window: menu, the three configuration pages, the message log and
// the progress bar, and the menu commands.

#include "app/dialogs.h"
#include "app/file_dialog.h"

#include "config/config_image.h"
#include "config/field_table.h"
#include "config/page_values.h"
#include "link/command_board.h"
#include "link/device_session.h"
#include "link/page_transfers.h"
#include "link/port_settings.h"
#include "link/session_events.h"

#include <QMainWindow>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class ThreadWaker;

namespace korva {
class FtDriver;
} // namespace korva

// The controls of one input row of the "Inputs" page.
struct InputRow {
    QComboBox* Enabled = nullptr;
    QComboBox* Type = nullptr;
    QLineEdit* MaxTime = nullptr;
    std::array<QCheckBox*, korva::kAdminCount> Number{};
    QLineEdit* SmsMax = nullptr;
    QLineEdit* AlarmSms = nullptr;
    QLineEdit* ReturnSms = nullptr;
};

// The controls of one output row of the "Outputs" page.
struct OutputRow {
    QComboBox* Stability = nullptr;
    QComboBox* Type = nullptr;
    QLineEdit* MaxTime = nullptr;
    QLineEdit* SetSms = nullptr;
    QLineEdit* ClearSms = nullptr;
    QLineEdit* AlarmSms = nullptr;
    QLineEdit* ReturnSms = nullptr;
};

// Named members for the controls of input n, bound to the row the loops build.
#define KORVA_INPUT_ROW_NAMES(n)                                                                   \
    QComboBox*& Combo_IN##n##_ENABLED = InputRows[n].Enabled;                                      \
    QComboBox*& Combo_IN##n##_TYPE = InputRows[n].Type;                                            \
    QLineEdit*& Edit_IN##n##_MAXTIME = InputRows[n].MaxTime;                                       \
    QCheckBox*& CheckBox_IN##n##_NUMBER0 = InputRows[n].Number[0];                                 \
    QCheckBox*& CheckBox_IN##n##_NUMBER1 = InputRows[n].Number[1];                                 \
    QCheckBox*& CheckBox_IN##n##_NUMBER2 = InputRows[n].Number[2];                                 \
    QCheckBox*& CheckBox_IN##n##_NUMBER3 = InputRows[n].Number[3];                                 \
    QLineEdit*& Edit_IN##n##_SMSMAX = InputRows[n].SmsMax;                                         \
    QLineEdit*& Edit_IN##n##_ALARMSMS = InputRows[n].AlarmSms;                                     \
    QLineEdit*& Edit_IN##n##_RETURNSMS = InputRows[n].ReturnSms;

#define KORVA_OUTPUT_ROW_NAMES(n)                                                                  \
    QComboBox*& Combo_OUT##n##_STABILITY = OutputRows[n].Stability;                                \
    QComboBox*& Combo_OUT##n##_TYPE = OutputRows[n].Type;                                          \
    QLineEdit*& Edit_OUT##n##_MAXTIME = OutputRows[n].MaxTime;                                     \
    QLineEdit*& Edit_OUT##n##_SETSMS = OutputRows[n].SetSms;                                       \
    QLineEdit*& Edit_OUT##n##_CLEARSMS = OutputRows[n].ClearSms;                                   \
    QLineEdit*& Edit_OUT##n##_ALARMSMS = OutputRows[n].AlarmSms;                                   \
    QLineEdit*& Edit_OUT##n##_RETURNSMS = OutputRows[n].ReturnSms;

// The control of each field of the configuration pages, kept by the field's place in the table,
// so that the copy to and from the page values is a walk of the table.
class FieldControls {
public:
    // Places the control in the grid, names it for code and, by its field's label, for screen
    // readers, and keeps it as the field's control.
    void Place(QGridLayout* grid, QWidget* control, int row, int column, const QString& objectName,
               const korva::Field& field);
    QWidget* Of(const korva::Field& field) const;

private:
    static std::size_t IndexOf(const korva::Field& field);

    std::array<QWidget*, korva::kFieldCount> controls_{};
};

class TForm1;

// The session's events as the window shows them, on the GUI thread.
class WindowSink : public korva::SessionSink {
public:
    explicit WindowSink(TForm1& window) : window_(window) {}
    void OnEvent(const korva::SessionEvent& event) override;

private:
    TForm1& window_;
};

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Builds the whole window and fixes it at the size its contents need.
    TForm1(korva::FtDriver& driver, Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // Menu commands.
    void Connect1Click();             // Connect
    void Zapiszdourzadzenia1Click();  // Configuration / Write to device
    void Odczytajzurzadzenia1Click(); // Configuration / Read from device
    void Savetofile1Click();          // Configuration / Save to file
    void Readfromfile1Click();        // Configuration / Read from file
    void Uploadfirmware1Click();      // Firmware / Write to device
    void Comparewithdevice1Click();   // Configuration / Compare with device
    void Stop1Click();                // Stop
    void About1Click();               // Help / About

    // The demo build: its caption and its first log line say that the module is emulated.
    void MarkAsDemo();
    // The file named on the command line, read into the pages as Read from file does; an
    // error is shown in the error box and the window goes on.
    void ReadFileAtStart(const std::string& localPath);
    // The driver's library and version, for the About box.
    QString DriverVersion;

    bool FindDevice(int& position);
    bool OpenDevice(int position);
    // Validates the pages and encodes them into image; shows the first failure's message.
    bool EncodeConfigImage(korva::ImageBytes& image);
    void DecodeConfigImage(const korva::ImageBytes& image);

    // Appends one line to the message log (GUI thread).
    void AppendLog(const QString& text);
    void ShowProgress(const korva::Progress& progress);
    // Session events whose handling depends on the command they belong to.
    void ShowTransferLine(const korva::LogLine& line);
    void TakeReadImage(const korva::ReadImage& read);
    void TakeTransferEnd(const korva::TransferEnd& end);
    void TakeVerifyOutcome(const korva::VerifyOutcome& outcome);

    // The pages' contents, copied out of and into the controls in one place each.
    korva::PageValues ReadPageValues();
    void ShowPageValues(const korva::PageValues& values);

    // Frame.
    QMenuBar* MainMenu1 = nullptr;
    QAction* Connect1 = nullptr;
    QMenu* Konfiguracja1 = nullptr;
    QAction* Zapiszdourzadzenia1 = nullptr;
    QAction* Odczytajzurzadzenia1 = nullptr;
    QAction* Savetofile1 = nullptr;
    QAction* Readfromfile1 = nullptr;
    QAction* Comparewithdevice1 = nullptr;
    QAction* Verifyafterwrite1 = nullptr; // checkable; on at every start
    QMenu* Firmware1 = nullptr;
    QAction* Uploadfirmware1 = nullptr;
    QAction* Stop1 = nullptr; // enabled while a transfer runs
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Close1 = nullptr; // Ctrl+Q, in no menu
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet8 = nullptr;
    QWidget* TabSheet9 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    FileDialog OpenDialog1;
    FileDialog OpenDialog2;
    FileDialog SaveDialog1;

    // "GSM Settings".
    QLineEdit* Edit_PIN = nullptr;
    std::array<QLineEdit*, korva::kAdminCount> AdminNumbers{};
    QLineEdit*& Edit_ADMINNUMBER0 = AdminNumbers[0];
    QLineEdit*& Edit_ADMINNUMBER1 = AdminNumbers[1];
    QLineEdit*& Edit_ADMINNUMBER2 = AdminNumbers[2];
    QLineEdit*& Edit_ADMINNUMBER3 = AdminNumbers[3];

    // "Inputs" and "Outputs".
    std::array<InputRow, korva::kInputCount> InputRows{};
    std::array<OutputRow, korva::kOutputCount> OutputRows{};
    KORVA_INPUT_ROW_NAMES(0)
    KORVA_INPUT_ROW_NAMES(1)
    KORVA_INPUT_ROW_NAMES(2)
    KORVA_INPUT_ROW_NAMES(3)
    KORVA_INPUT_ROW_NAMES(4)
    KORVA_INPUT_ROW_NAMES(5)
    KORVA_INPUT_ROW_NAMES(6)
    KORVA_INPUT_ROW_NAMES(7)
    KORVA_OUTPUT_ROW_NAMES(0)
    KORVA_OUTPUT_ROW_NAMES(1)
    KORVA_OUTPUT_ROW_NAMES(2)
    KORVA_OUTPUT_ROW_NAMES(3)

private:
    WindowSink sink_{*this};

public:
    // The device table: one port record per device-list position 0 to 15. Connect fills the
    // module's record; a module listed further on is not opened.
    korva::DeviceTable DeviceRecords{};
    // The connection to the module: discovery, its port, the commands and the worker.
    korva::DeviceSession Session;
    // Read-only views of what the menu commands handed to the worker.
    const std::atomic<std::uint8_t>& PendingCommand = Session.Posted().PendingCommand;
    const std::atomic<std::uint32_t>& FirmwarePageIndex = Session.Posted().FirmwarePageIndex;
    const std::atomic<std::uint32_t>& WritePageIndex = Session.Posted().WritePageIndex;
    const std::atomic<std::uint32_t>& ReadPageIndex = Session.Posted().ReadPageIndex;
    const korva::FirmwareBytes& FirmwareImage = Session.Posted().FirmwareImage;
    const std::uint32_t& FirmwarePageCount = Session.Posted().FirmwarePageCount;
    const korva::ImageBytes& ConfigImage = Session.Posted().ConfigImage;
    // How long a transfer waits for the module's answer before the log says so; taken by the
    // worker that Connect starts.
    std::chrono::milliseconds& AnswerTimeout = Session.Options.AnswerTimeout;

protected:
    // Asks before a firmware upload is cut short.
    void closeEvent(QCloseEvent* event) override;

private:
    FieldControls fieldControls_;

    // Every menu command that posts a transfer tells it here first: a running comparison or
    // verify no longer counts (a read that fills the pages still does).
    void CommandGiven();
    // A device command given with no worker running waits for Connect: the log says so.
    void NoteIfNotConnected(const QString& command);
    bool TransferRunning() const;
    void ReadConfigFile(const std::string& localPath);
    // Runs a file command; a file too large to be a configuration file is neither read nor
    // written, and the log says so: the pages stay as they are.
    void UnlessTooLarge(const std::function<void()>& command);
    void ShowVerifyFailure(const korva::ImageDifferences& differences);
    void CompareWithPages(const korva::ImageBytes& image);

    void BuildFrame();
    void BuildMenu();
    QWidget* BuildGsmPage();
    void BuildInputsPage(QWidget* page);
    void BuildOutputsPage(QWidget* page);
    void ShowInformation(const QString& text);
    // What FindDevice saw when it found no module.
    void LogWhatWasSeen();
    // "KORVA KV000001 at 1-2": the device at position as FindDevice listed it.
    std::string ListedName(int position) const;
    QString DialogStartFolder() const;
    // Opens the module at position and starts a worker on it, replacing the running one.
    void ConnectAt(int position);
    // The worker has handed events over or ended.
    void OnWorkerWake();

    Dialogs& boxes_;
    ThreadWaker* waker_ = nullptr; // asks this thread to serve the worker's events
    // Where a Connect that waits for the running worker to end will connect; -1 when none.
    int reconnectPosition_ = -1;
    // Stop waits for the worker to end, then starts a new one on the same connection.
    bool restartAfterStop_ = false;
    // The driver's device list as FindDevice last saw it.
    std::vector<korva::ListedDevice> listed_;
    // The window's commands by the id their events carry: the last Read from device (its
    // image fills the pages); the last Compare with device and the last verified write, each
    // until a later command is given or it has ended.
    korva::CommandId showRead_ = korva::kNoCommand;
    korva::CommandId compareRead_ = korva::kNoCommand;
    korva::CommandId verifiedWrite_ = korva::kNoCommand;
};

#undef KORVA_INPUT_ROW_NAMES
#undef KORVA_OUTPUT_ROW_NAMES

// The main window; set at start-up.
extern TForm1* Form1;
