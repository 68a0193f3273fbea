#pragma once
// korva-station's window: a tile per cable, the configuration written and its digest, the
// lot's tag, the options of a run, Start and Stop, the counts, the rate and the results. It
// holds no logic of the bench: the events come through its inbox into its BenchModel (on the
// GUI thread, through a queued call), and Start and Stop go to the Bench it is given.

#include "station/bench.h"
#include "station/bench_model.h"

#include <QMainWindow>

#include <functional>
#include <optional>

class FittedLabel;
class OptionsPanel;
class ProblemsList;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class ResultsList;
class StationDialogs;
class ThreadWaker;
class TileBoard;

class StationWindow : public QMainWindow {
public:
    // bench: none when this window has nothing to run, and then neither checks a file nor
    // starts; settings: as the command line gave them (a configuration file in it is shown as
    // chosen and checked).
    StationWindow(korva::station::Bench* bench, StationDialogs& dialogs,
                  const korva::station::BenchSettings& settings, QWidget* parent = nullptr);
    // Finishes the bench's run first: none of its threads pushes into the inbox after.
    ~StationWindow() override;

    // The caption and every tile say "demo".
    void MarkAsDemo();
    // Closes without asking: the run is stopped and its every record written first (a
    // signal to end, from the session or a service manager).
    void CloseUnasked();
    // Where the bench's threads leave their events.
    korva::station::EventInbox& Inbox() { return inbox_; }
    const korva::station::BenchModel& Model() const { return model_; }
    // What Start would run with now.
    korva::station::BenchSettings Settings() const;
    // Sounds a failure, while Sound is ticked; QApplication::beep unless replaced.
    std::function<void()> Beep;

    TileBoard* const Tiles;
    FittedLabel* const FileName;
    QLabel* const Digest;
    QPushButton* const Open;
    ProblemsList* const Problems;
    QLineEdit* const Tag;
    OptionsPanel* const Options;
    QPushButton* const Start;
    QPushButton* const Stop;
    QLabel* const RunLine;
    QLabel* const OkCount;
    QLabel* const FailedCount;
    QLabel* const Rate;
    QLabel* const Interrupted;
    QCheckBox* const Sound;
    QWidget* const Banner;         // over the tiles while the trace log cannot be written
    FittedLabel* const BannerText; // why
    ResultsList* const Results;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* BannerBox();
    QWidget* SideColumn();
    QWidget* ConfigurationBox();
    QWidget* CountsBox();
    void TakeEvents();
    void ChooseConfiguration();
    void UseConfiguration(const std::string& path);
    void StartRun();
    void StopRun();
    void ShowReadiness();
    void ShowRun();
    void ShowCounts();
    void ShowBanner();
    // The side column as wide as it may be once four columns of tiles have their room.
    void FitSideColumn();

    korva::station::Bench* bench_;
    StationDialogs& dialogs_;
    korva::station::BenchSettings settings_;
    std::optional<korva::station::ConfigurationCheck> check_;
    std::string refusal_; // why the bench did not start, until anything changes
    korva::station::BenchModel model_;
    ThreadWaker* waker_ = nullptr; // set before any bench can push an event
    korva::station::EventInbox inbox_;
    QTimer* rateTimer_;
    QWidget* side_ = nullptr;
    bool demo_ = false;
    bool unasked_ = false;
};
