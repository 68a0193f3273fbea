#pragma once
// The configurator's main window: menu, the three configuration pages, the message log and
// the progress bar, and the menu commands.

#include "dialogs.h"
#include "file_dialog.h"

#include "config/config_image.h"
#include "config/page_values.h"
#include "link/command_board.h"
#include "link/page_transfers.h"
#include "link/port_settings.h"

#include <QMainWindow>

#include <array>
#include <chrono>
#include <memory>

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
class GuiHandover;
class TCommThread;
class WorkerHost;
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

class TForm1 : public QMainWindow, public korva::CommandBoard {
    Q_OBJECT

public:
    // Builds the whole window and fixes it at the size its contents need.
    TForm1(korva::FtDriver& driver, Dialogs& dialogs, QWidget* parent = nullptr);
    // Builds the window fixed at earlierSize, the size it took at an earlier start, and builds
    // its "Inputs" and "Outputs" pages only once it has been painted, so that it shows sooner.
    // Anything that reads or fills the pages before then builds them first.
    TForm1(korva::FtDriver& driver, Dialogs& dialogs, QSize earlierSize, QWidget* parent = nullptr);
    ~TForm1() override;

    // Menu commands.
    void Connect1Click();
    void Zapiszdourzadzenia1Click();
    void Odczytajzurzadzenia1Click();
    void Savetofile1Click();
    void Readfromfile1Click();
    void Uploadfirmware1Click();

    bool FindDevice(int& position);
    bool OpenDevice(int position);
    bool ApplyPortSettings(korva::FT_HANDLE handle, const korva::PortSettings& record);
    bool EncodeConfigImage();
    void DecodeConfigImage(const korva::ImageBytes& image);

    // Appends one line to the message log (GUI thread).
    void AppendLog(const QString& text);
    void ShowFirmwareProgress(std::uint32_t pagesAcknowledged);

    // The pages' contents, copied out of and into the controls in one place each.
    korva::PageValues ReadPageValues();
    void ShowPageValues(const korva::PageValues& values);

    // Whether the "Inputs" and "Outputs" pages hold their controls yet.
    bool HasGridPages() const { return GridPagesReady; }

    // Frame.
    QMenuBar* MainMenu1 = nullptr;
    QAction* Connect1 = nullptr;
    QMenu* Konfiguracja1 = nullptr;
    QAction* Zapiszdourzadzenia1 = nullptr;
    QAction* Odczytajzurzadzenia1 = nullptr;
    QAction* Savetofile1 = nullptr;
    QAction* Readfromfile1 = nullptr;
    QMenu* Firmware1 = nullptr;
    QAction* Uploadfirmware1 = nullptr;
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

    // The device table, by device-list position, and the running worker.
    korva::DeviceTable PortTable{};
    std::unique_ptr<korva::TCommThread> CommThread;
    // How long a transfer waits for the module's answer before the log says so; taken by the
    // worker that Connect starts.
    std::chrono::milliseconds AnswerTimeout = korva::kAnswerTimeout;

signals:
    // Right after the first paint, once every page is built and the window has the size its
    // contents need (taken then, should an earlier size be off).
    void Settled();

protected:
    bool event(QEvent* event) override;

private:
    // Everything but the controls of the "Inputs" and "Outputs" pages.
    void BuildFrame();
    void BuildMenu();
    QWidget* BuildGsmPage();
    void BuildGridPages();
    void BuildInputsPage(QWidget* page);
    void BuildOutputsPage(QWidget* page);
    void ShowInformation(const QString& text);
    QString DialogStartFolder() const;
    void StartHandover();
    // Opens the module at position and starts a worker on it, replacing the running one.
    void ConnectAt(int position);
    // The worker has handed steps over or ended.
    void OnWorkerWake();
    void StopWorker();

    korva::FtDriver& Driver;
    Dialogs& Boxes;
    ThreadWaker* Waker = nullptr; // asks this thread to run the worker's steps
    std::unique_ptr<korva::GuiHandover> Handover;
    std::unique_ptr<korva::WorkerHost> GuiSteps;   // the worker's steps, run on this thread
    std::unique_ptr<korva::WorkerHost> WorkerSide; // hands them over from the worker
    int ConnectedPosition = -1;
    // Where a Connect that waits for the running worker to end will connect; -1 when none.
    int ReconnectPosition = -1;
    bool GridPagesReady = false;
    bool Painted = false;
};

#undef KORVA_INPUT_ROW_NAMES
#undef KORVA_OUTPUT_ROW_NAMES

// The main window; set at start-up.
extern TForm1* Form1;
