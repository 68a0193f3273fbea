/*
 * Turns the state of listed devices into clauses for logs, messages and lists. WhatWasSeen and
 * WhatStandsInTheWay count the devices of each sort and pass the count to Say, which picks a
 * wording from kWords and fills in its placeholders. Sentence and Joined then shape finished
 * clauses for display. Nothing here keeps state between calls.
 */
#include "link/device_findings.h"

#include "link/device_list.h"

#include <algorithm>
#include <array>

namespace korva {
namespace {

// How to get access to a module: the package's udev rule grants it when the module is
// plugged in, so it must be plugged in again after the rule is installed.
constexpr std::string_view kRemedy =
    "install the korva-configurator package (or its udev rule 70-korva-ftdi.rules) and "
    "re-plug the module";

// One row per finding. A wording without a placeholder simply ignores the value offered for it.
struct FindingWords {
    Finding Kind;
    std::string_view One;   // of one device; {device} stands for its name
    std::string_view Many;  // of {n} devices
    std::string_view Label; // beside one such device in a list; empty: none
};

// {remedy} stands for kRemedy.
constexpr std::array kWords = {
    FindingWords{Finding::NoModule, "no KORVA module found", "no KORVA module found", ""},
    FindingWords{Finding::NoFtdiDevice, "no FTDI device is plugged in",
                 "no FTDI device is plugged in", ""},
    FindingWords{Finding::OtherDevices, "1 FTDI device found; it is not a KORVA module",
                 "{n} FTDI devices found, none of them a KORVA module", ""},
    FindingWords{Finding::UnreadableDevices,
                 "1 FTDI device found whose name cannot be read, most likely for lack of "
                 "permission: {remedy}",
                 "{n} FTDI devices found whose names cannot be read, most likely for lack of "
                 "permission: {remedy}",
                 "cannot be read: no permission?"},
    FindingWords{Finding::InUse, "{device} is in use by another program",
                 "{n} KORVA modules are in use by another program", "busy"},
    FindingWords{Finding::NoPermission, "no permission to open the USB device: {remedy}",
                 "no permission to open the USB device: {remedy}", ""},
};

// The search result is dereferenced without an end check, so every Finding needs a row in kWords;
// a new enumerator must get one too.
const FindingWords& WordsOf(Finding finding) {
    return *std::ranges::find(kWords, finding, &FindingWords::Kind);
}

// Replaces the first occurrence only and leaves the text alone when there is none, so a wording
// may hold each placeholder once.
void Replace(std::string& text, std::string_view placeholder, std::string_view value) {
    if (const std::size_t at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), value);
}

// The test may be a function or a pointer to a bool member, since count_if calls it through
// std::invoke.
template <typename Test> std::size_t CountOf(const std::vector<ListedDevice>& devices, Test test) {
    return static_cast<std::size_t>(std::ranges::count_if(devices, test));
}

bool Unreadable(const ListedDevice& device) {
    return !device.Readable;
}

} // namespace

// Only a count of exactly 1 takes the singular wording. InUse with 1 and "KORVA KV000001" gives
// "KORVA KV000001 is in use by another program"; with 2 it gives "2 KORVA modules are in use by
// another program", and the name goes unused.
std::string Say(Finding finding, std::size_t count, const std::string& device) {
    const FindingWords& words = WordsOf(finding);
    std::string clause(count == 1 ? words.One : words.Many);
    Replace(clause, "{n}", std::to_string(count));
    Replace(clause, "{device}", device);
    Replace(clause, "{remedy}", kRemedy);
    return clause;
}

std::string_view Label(Finding finding) {
    return WordsOf(finding).Label;
}

// Only ASCII a to z is raised, so a clause starting with a digit, such as "1 FTDI device found",
// keeps its start and just gains the full stop.
std::string Sentence(std::string clause) {
    if (!clause.empty() && clause.front() >= 'a' && clause.front() <= 'z')
        clause.front() = static_cast<char>(clause.front() - 'a' + 'A');
    return clause + '.';
}

std::string Joined(const std::vector<std::string>& clauses) {
    std::string message;
    for (const std::string& clause : clauses)
        message += (message.empty() ? "" : "; ") + clause;
    return message;
}

std::string ModuleName(const ListedDevice& device) {
    std::string name(kModuleDescription);
    if (!device.Serial.empty())
        name += ' ' + device.Serial;
    if (!device.Path.empty())
        name += " at " + device.Path;
    return name;
}

// Expects a list without a KORVA module, because every readable device is counted as another
// device. Two readable devices and one unreadable give two clauses: "2 FTDI devices found, none of
// them a KORVA module", then the one about a single unreadable device.
std::vector<std::string> WhatWasSeen(const std::vector<ListedDevice>& devices) {
    if (devices.empty())
        return {Say(Finding::NoFtdiDevice)};
    std::vector<std::string> seen;
    if (const std::size_t others = CountOf(devices, &ListedDevice::Readable); others > 0)
        seen.push_back(Say(Finding::OtherDevices, others));
    if (const std::size_t unreadable = CountOf(devices, Unreadable); unreadable > 0)
        seen.push_back(Say(Finding::UnreadableDevices, unreadable));
    return seen;
}

std::vector<std::string> WhatStandsInTheWay(const std::vector<ListedDevice>& devices) {
    std::vector<std::string> obstacles;
    std::vector<ListedDevice> held;
    // Busy devices that are not modules are passed over. The copy keeps the list's order, so
    // front() is the first held module, whose name appears only when it is the sole one.
    std::ranges::copy_if(devices, std::back_inserter(held),
                         [](const ListedDevice& d) { return d.IsModule && d.Busy; });
    if (!held.empty())
        obstacles.push_back(Say(Finding::InUse, held.size(), ModuleName(held.front())));
    if (const std::size_t unreadable = CountOf(devices, Unreadable); unreadable > 0)
        obstacles.push_back(Say(Finding::UnreadableDevices, unreadable));
    return obstacles;
}

} // namespace korva
