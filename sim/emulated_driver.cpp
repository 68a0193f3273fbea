/*
 * Emulates the FTDI driver calls on devices held in memory, each with a Wire that carries the
 * bytes both ways. No thread runs here: time moves when a call brings the lines up to the present
 * with Advance, and the calls made through OnDevice do so before they look up their handle. One
 * mutex guards the devices, the handles and the failures a test has set. The two waits release it
 * while they sleep on a shared condition variable, which is notified when a line moves, bytes are
 * written or a plug changes.
 */
#include "sim/emulated_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

namespace korva::sim {
namespace {

// Handles are counted from here, so that none is mistaken for a list position.
constexpr FT_HANDLE kFirstHandle = 0x1000;

// The device id reported in the list: vendor 0x0403, product 0x6001 (FT232R).
constexpr DWORD kDeviceId = 0x04036001;

// Transfers and their polling stay out of a device's call history, so it does not grow with the
// traffic and shows the opening, the settings, the modem status queries and the closing in order.
bool IsLogged(DriverCall call) {
    switch (call) {
    case DriverCall::GetQueueStatus:
    case DriverCall::Read:
    case DriverCall::Write:
    case DriverCall::WaitForReceive:
        return false;
    default:
        return true;
    }
}

// These calls fill in their output even when a failure is set for them, so the caller gets a value
// together with the error.
bool IsQuery(DriverCall call) {
    return call == DriverCall::GetModemStatus || call == DriverCall::GetQueueStatus;
}

// A text in a list node's zeroed field: cut so that the terminator always fits.
template <std::size_t N> void PutText(char (&field)[N], const std::string& text) {
    text.copy(field, N - 1);
}

std::vector<EmulatedDevice> Numbered(std::vector<std::string> descriptions) {
    std::vector<EmulatedDevice> devices;
    devices.reserve(descriptions.size());
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        devices.push_back(NumberedDevice(std::move(descriptions[i]), static_cast<int>(i)));
    return devices;
}

// The path as the list shows it, cut to its field: two devices alike there share a socket.
std::string ListedPath(const EmulatedDevice& device) {
    return device.Path.substr(0, kUsbPathSize - 1);
}

} // namespace

// Index 0 gives serial number "KV000001" on path "1-1", index 11 gives "KV000012" on "1-12".
EmulatedDevice NumberedDevice(std::string description, int index) {
    char serial[sizeof FT_DEVICE_LIST_INFO_NODE::SerialNumber];
    std::snprintf(serial, sizeof serial, "KV%06d", index + 1);
    return {std::move(description), serial, "1-" + std::to_string(index + 1)};
}

EmulatedDriver::EmulatedDriver(std::vector<std::string> descriptions, LineTiming timing)
    : EmulatedDriver(Numbered(std::move(descriptions)), timing) {}

EmulatedDriver::EmulatedDriver(std::span<const EmulatedDevice> devices, LineTiming timing)
    : nextHandle_(kFirstHandle) {
    const Clock::duration byteTime =
        timing == LineTiming::Wire9600 ? kModuleByteTime : Clock::duration::zero();
    // Inserting a path already in the set reports false, so of several devices on one path only
    // the first starts plugged in.
    std::set<std::string> paths;
    devices_.reserve(devices.size());
    for (const EmulatedDevice& device : devices) {
        devices_.emplace_back(device, byteTime);
        // A later device for a socket already taken waits for its turn.
        devices_.back().Plugged = paths.insert(ListedPath(device)).second;
    }
}

// ---- the line ----

void EmulatedDriver::Advance(Clock::time_point now) {
    bool moved = false;
    // Advance stands before the || so that each line is moved on; the other way round, the first
    // line that moved would keep the later ones from advancing.
    for (Device& device : devices_)
        moved = device.Wire.Advance(now) || moved;
    if (moved)
        changed_.notify_all();
}

// Bytes a read can take now: those that have arrived, but a byte delivered alone only by
// itself.
std::size_t EmulatedDriver::Readable(const Device& device, Clock::time_point now) const {
    std::size_t count = 0;
    for (const ModuleLine::LineByte& b : device.Wire.TowardHost()) {
        if (b.At > now)
            break;
        // With two plain bytes ahead of a lone one, this gives 2; once those are taken the lone
        // byte is in front and gives 1, whatever has arrived behind it.
        if (b.Alone)
            return count == 0 ? 1 : count;
        ++count;
    }
    return count;
}

// ---- lookup ----

std::vector<int> EmulatedDriver::DevicesWhere(bool (*test)(const Device&)) const {
    std::vector<int> found;
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (test(devices_[i]))
            found.push_back(static_cast<int>(i));
    return found;
}

// A place in this vector is the position FT_Open takes. Unplugging moves the later devices up: of
// devices 0, 1 and 2 with 1 unplugged, position 1 means device 2.
std::vector<int> EmulatedDriver::Listed() const {
    return DevicesWhere([](const Device& d) { return d.Plugged; });
}

// An index out of range throws std::out_of_range; a negative one does too, as the cast makes it
// huge.
EmulatedDriver::Device& EmulatedDriver::At(int device) {
    return devices_.at(static_cast<std::size_t>(device));
}

EmulatedModule& EmulatedDriver::ModuleOf(int device) {
    Device& d = At(device);
    if (!d.Wire.Module())
        throw std::invalid_argument("device " + std::to_string(device) + " (\"" +
                                    d.Identity.Description + "\") has no module");
    return *d.Wire.Module();
}

// Sets device only when it returns FT_OK. The handle of an unplugged device stays known but dead
// until it is closed, even if the device is plugged in again meanwhile, so its owner is told that
// the device is gone and not that the handle is wrong.
FT_STATUS EmulatedDriver::Lookup(FT_HANDLE handle, Device*& device) {
    const auto it = handles_.find(handle);
    if (it == handles_.end())
        return FT_INVALID_HANDLE;
    if (it->second.Dead)
        return FT_DEVICE_NOT_FOUND;
    device = &devices_[static_cast<std::size_t>(it->second.DeviceIndex)];
    return FT_OK;
}

FT_STATUS EmulatedDriver::Failure(DriverCall call) const {
    return failures_[static_cast<std::size_t>(call)];
}

// The shared path of the calls that act on an open handle. The effect runs with mutex_ held, so it
// must not call a method that takes the lock itself.
template <typename Effect>
FT_STATUS EmulatedDriver::OnDevice(FT_HANDLE handle, DriverCall call, Effect effect) {
    std::lock_guard lock(mutex_);
    Advance(Clock::now());
    Device* device = nullptr;
    if (const FT_STATUS status = Lookup(handle, device); status != FT_OK)
        return status;
    // Logged before the failure is looked at, so a call made to fail still appears in the history;
    // one with a bad or dead handle does not.
    if (IsLogged(call))
        device->Line.Calls.push_back(call);
    const FT_STATUS failure = Failure(call);
    if (failure == FT_OK || IsQuery(call))
        effect(*device);
    return failure;
}

// ---- FtDriver ----

FT_STATUS EmulatedDriver::FT_CreateDeviceInfoList(DWORD* count) {
    if (!count)
        return FT_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    *count = static_cast<DWORD>(Listed().size());
    return Failure(DriverCall::CreateDeviceInfoList);
}

FT_STATUS EmulatedDriver::FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* count) {
    if (!list || !count)
        return FT_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    const std::vector<int> listed = Listed();
    // The count comes in as the room in the list and goes out as the nodes filled: room for 2 with
    // 3 devices plugged in gives the first 2.
    const std::size_t filled = std::min<std::size_t>(*count, listed.size());
    for (std::size_t i = 0; i < filled; ++i) {
        const Device& device = devices_[static_cast<std::size_t>(listed[i])];
        FT_DEVICE_LIST_INFO_NODE& node = list[i];
        // PutText copies no terminator and relies on these zeros; they also leave the texts of an
        // unreadable device empty.
        std::memset(&node, 0, sizeof node);
        const bool held =
            device.OpenHandle != kNoHandle || device.Access == DeviceAccess::HeldElsewhere;
        const bool unreadable = device.Access == DeviceAccess::Unreadable;
        node.Flags = (held ? FT_FLAGS_OPENED : 0) | (unreadable ? FT_FLAGS_NAME_UNREADABLE : 0);
        node.ID = kDeviceId;
        // The index in devices_, which stays the same when other devices come and go, unlike the
        // position in the list.
        node.LocId = static_cast<DWORD>(listed[i]);
        if (!unreadable) {
            PutText(node.SerialNumber, device.Identity.Serial);
            PutText(node.Description, device.Identity.Description);
        }
        PutText(node.UsbPath, device.Identity.Path);
        node.ftHandle = device.OpenHandle;
    }
    *count = static_cast<DWORD>(filled);
    return Failure(DriverCall::GetDeviceInfoList);
}

FT_STATUS EmulatedDriver::FT_Open(int position, FT_HANDLE* handle) {
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = kNoHandle;
    std::lock_guard lock(mutex_);
    // A set failure comes before all other checks, so it hides even a bad position, and it does
    // not count as a refused open.
    if (const FT_STATUS failure = Failure(DriverCall::Open); failure != FT_OK)
        return failure;
    const std::vector<int> listed = Listed();
    if (position < 0 || static_cast<std::size_t>(position) >= listed.size())
        return FT_DEVICE_NOT_FOUND;
    // The position counts plugged devices only and is turned into the lasting index, which the
    // handle then keeps.
    const int index = listed[static_cast<std::size_t>(position)];
    Device& device = devices_[static_cast<std::size_t>(index)];
    if (device.OpenHandle != kNoHandle || device.Access == DeviceAccess::HeldElsewhere)
        return FT_DEVICE_BUSY; // held open already
    if (device.Access == DeviceAccess::Denied || device.Access == DeviceAccess::Unreadable)
        return FT_ACCESS_DENIED;
    // The time runs from the first open that meets the refusal, not from RefuseOpens. With a
    // duration of 500 ms, opens 0 and 499 ms after that first one are refused and counted; one at
    // 500 ms removes the refusal and goes through.
    if (OpenRefusal* refusal = device.Refusal ? &*device.Refusal : nullptr) {
        const Clock::time_point now = Clock::now();
        if (!refusal->Until)
            refusal->Until = now + refusal->Duration;
        if (now < *refusal->Until) {
            ++device.RefusedOpens;
            return refusal->Status;
        }
        device.Refusal.reset();
    }
    // Each opening takes a new number, so a handle left from an earlier one does not reach this
    // one.
    device.OpenHandle = nextHandle_++;
    handles_[device.OpenHandle] = {index, false};
    // Settings and call history start afresh with each opening. Closing leaves them in place, so
    // they can still be looked at afterwards.
    device.Line = LineSettings{};
    device.Line.Calls.push_back(DriverCall::Open);
    *handle = device.OpenHandle;
    return FT_OK;
}

FT_STATUS EmulatedDriver::FT_Close(FT_HANDLE handle) {
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end())
        return FT_INVALID_HANDLE;
    // Closing is what finally forgets a dead handle. The first close reports the missing device, a
    // second one FT_INVALID_HANDLE.
    if (it->second.Dead) {
        handles_.erase(it);
        return FT_DEVICE_NOT_FOUND;
    }
    Device& device = devices_[static_cast<std::size_t>(it->second.DeviceIndex)];
    device.Line.Calls.push_back(DriverCall::Close);
    // With a failure set, the device stays open and the handle valid, so the close can be tried
    // again once the failure is cleared.
    if (const FT_STATUS failure = Failure(DriverCall::Close); failure != FT_OK)
        return failure;
    device.OpenHandle = kNoHandle;
    device.Wire.DropTowardHost(); // what the driver had buffered goes with the handle
    handles_.erase(it);
    return FT_OK;
}

FT_STATUS EmulatedDriver::FT_ResetDevice(FT_HANDLE handle) {
    // Drops the bytes of both directions but keeps the line settings, such as the baud rate.
    return OnDevice(handle, DriverCall::ResetDevice, [](Device& d) {
        ++d.Line.ResetCount;
        d.Wire.DropTowardHost();
        d.Wire.DropTowardModule();
    });
}

FT_STATUS EmulatedDriver::FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) {
    return OnDevice(handle, DriverCall::SetBaudRate,
                    [&](Device& d) { d.Line.BaudRate = baudRate; });
}

FT_STATUS EmulatedDriver::FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength,
                                                    UCHAR stopBits, UCHAR parity) {
    return OnDevice(handle, DriverCall::SetDataCharacteristics, [&](Device& d) {
        d.Line.WordLength = wordLength;
        d.Line.StopBits = stopBits;
        d.Line.Parity = parity;
    });
}

FT_STATUS EmulatedDriver::FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
    return OnDevice(handle, DriverCall::SetFlowControl, [&](Device& d) {
        d.Line.FlowMode = mode;
        d.Line.Xon = xon;
        d.Line.Xoff = xoff;
    });
}

FT_STATUS EmulatedDriver::FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventCharEnabled,
                                      UCHAR errorChar, UCHAR errorCharEnabled) {
    return OnDevice(handle, DriverCall::SetChars, [&](Device& d) {
        d.Line.EventChar = eventChar;
        d.Line.EventCharEnabled = eventCharEnabled;
        d.Line.ErrorChar = errorChar;
        d.Line.ErrorCharEnabled = errorCharEnabled;
    });
}

FT_STATUS EmulatedDriver::FT_SetEventNotification(FT_HANDLE handle, DWORD eventMask, void*) {
    // Only the mask is recorded; the event object passed in is not used, and a client waits
    // through WaitForReceive instead.
    return OnDevice(handle, DriverCall::SetEventNotification,
                    [&](Device& d) { d.Line.EventMask = eventMask; });
}

FT_STATUS EmulatedDriver::FT_SetDtr(FT_HANDLE handle) {
    return OnDevice(handle, DriverCall::SetDtr, [](Device& d) { d.Line.Dtr = true; });
}

FT_STATUS EmulatedDriver::FT_ClrDtr(FT_HANDLE handle) {
    return OnDevice(handle, DriverCall::ClrDtr, [](Device& d) { d.Line.Dtr = false; });
}

FT_STATUS EmulatedDriver::FT_SetRts(FT_HANDLE handle) {
    return OnDevice(handle, DriverCall::SetRts, [](Device& d) { d.Line.Rts = true; });
}

FT_STATUS EmulatedDriver::FT_ClrRts(FT_HANDLE handle) {
    return OnDevice(handle, DriverCall::ClrRts, [](Device& d) { d.Line.Rts = false; });
}

FT_STATUS EmulatedDriver::FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeoutMs,
                                         DWORD writeTimeoutMs) {
    return OnDevice(handle, DriverCall::SetTimeouts, [&](Device& d) {
        d.Line.ReadTimeoutMs = readTimeoutMs;
        d.Line.WriteTimeoutMs = writeTimeoutMs;
    });
}

FT_STATUS EmulatedDriver::FT_Purge(FT_HANDLE handle, DWORD mask) {
    return OnDevice(handle, DriverCall::Purge, [&](Device& d) {
        // Holds the latest mask, not the sum of all purges. A mask with both bits drops both
        // directions.
        d.Line.PurgeMask = mask;
        if (mask & FT_PURGE_RX)
            d.Wire.DropTowardHost();
        if (mask & FT_PURGE_TX)
            d.Wire.DropTowardModule();
    });
}

FT_STATUS EmulatedDriver::FT_GetModemStatus(FT_HANDLE handle, DWORD* modemStatus) {
    if (!modemStatus)
        return FT_INVALID_PARAMETER;
    return OnDevice(handle, DriverCall::GetModemStatus,
                    [&](Device& d) { *modemStatus = d.ModemStatus; });
}

FT_STATUS EmulatedDriver::FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) {
    if (!bytesWaiting)
        return FT_INVALID_PARAMETER;
    return OnDevice(handle, DriverCall::GetQueueStatus, [&](Device& d) {
        *bytesWaiting = static_cast<DWORD>(Readable(d, Clock::now()));
    });
}

FT_STATUS EmulatedDriver::FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead,
                                  DWORD* bytesRead) {
    if (!buffer || !bytesRead)
        return FT_INVALID_PARAMETER;
    *bytesRead = 0;
    // The count is already 0 here, so a call that fails reports no bytes.
    return OnDevice(handle, DriverCall::Read, [&](Device& d) {
        // Takes what is readable now and does not wait: an empty line gives FT_OK with 0 bytes,
        // whatever read timeout is set.
        const std::size_t count = std::min<std::size_t>(bytesToRead, Readable(d, Clock::now()));
        d.Wire.Take(count, static_cast<std::uint8_t*>(buffer));
        *bytesRead = static_cast<DWORD>(count);
    });
}

FT_STATUS EmulatedDriver::FT_Write(FT_HANDLE handle, const void* buffer, DWORD bytesToWrite,
                                   DWORD* bytesWritten) {
    if (!buffer || !bytesWritten)
        return FT_INVALID_PARAMETER;
    *bytesWritten = 0;
    return OnDevice(handle, DriverCall::Write, [&](Device& d) {
        // The whole buffer is accepted at once, however long the line needs to carry it; the write
        // timeout plays no part.
        d.Wire.Send(std::span(static_cast<const std::uint8_t*>(buffer), bytesToWrite),
                    Clock::now());
        *bytesWritten = bytesToWrite;
        // A wait already asleep chose its wake-up time before these bytes were sent, so it must
        // look at the line again.
        changed_.notify_all();
    });
}

FT_STATUS EmulatedDriver::WaitForReceive(FT_HANDLE handle, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Fixed once, so wake-ups that bring nothing do not lengthen the wait.
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        const Clock::time_point now = Clock::now();
        Advance(now);
        Device* device = nullptr;
        // Looked up again on each round, because the lock is released during the sleep and the
        // device may have been unplugged meanwhile.
        if (const FT_STATUS status = Lookup(handle, device); status != FT_OK)
            return status;
        if (const FT_STATUS failure = Failure(DriverCall::WaitForReceive); failure != FT_OK)
            return failure;
        // FT_OK also stands for a limit that has passed without a byte, so the caller has to ask
        // how many are waiting.
        if (Readable(*device, now) > 0 || now >= deadline)
            return FT_OK;
        // No thread moves the line, so the wait must wake by itself when something is due: with
        // 100 ms left and an arrival in 3 ms it sleeps 3 ms, with nothing on its way until the
        // deadline.
        const auto next = device->Wire.NextArrival(now);
        changed_.wait_until(lock, next ? std::min(*next, deadline) : deadline);
    }
}

// ---- test controls ----

void EmulatedDriver::FailCall(DriverCall call, FT_STATUS status) {
    std::lock_guard lock(mutex_);
    // Holds for every device and each later call of this kind, until it is set to another status;
    // FT_OK ends it.
    failures_[static_cast<std::size_t>(call)] = status;
}

void EmulatedDriver::SetModuleFault(int device, ModuleFault fault, int count, int after) {
    std::lock_guard lock(mutex_);
    ModuleOf(device).SetFault(fault, count, after);
}

std::size_t EmulatedDriver::ReleaseHeldAnswers(int device) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    Advance(now);
    const std::size_t released = At(device).Wire.ReleaseHeld(now);
    // A client asleep in WaitForReceive may be waiting for just these answers.
    changed_.notify_all();
    return released;
}

std::size_t EmulatedDriver::TowardPc(int device) {
    std::lock_guard lock(mutex_);
    Advance(Clock::now());
    return At(device).Wire.TowardHost().size();
}

std::size_t EmulatedDriver::HeldAnswers(int device) {
    std::lock_guard lock(mutex_);
    Advance(Clock::now());
    return At(device).Wire.Held();
}

void EmulatedDriver::ClearModuleFaults(int device) {
    std::lock_guard lock(mutex_);
    ModuleOf(device).ClearFaults();
}

void EmulatedDriver::Unplug(int device) {
    std::lock_guard lock(mutex_);
    Device& d = At(device);
    d.Plugged = false;
    // The device is free at once, though its former owner may not have closed yet.
    d.OpenHandle = kNoHandle;
    d.Wire.DropTowardModule();
    d.Wire.DropTowardHost();
    // Every handle of this device is marked, including any left unclosed from before. The entries
    // stay, so that later calls get FT_DEVICE_NOT_FOUND.
    for (auto& [handle, port] : handles_)
        if (port.DeviceIndex == device)
            port.Dead = true;
    // Ends a WaitForReceive on this device early: it wakes, finds its handle dead and returns
    // without using up its limit.
    changed_.notify_all();
}

void EmulatedDriver::Replug(int device) {
    std::lock_guard lock(mutex_);
    Device& d = At(device);
    // Only one plugged device may hold a path, compared as the list shows it. The check comes
    // before any change, so a throw leaves the device as it was.
    for (const Device& other : devices_)
        if (&other != &d && other.Plugged && ListedPath(other.Identity) == ListedPath(d.Identity))
            throw std::logic_error("USB path \"" + d.Identity.Path + "\" is taken");
    d.Plugged = true;
    // The receiver starts anew, while handles from before the unplugging stay dead: the device has
    // to be opened again.
    if (EmulatedModule* module = d.Wire.Module())
        module->ResetReceiver();
    changed_.notify_all();
}

void EmulatedDriver::SetAccess(int device, DeviceAccess access) {
    std::lock_guard lock(mutex_);
    // Takes effect on the list and on later opens; a handle that is already open goes on working.
    At(device).Access = access;
}

void EmulatedDriver::RefuseOpens(int device, FT_STATUS status, std::chrono::milliseconds duration) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier refusal. The end is left empty for the first open to set, and the count
    // of refused opens runs on.
    At(device).Refusal = OpenRefusal{status, duration, std::nullopt};
}

int EmulatedDriver::RefusedOpens(int device) {
    std::lock_guard lock(mutex_);
    return At(device).RefusedOpens;
}

void EmulatedDriver::SetModemStatus(int device, DWORD status) {
    std::lock_guard lock(mutex_);
    At(device).ModemStatus = status;
}

std::vector<int> EmulatedDriver::ModuleDevices() const {
    // Which devices have a module is fixed at construction: no lock needed.
    return DevicesWhere([](const Device& d) { return d.Wire.Module() != nullptr; });
}

LineSettings EmulatedDriver::Line(int device) {
    std::lock_guard lock(mutex_);
    return At(device).Line;
}

bool EmulatedDriver::IsOpen(int device) {
    std::lock_guard lock(mutex_);
    // False as soon as the device is unplugged, even while its owner still has the dead handle.
    return At(device).OpenHandle != kNoHandle;
}

EepromBytes EmulatedDriver::Eeprom(int device) {
    std::lock_guard lock(mutex_);
    // Bytes due by now reach the module first, so the copy returned includes what they have
    // changed.
    Advance(Clock::now());
    return ModuleOf(device).Eeprom();
}

void EmulatedDriver::SetEeprom(int device, const EepromBytes& image) {
    std::lock_guard lock(mutex_);
    ModuleOf(device).Eeprom() = image;
}

FirmwareStore EmulatedDriver::Firmware(int device) {
    std::lock_guard lock(mutex_);
    Advance(Clock::now());
    return ModuleOf(device).Firmware();
}

ModuleCounters EmulatedDriver::Counters(int device) {
    std::lock_guard lock(mutex_);
    Advance(Clock::now());
    return ModuleOf(device).Counters();
}

std::vector<ReceivedFrame> EmulatedDriver::Frames(int device) {
    std::lock_guard lock(mutex_);
    Advance(Clock::now());
    return ModuleOf(device).Frames();
}

bool EmulatedDriver::WaitForCounters(int device,
                                     const std::function<bool(const ModuleCounters&)>& condition,
                                     std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    const Clock::time_point deadline = Clock::now() + limit;
    // A device without a module throws here, before any waiting.
    const EmulatedModule& module = ModuleOf(device);
    for (;;) {
        const Clock::time_point now = Clock::now();
        Advance(now);
        // Tested before the deadline, so a limit of zero still gives true when the condition
        // already holds. It runs with mutex_ held and must judge by the counters passed to it,
        // without calling the driver.
        if (condition(module.Counters()))
            return true;
        if (now >= deadline)
            return false;
        const auto next = At(device).Wire.NextArrival(now);
        changed_.wait_until(lock, next ? std::min(*next, deadline) : deadline);
    }
}

} // namespace korva::sim
