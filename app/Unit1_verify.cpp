// Where a configuration read's events go, by the command they belong to: the pages (Read from
// device), a comparison with the pages (Compare with device), or the verify line of a write
// (Verify after write).

#include "app/Unit1.h"

#include "app/text_bytes.h"

#include "config/decoder.h"
#include "config/field_compare.h"
#include "config/field_table.h"

#include <QProgressBar>

#include <algorithm>
#include <ranges>
#include <string>
#include <vector>

namespace {

const QString kVerifyCaption = QStringLiteral("Verify");
const QString kVerifyPassed = QStringLiteral("Verify: the module holds the written configuration.");
const QString kVerifyFailed = QStringLiteral("Verify failed: ");
const QString kModuleMatches = QStringLiteral("The module matches the pages.");
const QString kVerifyNotDone =
    QStringLiteral("Verify not done: the read-back stopped after %1 of %2 pages.");

// A line naming every differing field would run past any log pane.
constexpr std::size_t kMostNamedFields = 5;

} // namespace

void TForm1::Comparewithdevice1Click() {
    CommandGiven();
    NoteIfNotConnected(QStringLiteral("Compare with device"));
    compareRead_ = Session.ReadConfiguration();
}

void TForm1::CommandGiven() {
    compareRead_ = korva::kNoCommand;
    verifiedWrite_ = korva::kNoCommand;
}

void TForm1::ShowTransferLine(const korva::LogLine& line) {
    // The write's lines and its verify line say all a read-back's lines would.
    if (line.Phase != korva::TransferPhase::ReadBack)
        AppendLog(BytesToText(line.Text));
}

void TForm1::ShowProgress(const korva::Progress& progress) {
    const auto done = static_cast<int>(progress.Done);
    const auto total = static_cast<int>(progress.Total);
    switch (progress.Phase) {
    case korva::TransferPhase::Firmware:
        // Its range was set when the file was loaded.
        ProgressBar1->setValue(std::min(done, ProgressBar1->maximum()));
        return;
    case korva::TransferPhase::Write:
        // A verified write runs the bar on through its read-back's pages.
        if (progress.Done == 0)
            ProgressBar1->setRange(0, progress.Id == verifiedWrite_ ? 2 * total : total);
        ProgressBar1->setValue(done);
        return;
    case korva::TransferPhase::ReadBack:
        if (progress.Id == verifiedWrite_)
            ProgressBar1->setValue(ProgressBar1->maximum() - total + done);
        return;
    case korva::TransferPhase::Read:
        if (progress.Id != showRead_ && progress.Id != compareRead_)
            return;
        if (progress.Done == 0)
            ProgressBar1->setRange(0, total);
        ProgressBar1->setValue(done);
        return;
    }
}

void TForm1::TakeReadImage(const korva::ReadImage& read) {
    // The checksum message has been logged; a broken image is neither shown nor compared.
    if (!read.ChecksumHolds)
        return;
    if (read.Id == compareRead_)
        CompareWithPages(read.Image);
    else if (read.Id == showRead_)
        DecodeConfigImage(read.Image);
}

void TForm1::TakeTransferEnd(const korva::TransferEnd& end) {
    // A worker that lost its device must not be followed by one polling the dead handle.
    if (end.Outcome == korva::TransferOutcome::ConnectionLost)
        restartAfterStop_ = false;
    // A further answer after the end must not compare again.
    if (end.Id == compareRead_)
        compareRead_ = korva::kNoCommand;
}

void TForm1::TakeVerifyOutcome(const korva::VerifyOutcome& outcome) {
    // Another command given since has made this one's outcome moot.
    if (outcome.Id != verifiedWrite_)
        return;
    verifiedWrite_ = korva::kNoCommand;
    switch (outcome.Result) {
    case korva::VerifyResult::Holds:
        AppendLog(kVerifyPassed);
        return;
    case korva::VerifyResult::Differs:
        ShowVerifyFailure(outcome.Differences);
        return;
    case korva::VerifyResult::NotDone:
        // A write cut short has said so in its own line; a read-back's lines are not shown.
        if (outcome.End.Phase == korva::TransferPhase::ReadBack)
            AppendLog(kVerifyNotDone.arg(outcome.End.PagesDone).arg(outcome.End.PagesTotal));
        return;
    }
}

void TForm1::ShowVerifyFailure(const korva::ImageDifferences& differences) {
    QStringList names;
    for (const korva::Field* field : differences.Fields | std::views::take(kMostNamedFields))
        names << BytesToText(field->Label);
    if (names.isEmpty())
        names << BytesToText(differences.Elsewhere);
    const QString text = kVerifyFailed + names.join(QStringLiteral(", ")) + '.';
    AppendLog(text);
    // Not from inside the worker's step: the box's modal loop would hold the worker.
    QMetaObject::invokeMethod(
        this,
        [this, text] { boxes_.ShowMessage(this, QMessageBox::Warning, kVerifyCaption, text); },
        Qt::QueuedConnection);
}

void TForm1::CompareWithPages(const korva::ImageBytes& image) {
    korva::PageValues module;
    korva::DecodeConfigImage(image, module);
    const korva::PageValues pages = ReadPageValues();
    const std::vector<const korva::Field*> differing = korva::DifferingFields(pages, module);
    if (differing.empty())
        AppendLog(kModuleMatches);
    for (const korva::Field* field : differing) {
        const QString label = BytesToText(field->Label);
        // A log is copied into reports; the SIM's PIN stays out of it.
        if (field->Secret)
            AppendLog(label + QStringLiteral(": differs (not shown)"));
        else
            AppendLog(QStringLiteral("%1: pages '%2', module '%3'")
                          .arg(label, BytesToText(korva::FieldValueText(*field, pages)),
                               BytesToText(korva::FieldValueText(*field, module))));
    }
}
