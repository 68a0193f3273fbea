/*
 * Builds the station window and ties it to a bench, which may be null. Buttons call the bench
 * directly; what the bench reports comes back through inbox_, whose waker runs TakeEvents on the
 * window's thread, where the model applies the events and the Show methods redraw what changed.
 * Start's state is worked out in ShowReadiness from the settings, the last check, the last refusal
 * and the run's state, so whatever changes one of these must lead there. The bench must be
 * finished before inbox_ goes.
 */
#include "station/station_window.h"

#include "app/thread_waker.h"
#include "station/fitted_label.h"
#include "station/options_panel.h"
#include "station/problems_list.h"
#include "station/results_list.h"
#include "station/shown_text.h"
#include "station/start_readiness.h"
#include "station/station_dialogs.h"
#include "station/tile_board.h"
#include "station/tile_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using korva::station::RunState;

const QString kTitle = QStringLiteral("KORVA Station");
// The digest shown: enough to tell two files apart at a glance.
constexpr int kDigestDigits = 12;
// The side column's width in average characters of the desktop's font, where there is room.
constexpr int kSideColumnCharacters = 50;
// The columns of tiles that have room first: sixteen cables, four by four, on a small screen.
constexpr int kBenchColumns = 4;

// A big count over its caption.
void PlaceCount(QGridLayout* grid, int column, QLabel* count, const QString& caption,
                const QFont& base) {
    count->setFont(Scaled(base, 2.0, QFont::Bold));
    count->setAlignment(Qt::AlignCenter);
    auto* below = new QLabel(caption);
    below->setAlignment(Qt::AlignCenter);
    // A bare number says little to a screen reader, so the count is given its caption as its name.
    count->setAccessibleName(below->text());
    grid->addWidget(count, 0, column);
    grid->addWidget(below, 1, column);
}

} // namespace

StationWindow::StationWindow(korva::station::Bench* bench, StationDialogs& dialogs,
                             const korva::station::BenchSettings& settings, QWidget* parent)
    : QMainWindow(parent), Beep(&QApplication::beep), Tiles(new TileBoard),
      FileName(new FittedLabel(1, Qt::ElideMiddle)), Digest(new QLabel),
      Open(new QPushButton(QStringLiteral("&Open\u2026"))), Problems(new ProblemsList),
      Tag(new QLineEdit), Options(new OptionsPanel(dialogs)),
      Start(new QPushButton(QStringLiteral("S&tart"))),
      Stop(new QPushButton(QStringLiteral("Sto&p"))), RunLine(new QLabel), OkCount(new QLabel),
      FailedCount(new QLabel), Rate(new QLabel), Interrupted(new QLabel),
      Sound(new QCheckBox(QStringLiteral("Sou&nd on a failure"))), Banner(new QWidget),
      BannerText(new FittedLabel(2)), Results(new ResultsList), bench_(bench), dialogs_(dialogs),
      // The bench's threads wake this thread through an eventfd: the events themselves pass
      // only under the inbox's lock, never inside Qt's own queue.
      settings_(settings), inbox_([this] { waker_->Wake(); }), rateTimer_(new QTimer(this)) {
    // The inbox's callback reads waker_ only when an event is pushed. The inbox is first handed
    // out in StartRun, so the waker exists by then.
    waker_ = new ThreadWaker([this] { TakeEvents(); }, this);
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("stationWindow"));

    auto* left = new QVBoxLayout;
    left->addWidget(BannerBox());
    left->addWidget(Tiles, 1);

    auto* central = new QWidget;
    auto* columns = new QHBoxLayout(central);
    columns->addLayout(left, 1);
    columns->addWidget(SideColumn());
    setCentralWidget(central);

    // Loaded before Changed is connected, so filling the panel doesn't run the handler while the
    // window is still being built.
    Options->Load(settings_);
    connect(Options, &OptionsPanel::Changed, this, [this] {
        // The refusal was about the settings as they were, so a change makes it out of date.
        refusal_.clear();
        ShowReadiness();
    });
    connect(Options, &OptionsPanel::FolderNotShown, this,
            [this](const QString& why) { RunLine->setText(why); });
    connect(Open, &QPushButton::clicked, this, &StationWindow::ChooseConfiguration);
    connect(Start, &QPushButton::clicked, this, &StationWindow::StartRun);
    connect(Stop, &QPushButton::clicked, this, &StationWindow::StopRun);
    connect(rateTimer_, &QTimer::timeout, this, &StationWindow::ShowCounts);
    // The hourly rate falls as time passes without results, so it is redrawn each second; ShowRun
    // starts and stops the timer.
    rateTimer_->setInterval(1000);
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);

    // Each side is limited on its own: a screen with 1280 by 720 free gives a window of that size.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(QSize(1366, 768).boundedTo(screen->availableSize()));
    if (!settings_.Configuration.empty())
        UseConfiguration(settings_.Configuration);
    else
        ShowReadiness();
    ShowRun();
    ShowCounts();
}

// The bench's threads push to inbox_, a member of this window, so they must have ended before the
// members are destroyed, which happens after this body.
StationWindow::~StationWindow() {
    if (bench_)
        bench_->Finish();
}

// Built hidden; ShowBanner fills in the problem and shows it. The colours come from the palette,
// which the labels inside inherit, and autoFillBackground is needed for the red to be painted.
QWidget* StationWindow::BannerBox() {
    Banner->setObjectName(QStringLiteral("traceLogBanner"));
    Banner->setAutoFillBackground(true);
    QPalette alarm = Banner->palette();
    alarm.setColor(QPalette::Window, QColor(0xb7, 0x1c, 0x1c));
    alarm.setColor(QPalette::WindowText, Qt::white);
    Banner->setPalette(alarm);
    Banner->setFont(Scaled(font(), 1.2, QFont::Bold));
    auto* bannerLines = new QVBoxLayout(Banner);
    bannerLines->addWidget(BannerText);
    auto* bannerConsequence =
        new QLabel(QStringLiteral("The station stops new plug-ins until it can be written again."));
    bannerConsequence->setWordWrap(true);
    bannerLines->addWidget(bannerConsequence);
    Banner->hide();
    return Banner;
}

QWidget* StationWindow::SideColumn() {
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {Start, Stop}) {
        button->setFont(Scaled(font(), 1.3, QFont::Bold));
        button->setMinimumHeight(button->sizeHint().height() * 5 / 4);
        buttons->addWidget(button);
    }
    Start->setObjectName(QStringLiteral("start"));
    Stop->setObjectName(QStringLiteral("stop"));
    Sound->setObjectName(QStringLiteral("sound"));
    Sound->setChecked(true);
    RunLine->setWordWrap(true);

    auto* resultsCaption = new QLabel(QStringLiteral("&Results"));
    // The caption's shortcut moves the focus to the list, as a label can't take it.
    resultsCaption->setBuddy(Results);
    auto* right = new QVBoxLayout;
    right->addWidget(ConfigurationBox());
    right->addWidget(Options);
    right->addLayout(buttons);
    right->addWidget(RunLine);
    right->addWidget(CountsBox());
    right->addWidget(resultsCaption);
    right->addWidget(Results, 1);
    side_ = new QWidget;
    // Setting the layout makes side_ the parent of the widgets placed in it, most of which were
    // created without one.
    side_->setLayout(right);
    right->setContentsMargins(0, 0, 0, 0);
    // Only a first width: FitSideColumn sets it anew at each resize.
    side_->setFixedWidth(QFontMetrics(font()).averageCharWidth() * kSideColumnCharacters);
    return side_;
}

QWidget* StationWindow::ConfigurationBox() {
    auto* box = new QGroupBox(QStringLiteral("Configuration"));
    FileName->setObjectName(QStringLiteral("fileName"));
    FileName->setFont(Scaled(font(), 1.2, QFont::Bold));
    FileName->setAccessibleName(QStringLiteral("Configuration file"));
    Digest->setObjectName(QStringLiteral("digest"));
    Digest->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Digest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Open->setObjectName(QStringLiteral("open"));
    Open->setShortcut(QKeySequence::Open);
    Problems->setObjectName(QStringLiteral("problems"));
    Problems->setAccessibleName(QStringLiteral("What stops Start"));
    // The list can be reached with the keyboard to read or scroll it, but a click doesn't move the
    // focus there.
    Problems->setFocusPolicy(Qt::TabFocus);
    Tag->setObjectName(QStringLiteral("tag"));
    Tag->setText(QString::fromStdString(settings_.Tag));
    Tag->setPlaceholderText(QStringLiteral("lot or order, kept with every record"));
    // The tag is kept in settings_ as it is typed, whereas the options stay in their panel until
    // Settings collects them.
    connect(Tag, &QLineEdit::textChanged, this,
            [this] { settings_.Tag = Tag->text().toStdString(); });

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FileName, 1);
    fileRow->addWidget(Open);
    auto* tagRow = new QHBoxLayout;
    auto* tagCaption = new QLabel(QStringLiteral("T&ag:"));
    tagCaption->setBuddy(Tag);
    tagRow->addWidget(tagCaption);
    tagRow->addWidget(Tag, 1);
    auto* column = new QVBoxLayout(box);
    column->addLayout(fileRow);
    column->addWidget(Digest);
    column->addWidget(Problems);
    column->addLayout(tagRow);
    return box;
}

QWidget* StationWindow::CountsBox() {
    auto* box = new QWidget;
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    PlaceCount(grid, 0, OkCount, QStringLiteral("\u2714 ok"), font());
    PlaceCount(grid, 1, FailedCount, QStringLiteral("\u2718 failed"), font());
    PlaceCount(grid, 2, Rate, QStringLiteral("modules per hour"), font());
    OkCount->setObjectName(QStringLiteral("okCount"));
    FailedCount->setObjectName(QStringLiteral("failedCount"));
    Rate->setObjectName(QStringLiteral("rate"));
    Interrupted->setObjectName(QStringLiteral("interrupted"));
    // Under the first two counts, across both columns, with the sound box beside it under the
    // rate.
    grid->addWidget(Interrupted, 2, 0, 1, 2);
    grid->addWidget(Sound, 2, 2, Qt::AlignRight);
    return box;
}

// settings_ itself may hold old options, because the panel's are stored into this copy alone. Use
// this method, not settings_, wherever the options matter.
korva::station::BenchSettings StationWindow::Settings() const {
    korva::station::BenchSettings settings = settings_;
    Options->Store(settings);
    return settings;
}

// Marks the window and its tiles only; the records get their mark from the bench, which is told
// when it is constructed.
void StationWindow::MarkAsDemo() {
    demo_ = true;
    setWindowTitle(kTitle + QStringLiteral(" (demo)"));
    Tiles->MarkAsDemo(model_);
}

// Closes without the question about running modules. closeEvent still waits for the run to end.
void StationWindow::CloseUnasked() {
    unasked_ = true;
    close();
}

void StationWindow::TakeEvents() {
    std::vector<korva::station::BenchEvent> events = inbox_.Take();
    QStringList unwritten;
    // The records come from the RunEnded events themselves, gathered before the model is given the
    // events.
    for (const korva::station::BenchEvent& event : events)
        if (const auto* ended = std::get_if<korva::station::RunEnded>(&event))
            for (const std::string& record : ended->Unwritten)
                unwritten << QString::fromStdString(record);
    const korva::station::Changes changes = model_.Apply(events, korva::station::Instant::Now());
    // The box doesn't block, so the tiles, counts and run state below are brought up to date
    // straight away.
    if (!unwritten.isEmpty())
        dialogs_.ShowUnwrittenRecords(this, unwritten.join(QLatin1Char('\n')));
    Tiles->Show(model_, changes.Tiles);
    if (changes.NewResults > 0) {
        Results->Add(model_, changes.NewResults);
        ShowCounts();
    }
    // One beep for each batch, however many failures are in it: three that arrive together sound
    // once. Beep may be empty.
    if (changes.NewFailures > 0 && Sound->isChecked() && Beep)
        Beep();
    if (changes.TraceLog)
        ShowBanner();
    if (changes.Run)
        ShowRun();
}

void StationWindow::ChooseConfiguration() {
    // The chooser opens in the current file's folder. With no file chosen the start is an empty
    // string; QFileInfo would make a folder even of that.
    const QString start =
        settings_.Configuration.empty()
            ? QString()
            : QFileInfo(QString::fromStdString(settings_.Configuration)).absolutePath();
    const QString chosen = dialogs_.ChooseConfiguration(this, start);
    // After a cancel the file, its check and any refusal stay as they were.
    if (!chosen.isEmpty())
        UseConfiguration(chosen.toStdString());
}

void StationWindow::UseConfiguration(const std::string& path) {
    settings_.Configuration = path;
    refusal_.clear();
    // The old check belongs to the old file. Without a bench none replaces it, and it must not
    // vouch for the new path.
    check_.reset();
    if (bench_)
        check_ = bench_->Check(path);
    // The bench gets the path's own bytes; the escaped form is for the labels and must not be used
    // to open the file.
    const QString shown = ShownText(path);
    FileName->setText(QFileInfo(shown).fileName());
    FileName->setToolTip(shown);
    // A file that failed its check has an empty digest and shows "not known", as does one that was
    // not checked. Otherwise 12 of the 64 hex digits are shown, with all of them in the tool tip.
    const QString digest =
        check_ ? QString::fromStdString(check_->Sha256).left(kDigestDigits) : QString();
    Digest->setText(QStringLiteral("SHA-256 ") +
                    (digest.isEmpty() ? QStringLiteral("not known") : digest));
    Digest->setToolTip(check_ ? QString::fromStdString(check_->Sha256) : QString());
    ShowReadiness();
}

void StationWindow::StartRun() {
    // Asks the button as well as the bench, so that a call from elsewhere than a click obeys the
    // same conditions.
    if (!Start->isEnabled() || !bench_)
        return;
    const korva::station::BenchSettings settings = Settings();
    refusal_ = bench_->Start(settings, inbox_);
    // The run's threads may push events before this line, but TakeEvents runs on this same thread
    // and so can't apply them until the model has started. After a refusal the model stays idle.
    if (refusal_.empty())
        model_.Start(korva::station::Instant::Now());
    ShowRun();
}

// Asks the run to stop and returns without waiting for its end. The model's answer comes first:
// where it doesn't take the stop, the bench isn't called.
void StationWindow::StopRun() {
    if (!bench_ || !model_.Stopping())
        return;
    bench_->Stop();
    ShowRun();
}

void StationWindow::ShowReadiness() {
    std::vector<std::string> reasons = ReasonsNotToStart(Settings(), check_, bench_ != nullptr);
    // A refusal is said, but Start may be tried again: what the bench refused may be mended.
    Start->setEnabled(reasons.empty() && model_.Run() == RunState::Idle);
    // Added after Start's state is set, so that it is listed first but doesn't itself keep the
    // button off.
    if (!refusal_.empty())
        reasons.insert(reasons.begin(), "Not started: " + refusal_);
    QStringList problems;
    for (const std::string& reason : reasons)
        problems << QStringLiteral("\u2718 ") + ShownText(reason);
    Problems->Show(problems);
    // UseConfiguration fills these labels when there is a file; without one they are set here.
    if (settings_.Configuration.empty()) {
        FileName->setText(QStringLiteral("no file chosen"));
        Digest->setText(QString());
    }
}

// Sets the controls for the model's state; file, options and tag are fixed for the length of a
// run.
void StationWindow::ShowRun() {
    const RunState run = model_.Run();
    const bool idle = run == RunState::Idle;
    Options->setEnabled(idle);
    Open->setEnabled(idle);
    // Read-only instead of disabled, so that the tag can still be selected and copied during a
    // run.
    Tag->setReadOnly(!idle);
    Stop->setEnabled(run == RunState::Running);
    switch (run) {
    case RunState::Idle:
        RunLine->setText(QStringLiteral("Not running."));
        rateTimer_->stop();
        break;
    case RunState::Running:
        // The time is that of this call, so the method is meant for changes of state: a second
        // call during a run would move the start shown.
        RunLine->setText(QStringLiteral("Running since %1: plug in the modules.")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"))));
        rateTimer_->start();
        break;
    case RunState::Stopping:
        RunLine->setText(QStringLiteral("Stopping: the modules being written stop after their "
                                        "page in flight."));
        break;
    }
    // Start depends on the run's state too, so it is worked out again after each change.
    ShowReadiness();
    ShowCounts();
}

void StationWindow::ShowCounts() {
    const korva::station::Counts& counts = model_.Counted();
    OkCount->setText(QString::number(counts.Ok));
    FailedCount->setText(QString::number(counts.Failed));
    // No value means that there is no rate to show yet, and a dash stands in its place. A rate of
    // 41.6 is shown as "42".
    const std::optional<double> perHour = model_.PerHour(std::chrono::steady_clock::now());
    Rate->setText(perHour ? QString::number(*perHour, 'f', 0) : QStringLiteral("\u2013"));
    Rate->setToolTip(perHour ? QString()
                             : QStringLiteral("Shown once the run has gone on for a minute."));
    // Modules halted by Stop have a line of their own beside the ok and failed counts, empty while
    // there are none.
    Interrupted->setText(counts.Interrupted == 0
                             ? QString()
                             : QStringLiteral("%1 halted by Stop").arg(counts.Interrupted));
}

// An empty problem means that the log can be written, and hides the banner.
void StationWindow::ShowBanner() {
    const std::string& problem = model_.TraceLogProblem();
    BannerText->setText(
        QStringLiteral("\u26a0 The trace log cannot be written: %1").arg(ShownText(problem)));
    Banner->setVisible(!problem.empty());
}

// Gives the tiles room for four columns first and the side column what is left, within limits.
// With characters 8 pixels wide the most is 400: a spare 600 gives 400, a spare 300 gives 300, and
// a spare 150 gives the column's own minimum if that is 250.
void StationWindow::FitSideColumn() {
    const int widest = QFontMetrics(font()).averageCharWidth() * kSideColumnCharacters;
    const QLayout& columns = *centralWidget()->layout();
    const QMargins margins = columns.contentsMargins();
    const int spare = width() - Tiles->WidthFor(kBenchColumns) - margins.left() - margins.right() -
                      columns.spacing();
    side_->setFixedWidth(std::max(side_->minimumSizeHint().width(), std::min(spare, widest)));
}

void StationWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Needs the central widget's layout and side_, both made in the constructor.
    FitSideColumn();
}

void StationWindow::closeEvent(QCloseEvent* event) {
    if (bench_ && model_.Run() != RunState::Idle) {
        // Asked only while a run is going and the close was not an unasked one. Ignoring the event
        // keeps the window open and the run untouched.
        if (!unasked_ && !dialogs_.ConfirmCloseWhileRunning(this)) {
            event->ignore();
            return;
        }
        // Holds the window until the modules in hand have stopped, so the close is accepted only
        // once the run has ended.
        bench_->Finish();
    }
    event->accept();
}
