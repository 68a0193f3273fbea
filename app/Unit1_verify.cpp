// Where a configuration read's events go: the pages (Read from device), a comparison with the
// pages (Compare with device), or the check of the write before it (Verify after write).

#include "Unit1.h"

#include "text_bytes.h"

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
    CommandGiven(ReadUse::Compare);
    Session.ReadConfiguration();
}

void TForm1::CommandGiven(std::optional<ReadUse> read) {
    verifyPending_ = false;
    if (runningRead_ != ReadUse::Show)
        runningRead_ = ReadUse::Ignore;
    if (read)
        postedRead_ = *read;
}

void TForm1::ShowTransferLine(const korva::LogLine& line) {
    if (line.Transfer != korva::Command::ConfigRead || !readIsReadBack_)
        AppendLog(BytesToText(line.Text));
}

void TForm1::ShowProgress(const korva::Progress& progress) {
    const auto done = static_cast<int>(progress.Done);
    const auto total = static_cast<int>(progress.Total);
    switch (progress.Transfer) {
    case korva::Command::FirmwareUpload:
        // Its range was set when the file was loaded.
        ProgressBar1->setValue(std::min(done, ProgressBar1->maximum()));
        return;
    case korva::Command::ConfigWrite:
        // A verified write runs the bar on through its read-back's pages.
        if (progress.Done == 0)
            ProgressBar1->setRange(0, verifyPending_ ? 2 * total : total);
        ProgressBar1->setValue(done);
        return;
    case korva::Command::ConfigRead:
        // A read's start: it serves what the command that started it posted it for.
        if (progress.Done == 0) {
            runningRead_ = postedRead_;
            readIsReadBack_ = runningRead_ == ReadUse::ReadBack;
        }
        if (runningRead_ == ReadUse::Ignore)
            return;
        if (runningRead_ == ReadUse::ReadBack) {
            ProgressBar1->setValue(ProgressBar1->maximum() - total + done);
            return;
        }
        if (progress.Done == 0)
            ProgressBar1->setRange(0, total);
        ProgressBar1->setValue(done);
        return;
    case korva::Command::None:
        return;
    }
}

void TForm1::TakeReadImage(const korva::ImageBytes& image, bool checksumHolds) {
    switch (runningRead_) {
    case ReadUse::Show:
        if (checksumHolds)
            DecodeConfigImage(image);
        return;
    case ReadUse::Compare:
        // The checksum message has been logged; a broken image is not worth comparing.
        if (checksumHolds)
            CompareWithPages(image);
        return;
    case ReadUse::ReadBack:
        Verify(image);
        return;
    case ReadUse::Ignore:
        return;
    }
}

void TForm1::TakeTransferEnd(const korva::TransferEnd& end) {
    if (end.Transfer == korva::Command::ConfigRead && runningRead_ != ReadUse::Show) {
        // Its own lines are not shown: say that the write went unchecked. (A read-back whose
        // image fails its checksum is verified, and names what differs.)
        if (runningRead_ == ReadUse::ReadBack && end.Outcome != korva::TransferOutcome::Completed &&
            end.Outcome != korva::TransferOutcome::ImageChecksumFailed)
            AppendLog(kVerifyNotDone.arg(end.PagesDone).arg(end.PagesTotal));
        // A further answer after the end must not compare or verify again.
        runningRead_ = ReadUse::Ignore;
        return;
    }
    if (end.Transfer == korva::Command::ConfigWrite &&
        end.Outcome == korva::TransferOutcome::Completed && std::exchange(verifyPending_, false)) {
        postedRead_ = ReadUse::ReadBack;
        Session.ReadConfiguration();
    }
}

void TForm1::Verify(const korva::ImageBytes& readBack) {
    // The image of the write last given: only this thread replaces it.
    const korva::ImageDifferences differences = korva::CompareImages(ConfigImage, readBack);
    if (!differences.Any()) {
        AppendLog(kVerifyPassed);
        return;
    }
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
