#include "link/ftdi_driver.h"

#include <algorithm>
#include <array>
#include <climits>
#include <ftdi.h>
#include <libusb.h>
#include <string>
#include <thread>
#include <utility>

namespace korva {
namespace {

using Clock = std::chrono::steady_clock;

// The chip hands received bytes over when its latency timer expires; the module's answers
// are far shorter than a USB packet, so this timer decides their delay.
constexpr unsigned char kLatencyTimerMs = 2;
constexpr std::chrono::milliseconds kLatencyTimer{kLatencyTimerMs};
// After a write, an answer may come for this long: the longest frame takes 142 ms on the
// wire, and the module needs time to store a page. Until then WaitForReceive polls the chip.
constexpr std::chrono::milliseconds kAnswerWindow{1000};
// libusb's default, until FT_SetTimeouts sets the driver's timeouts.
constexpr std::chrono::milliseconds kDefaultReadTimeout{5000};
// The most bytes one fill moves into the driver's buffer.
constexpr std::size_t kReadChunk = 512;
// The USB port path is at most 7 hubs deep.
constexpr int kMaxPortDepth = 7;
// Room for a USB string descriptor.
constexpr int kStringSize = 256;

constexpr FT_HANDLE kFirstHandle = 1;

struct FtdiContext {
    ftdi_context* Context;
    explicit FtdiContext(ftdi_context* context) : Context(context) {}
    ~FtdiContext() {
        if (Context)
            ftdi_free(Context);
    }
    FtdiContext(const FtdiContext&) = delete;
    FtdiContext& operator=(const FtdiContext&) = delete;
    ftdi_context* Release() { return std::exchange(Context, nullptr); }
};

// A string descriptor; empty when the device has none or it cannot be read.
std::string UsbString(libusb_device_handle* handle, std::uint8_t index) {
    if (index == 0)
        return {};
    std::array<unsigned char, kStringSize> text{};
    const int length = libusb_get_string_descriptor_ascii(handle, index, text.data(), kStringSize);
    return length > 0 ? std::string(reinterpret_cast<const char*>(text.data()),
                                    static_cast<std::size_t>(length))
                      : std::string();
}

// The product string and serial number over USB; where they cannot be read (no permission
// on the device node), the ones the kernel publishes in sysfs, which need no access to the
// device. The port path names the device's sysfs folder, which also tells whether a program
// holds the device. The device is opened, never claimed: a program that holds it keeps it.
void ReadStrings(libusb_device* device, const std::filesystem::path& sysfsDevices,
                 UsbDeviceEntry& entry) {
    std::array<std::uint8_t, kMaxPortDepth> ports{};
    const int depth = libusb_get_port_numbers(device, ports.data(), kMaxPortDepth);
    if (depth > 0)
        entry.UsbPath = SysfsDeviceName(entry.Bus, std::span(ports.data(), std::size_t(depth)));

    libusb_device_descriptor descriptor{};
    libusb_device_handle* handle = nullptr;
    int opened = LIBUSB_ERROR_OTHER;
    if (libusb_get_device_descriptor(device, &descriptor) == LIBUSB_SUCCESS)
        opened = libusb_open(device, &handle);
    if (opened == LIBUSB_SUCCESS) {
        entry.Description = UsbString(handle, descriptor.iProduct);
        entry.Serial = UsbString(handle, descriptor.iSerialNumber);
        libusb_close(handle);
    }
    if (!entry.UsbPath.empty()) {
        const std::filesystem::path folder = sysfsDevices / entry.UsbPath;
        if (entry.Description.empty())
            entry.Description = ReadSysfsAttribute(folder, "product");
        if (entry.Serial.empty())
            entry.Serial = ReadSysfsAttribute(folder, "serial");
        entry.Claimed = ClaimedByProgram(sysfsDevices, entry.UsbPath);
    }
    entry.NameUnreadable = opened == LIBUSB_ERROR_ACCESS && entry.Description.empty();
}

// Why a call on an open device failed: the device is gone, or some other fault. Asks the
// chip for its modem status, which fails with "no device" once it was unplugged.
FT_STATUS DeviceFailure(ftdi_context* context) {
    std::array<unsigned char, 2> status{};
    const int result = libusb_control_transfer(
        context->usb_dev, FTDI_DEVICE_IN_REQTYPE, SIO_POLL_MODEM_STATUS_REQUEST, 0, context->index,
        status.data(), status.size(), context->usb_read_timeout);
    return result == LIBUSB_ERROR_NO_DEVICE ? FT_DEVICE_NOT_FOUND : FT_IO_ERROR;
}

FT_STATUS Checked(ftdi_context* context, int result) {
    return result < 0 ? DeviceFailure(context) : FT_OK;
}

} // namespace

struct FtdiDriver::Device {
    std::mutex Mutex;
    ftdi_context* Context; // null once closed
    std::uint8_t Bus;
    std::uint8_t Address;
    ReceiveBuffer Received;
    std::chrono::milliseconds ReadTimeout = kDefaultReadTimeout;
    Clock::time_point LastWrite{};

    Device(ftdi_context* context, std::uint8_t bus, std::uint8_t address)
        : Context(context), Bus(bus), Address(address) {}
    ~Device() { Close(); }

    void Close() {
        if (!Context)
            return;
        ftdi_usb_close(Context);
        ftdi_free(Context);
        Context = nullptr;
    }

    // Takes what the chip has sent into Received, with one USB transfer at most: it returns
    // as soon as the chip sends a packet, with data or, once its latency timer expires,
    // without. ftdi_read_data reads on until it has all it was asked for or an empty packet
    // comes, which would hold bytes already here for one more latency period; asked for one
    // byte, it stops after the first packet and keeps the rest of it in libftdi1's buffer,
    // from where the second call takes it without USB traffic.
    FT_STATUS Fill() {
        std::array<unsigned char, kReadChunk> chunk;
        const std::size_t wanted = std::min(chunk.size(), Received.Space());
        if (wanted == 0)
            return FT_OK;
        int result = ftdi_read_data(Context, chunk.data(), 1);
        if (result > 0) {
            const auto rest = std::min<std::size_t>(Context->readbuffer_remaining, wanted - 1);
            const int more =
                rest > 0 ? ftdi_read_data(Context, chunk.data() + 1, static_cast<int>(rest)) : 0;
            result = more < 0 ? more : result + more;
        }
        if (result < 0)
            return result == LIBUSB_ERROR_NO_DEVICE ? FT_DEVICE_NOT_FOUND : DeviceFailure(Context);
        Received.Append(std::span(chunk.data(), static_cast<std::size_t>(result)));
        return FT_OK;
    }

    // Fill, taking at least one latency period when nothing comes, so that callers that
    // poll in a loop do not spin.
    FT_STATUS Poll() {
        const Clock::time_point start = Clock::now();
        const std::size_t before = Received.Count();
        const FT_STATUS status = Fill();
        if (status == FT_OK && Received.Count() == before)
            std::this_thread::sleep_until(start + kLatencyTimer);
        return status;
    }
};

FtdiDriver::FtdiDriver(std::filesystem::path sysfsDevices)
    : sysfsDevices_(std::move(sysfsDevices)), nextHandle_(kFirstHandle) {}

FtdiDriver::~FtdiDriver() = default;

std::shared_ptr<FtdiDriver::Device> FtdiDriver::Find(FT_HANDLE handle) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second;
}

FT_HANDLE FtdiDriver::OpenHandle(const UsbDeviceEntry& entry) const {
    for (const auto& [handle, device] : open_)
        if (device->Bus == entry.Bus && device->Address == entry.Address)
            return handle;
    return kNoHandle;
}

template <typename Operation>
FT_STATUS FtdiDriver::WithDevice(FT_HANDLE handle, Operation operation) {
    const std::shared_ptr<Device> device = Find(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    std::lock_guard lock(device->Mutex);
    if (!device->Context)
        return FT_INVALID_HANDLE;
    return operation(*device);
}

FT_STATUS FtdiDriver::FT_CreateDeviceInfoList(DWORD* count) {
    if (!count)
        return FT_INVALID_PARAMETER;
    std::vector<UsbDeviceEntry> entries;
    // A search that fails hides only the devices of its own product id.
    bool searched = false;
    FtdiContext context(ftdi_new());
    for (const std::uint16_t product : kFtdiProductIds) {
        ftdi_device_list* found = nullptr;
        if (!context.Context ||
            ftdi_usb_find_all(context.Context, &found, kFtdiVendorId, product) < 0)
            continue;
        searched = true;
        for (ftdi_device_list* node = found; node; node = node->next) {
            UsbDeviceEntry entry;
            entry.Bus = libusb_get_bus_number(node->dev);
            entry.Address = libusb_get_device_address(node->dev);
            entry.ProductId = product;
            ReadStrings(node->dev, sysfsDevices_, entry);
            entries.push_back(std::move(entry));
        }
        ftdi_list_free(&found);
    }
    SortDeviceEntries(entries);

    std::lock_guard lock(mutex_);
    list_ = std::move(entries);
    *count = static_cast<DWORD>(list_.size());
    return searched ? FT_OK : FT_OTHER_ERROR;
}

FT_STATUS FtdiDriver::FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* count) {
    if (!list || !count)
        return FT_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    const std::size_t filled = std::min<std::size_t>(*count, list_.size());
    for (std::size_t i = 0; i < filled; ++i)
        list[i] = MakeNode(list_[i], OpenHandle(list_[i]));
    *count = static_cast<DWORD>(filled);
    return FT_OK;
}

FT_STATUS FtdiDriver::FT_Open(int position, FT_HANDLE* handle) {
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = kNoHandle;
    std::lock_guard lock(mutex_);
    if (position < 0 || static_cast<std::size_t>(position) >= list_.size())
        return FT_DEVICE_NOT_FOUND;
    const UsbDeviceEntry& entry = list_[static_cast<std::size_t>(position)];
    if (OpenHandle(entry) != kNoHandle)
        return FT_DEVICE_BUSY; // held open by another session of this program

    FtdiContext context(ftdi_new());
    if (!context.Context)
        return FT_OTHER_ERROR;
    // Give the kernel's serial driver the device back when it is closed.
    context.Context->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;

    libusb_device** devices = nullptr;
    if (libusb_get_device_list(context.Context->usb_ctx, &devices) < 0)
        return FT_OTHER_ERROR;
    libusb_device* target = nullptr;
    for (libusb_device** d = devices; *d; ++d)
        if (libusb_get_bus_number(*d) == entry.Bus &&
            libusb_get_device_address(*d) == entry.Address)
            target = *d;

    FT_STATUS status = FT_DEVICE_NOT_FOUND; // unplugged since the list was made
    if (target) {
        // libftdi1 does not pass on why libusb could not open the device; a trial open
        // tells a permission problem from others.
        libusb_device_handle* trial = nullptr;
        if (const int result = libusb_open(target, &trial); result < 0) {
            status = StatusForUsbError(result);
        } else {
            libusb_close(trial);
            const int opened = ftdi_usb_open_dev(context.Context, target);
            status = opened < 0 ? StatusForOpenFailure(opened) : FT_OK;
        }
    }
    libusb_free_device_list(devices, 1);
    if (status != FT_OK)
        return status;

    if (ftdi_set_latency_timer(context.Context, kLatencyTimerMs) < 0) {
        ftdi_usb_close(context.Context);
        return FT_IO_ERROR;
    }
    *handle = nextHandle_++;
    open_[*handle] = std::make_shared<Device>(context.Release(), entry.Bus, entry.Address);
    return FT_OK;
}

FT_STATUS FtdiDriver::FT_Close(FT_HANDLE handle) {
    std::shared_ptr<Device> device;
    {
        std::lock_guard lock(mutex_);
        const auto it = open_.find(handle);
        if (it == open_.end())
            return FT_INVALID_HANDLE;
        device = std::move(it->second);
        open_.erase(it);
    }
    std::lock_guard lock(device->Mutex);
    device->Close();
    return FT_OK;
}

FT_STATUS FtdiDriver::FT_ResetDevice(FT_HANDLE handle) {
    return WithDevice(handle, [](Device& d) {
        d.Received.Clear();
        return Checked(d.Context, ftdi_usb_reset(d.Context));
    });
}

FT_STATUS FtdiDriver::FT_SetBaudRate(FT_HANDLE handle, DWORD baudRate) {
    return WithDevice(handle, [&](Device& d) {
        if (baudRate == 0 || baudRate > INT_MAX)
            return FT_STATUS{FT_INVALID_PARAMETER};
        return Checked(d.Context, ftdi_set_baudrate(d.Context, static_cast<int>(baudRate)));
    });
}

FT_STATUS FtdiDriver::FT_SetDataCharacteristics(FT_HANDLE handle, UCHAR wordLength, UCHAR stopBits,
                                                UCHAR parity) {
    return WithDevice(handle, [&](Device& d) {
        if (!SupportedDataCharacteristics(wordLength, stopBits, parity))
            return FT_STATUS{FT_INVALID_PARAMETER};
        return Checked(d.Context,
                       ftdi_set_line_property(d.Context, static_cast<ftdi_bits_type>(wordLength),
                                              static_cast<ftdi_stopbits_type>(stopBits),
                                              static_cast<ftdi_parity_type>(parity)));
    });
}

FT_STATUS FtdiDriver::FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
    return WithDevice(handle, [&](Device& d) {
        switch (mode) {
        case FT_FLOW_NONE:
            return Checked(d.Context, ftdi_setflowctrl(d.Context, SIO_DISABLE_FLOW_CTRL));
        case FT_FLOW_RTS_CTS:
            return Checked(d.Context, ftdi_setflowctrl(d.Context, SIO_RTS_CTS_HS));
        case FT_FLOW_DTR_DSR:
            return Checked(d.Context, ftdi_setflowctrl(d.Context, SIO_DTR_DSR_HS));
        case FT_FLOW_XON_XOFF:
            return Checked(d.Context, ftdi_setflowctrl_xonxoff(d.Context, xon, xoff));
        default:
            return FT_STATUS{FT_INVALID_PARAMETER};
        }
    });
}

FT_STATUS FtdiDriver::FT_SetChars(FT_HANDLE handle, UCHAR eventChar, UCHAR eventCharEnabled,
                                  UCHAR errorChar, UCHAR errorCharEnabled) {
    return WithDevice(handle, [&](Device& d) {
        if (const FT_STATUS status = Checked(
                d.Context, ftdi_set_event_char(d.Context, eventChar, eventCharEnabled ? 1 : 0));
            status != FT_OK)
            return status;
        return Checked(d.Context,
                       ftdi_set_error_char(d.Context, errorChar, errorCharEnabled ? 1 : 0));
    });
}

FT_STATUS FtdiDriver::FT_SetEventNotification(FT_HANDLE handle, DWORD, void*) {
    return WithDevice(handle, [](Device&) { return FT_STATUS{FT_OK}; });
}

FT_STATUS FtdiDriver::FT_SetDtr(FT_HANDLE handle) {
    return WithDevice(handle,
                      [](Device& d) { return Checked(d.Context, ftdi_setdtr(d.Context, 1)); });
}

FT_STATUS FtdiDriver::FT_ClrDtr(FT_HANDLE handle) {
    return WithDevice(handle,
                      [](Device& d) { return Checked(d.Context, ftdi_setdtr(d.Context, 0)); });
}

FT_STATUS FtdiDriver::FT_SetRts(FT_HANDLE handle) {
    return WithDevice(handle,
                      [](Device& d) { return Checked(d.Context, ftdi_setrts(d.Context, 1)); });
}

FT_STATUS FtdiDriver::FT_ClrRts(FT_HANDLE handle) {
    return WithDevice(handle,
                      [](Device& d) { return Checked(d.Context, ftdi_setrts(d.Context, 0)); });
}

FT_STATUS FtdiDriver::FT_SetTimeouts(FT_HANDLE handle, DWORD readTimeoutMs, DWORD writeTimeoutMs) {
    return WithDevice(handle, [&](Device& d) {
        // libusb takes 0 as "no limit"; a read or write must end, so 0 is refused.
        if (readTimeoutMs == 0 || writeTimeoutMs == 0 || readTimeoutMs > INT_MAX ||
            writeTimeoutMs > INT_MAX)
            return FT_STATUS{FT_INVALID_PARAMETER};
        d.Context->usb_read_timeout = static_cast<int>(readTimeoutMs);
        d.Context->usb_write_timeout = static_cast<int>(writeTimeoutMs);
        d.ReadTimeout = std::chrono::milliseconds(readTimeoutMs);
        return FT_STATUS{FT_OK};
    });
}

FT_STATUS FtdiDriver::FT_Purge(FT_HANDLE handle, DWORD mask) {
    return WithDevice(handle, [&](Device& d) {
        FT_STATUS status = FT_OK;
        if (mask & FT_PURGE_RX) {
            d.Received.Clear();
            status = Checked(d.Context, ftdi_tciflush(d.Context));
        }
        if ((mask & FT_PURGE_TX) && status == FT_OK)
            status = Checked(d.Context, ftdi_tcoflush(d.Context));
        return status;
    });
}

FT_STATUS FtdiDriver::FT_GetModemStatus(FT_HANDLE handle, DWORD* modemStatus) {
    if (!modemStatus)
        return FT_INVALID_PARAMETER;
    return WithDevice(handle, [&](Device& d) {
        unsigned short chipStatus = 0;
        if (ftdi_poll_modem_status(d.Context, &chipStatus) < 0)
            return DeviceFailure(d.Context);
        *modemStatus = ModemStatusFromChip(chipStatus);
        return FT_STATUS{FT_OK};
    });
}

FT_STATUS FtdiDriver::FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) {
    if (!bytesWaiting)
        return FT_INVALID_PARAMETER;
    return WithDevice(handle, [&](Device& d) {
        // Bytes taken already are reported at once: asking the chip first would hold them
        // for up to a latency period when it has nothing more.
        const FT_STATUS status = d.Received.Count() == 0 ? d.Fill() : FT_STATUS{FT_OK};
        *bytesWaiting = static_cast<DWORD>(d.Received.Count());
        return status;
    });
}

FT_STATUS FtdiDriver::FT_Read(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
    if (!buffer || !bytesRead)
        return FT_INVALID_PARAMETER;
    *bytesRead = 0;
    return WithDevice(handle, [&](Device& d) {
        const std::span out(static_cast<std::uint8_t*>(buffer), bytesToRead);
        std::size_t taken = d.Received.Take(out);
        const Clock::time_point deadline = Clock::now() + d.ReadTimeout;
        FT_STATUS status = FT_OK;
        while (taken < out.size() && Clock::now() < deadline) {
            status = d.Poll();
            if (status != FT_OK)
                break;
            taken += d.Received.Take(out.subspan(taken));
        }
        *bytesRead = static_cast<DWORD>(taken);
        return status;
    });
}

FT_STATUS FtdiDriver::FT_Write(FT_HANDLE handle, const void* buffer, DWORD bytesToWrite,
                               DWORD* bytesWritten) {
    if (!buffer || !bytesWritten)
        return FT_INVALID_PARAMETER;
    *bytesWritten = 0;
    return WithDevice(handle, [&](Device& d) {
        if (bytesToWrite > INT_MAX)
            return FT_STATUS{FT_INVALID_PARAMETER};
        const int result = ftdi_write_data(d.Context, static_cast<const unsigned char*>(buffer),
                                           static_cast<int>(bytesToWrite));
        if (result < 0)
            return DeviceFailure(d.Context);
        *bytesWritten = static_cast<DWORD>(result);
        d.LastWrite = Clock::now();
        return FT_STATUS{FT_OK};
    });
}

FT_STATUS FtdiDriver::WaitForReceive(FT_HANDLE handle, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    bool idle = false;
    // While an answer may come, one poll of the chip and back: a poll lasts a latency period
    // when nothing comes, and a worker pass that follows at once takes a command given
    // meanwhile within a few milliseconds instead of at the end of the limit.
    const FT_STATUS status = WithDevice(handle, [&](Device& d) {
        if (d.Received.Count() > 0)
            return FT_STATUS{FT_OK};
        idle = Clock::now() - d.LastWrite >= kAnswerWindow;
        return idle ? FT_STATUS{FT_OK} : d.Poll();
    });
    // No answer is due: leave the chip alone until the limit, without holding the handle.
    if (status == FT_OK && idle)
        std::this_thread::sleep_until(deadline);
    return status;
}

std::string FtdiLibraryVersion() {
    const ftdi_version_info info = ftdi_get_library_version();
    return info.version_str ? info.version_str : "";
}

} // namespace korva
