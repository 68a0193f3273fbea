// The libusb-1.0 functions that libftdi1 and the libftdi1 driver call, served by the emulated
// bus (sim/usb/emulated_usb_bus.h). Linked into a program ahead of libusb-1.0, these
// definitions are the ones libftdi1 binds to, so it drives the emulated devices as it would
// real ones. Descriptors describe an FT232R: one configuration, one interface, bulk IN 0x81
// and bulk OUT 0x02 of 64 bytes.

#include "sim/usb/emulated_usb_bus.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <libusb.h>
#include <memory>

using korva::sim::EmulatedUsbBus;
using korva::sim::Ft232r;

// Empty because the devices and their state live in the one bus instance; the context is just an
// allocation that libusb_init makes and libusb_exit frees.
struct libusb_context {};

// Tied to the bus by Id alone. Each libusb_get_device_list call makes new objects, so two
// different pointers can stand for the same device: compare Ids, not addresses.
struct libusb_device {
    int Id;
    // Starts at 1 for the reference the device list gives out. Each open handle adds its own, so a
    // device outlives the list it came from while a handle uses it.
    std::atomic<int> References{1};
};

// Owns one reference to Device, taken in libusb_open and dropped in libusb_close.
struct libusb_device_handle {
    libusb_device* Device;
    // Whether this handle claimed the interface, which libusb keeps per handle: closing one
    // that never did (libftdi1's driver opens a trial handle) leaves another's claim alone.
    bool Claimed = false;
    // Handed to the bus with each claim and release; off until
    // libusb_set_auto_detach_kernel_driver turns it on.
    bool AutoDetach = false;
};

namespace {

constexpr std::uint16_t kFtdiVendorId = 0x0403;
constexpr std::uint16_t kUsb2 = 0x0200;
constexpr std::uint16_t kFt232rRelease = 0x0600; // bcdDevice, by which libftdi1 knows the chip
constexpr std::uint8_t kControlPacketSize = 8;
constexpr std::uint8_t kConfigurationValue = 1;
constexpr std::uint8_t kVendorSpecificClass = 0xFF;
constexpr std::uint8_t kEndpointIn = 0x81;
constexpr std::uint8_t kEndpointOut = 0x02;
constexpr std::uint8_t kEndpointCount = 2;
constexpr std::uint8_t kBusPowerMaxPower = 45; // 90 mA, in units of 2 mA

// String descriptor indices.
constexpr std::uint8_t kManufacturerIndex = 1;
constexpr std::uint8_t kProductIndex = 2;
constexpr std::uint8_t kSerialIndex = 3;
constexpr const char* kManufacturer = "FTDI";

// The configuration descriptor with everything it points to, in one allocation.
struct ConfigurationBlock {
    // Must stay first: callers hold only this address, and libusb_free_config_descriptor casts it
    // back to the whole block.
    libusb_config_descriptor Configuration;
    libusb_interface Interface;
    libusb_interface_descriptor Setting;
    libusb_endpoint_descriptor Endpoints[kEndpointCount];
};

EmulatedUsbBus& Bus() {
    return EmulatedUsbBus::Instance();
}

// Bit 7 of the address is the direction: 0x81 is IN endpoint 1, 0x02 is OUT endpoint 2.
libusb_endpoint_descriptor BulkEndpoint(std::uint8_t address) {
    libusb_endpoint_descriptor endpoint{};
    endpoint.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    endpoint.bDescriptorType = LIBUSB_DT_ENDPOINT;
    endpoint.bEndpointAddress = address;
    endpoint.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    // Must match the size of the chip's packets: libftdi1 uses it to find the two status bytes at
    // the head of each packet within a longer transfer.
    endpoint.wMaxPacketSize = Ft232r::kPacketSize;
    return endpoint;
}

} // namespace

extern "C" {

// A null pointer asks for libusb's default context, which needs no allocation here; libusb_exit
// then gets null, and deleting that does nothing.
int libusb_init(libusb_context** context) {
    if (context)
        *context = new libusb_context;
    return LIBUSB_SUCCESS;
}

void libusb_exit(libusb_context* context) {
    delete context;
}

// The caller gets one reference to each device and owns the array. With two devices the array has
// three entries, the last null, and the result is 2; an empty bus gives 0 and an array holding
// just the null.
ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
    const auto ids = Bus().List();
    if (!ids)
        return LIBUSB_ERROR_NO_MEM;
    // One entry more than there are devices, for the null by which libusb_free_device_list, which
    // is given no count, finds the end.
    auto* devices = new libusb_device*[ids->size() + 1];
    for (std::size_t i = 0; i < ids->size(); ++i)
        devices[i] = new libusb_device{(*ids)[i]};
    devices[ids->size()] = nullptr;
    *list = devices;
    return static_cast<ssize_t>(ids->size());
}

libusb_device* libusb_ref_device(libusb_device* device) {
    ++device->References;
    return device;
}

void libusb_unref_device(libusb_device* device) {
    // The decrement and the test are one atomic step, so when two threads drop the last two
    // references, just one of them sees 0 and deletes.
    if (device && --device->References == 0)
        delete device;
}

// With unrefDevices 0 the array goes but the references in it stay with the caller, who must drop
// each one later.
void libusb_free_device_list(libusb_device** list, int unrefDevices) {
    if (!list)
        return;
    if (unrefDevices)
        for (libusb_device** device = list; *device; ++device)
            libusb_unref_device(*device);
    delete[] list;
}

uint8_t libusb_get_bus_number(libusb_device* device) {
    return Bus().Identity(device->Id).Bus;
}

uint8_t libusb_get_device_address(libusb_device* device) {
    return Bus().Address(device->Id);
}

// Returns the number of ports in the path. A buffer that is too short is refused before anything
// is written: a path of two ports with length 1 gives the overflow error, with length 7 it gives
// 2.
int libusb_get_port_numbers(libusb_device* device, uint8_t* ports, int length) {
    const std::vector<std::uint8_t> path = Bus().Identity(device->Id).Ports;
    if (length < static_cast<int>(path.size()))
        return LIBUSB_ERROR_OVERFLOW;
    std::copy(path.begin(), path.end(), ports);
    return static_cast<int>(path.size());
}

// Clearing the descriptor first leaves the class, subclass and protocol at 0, which in USB means
// that each interface states its own.
int libusb_get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) {
    const korva::sim::UsbDeviceIdentity identity = Bus().Identity(device->Id);
    *descriptor = {};
    descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
    descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
    descriptor->bcdUSB = kUsb2;
    descriptor->bMaxPacketSize0 = kControlPacketSize;
    descriptor->idVendor = kFtdiVendorId;
    descriptor->idProduct = identity.ProductId;
    descriptor->bcdDevice = kFt232rRelease;
    descriptor->iManufacturer = kManufacturerIndex;
    descriptor->iProduct = kProductIndex;
    // Index 0 means "no such string". It agrees with libusb_get_string_descriptor_ascii, which
    // refuses kSerialIndex for a device without a serial number.
    descriptor->iSerialNumber = identity.Serial.empty() ? 0 : kSerialIndex;
    descriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

// The device is not consulted: all of them share this layout. The caller frees the result with
// libusb_free_config_descriptor.
int libusb_get_config_descriptor(libusb_device*, uint8_t index,
                                 libusb_config_descriptor** configuration) {
    if (index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    // make_unique zeroes the block, so fields not set below, such as the extra descriptors'
    // pointers and lengths, read as null and 0.
    auto block = std::make_unique<ConfigurationBlock>();
    block->Endpoints[0] = BulkEndpoint(kEndpointIn);
    block->Endpoints[1] = BulkEndpoint(kEndpointOut);

    libusb_interface_descriptor& setting = block->Setting;
    setting.bLength = LIBUSB_DT_INTERFACE_SIZE;
    setting.bDescriptorType = LIBUSB_DT_INTERFACE;
    setting.bNumEndpoints = kEndpointCount;
    setting.bInterfaceClass = kVendorSpecificClass;
    setting.bInterfaceSubClass = kVendorSpecificClass;
    setting.bInterfaceProtocol = kVendorSpecificClass;
    setting.iInterface = kProductIndex;
    // Points into the same block, as the two links further down do. They hold because the block
    // stays where it was allocated until it is deleted as a whole.
    setting.endpoint = block->Endpoints;
    block->Interface.altsetting = &block->Setting;
    block->Interface.num_altsetting = 1;

    libusb_config_descriptor& config = block->Configuration;
    config.bLength = LIBUSB_DT_CONFIG_SIZE;
    config.bDescriptorType = LIBUSB_DT_CONFIG;
    // The length as sent over USB, not the size of these structs: 9 + 9 + 2 * 7 = 32 bytes.
    config.wTotalLength =
        LIBUSB_DT_CONFIG_SIZE + LIBUSB_DT_INTERFACE_SIZE + kEndpointCount * LIBUSB_DT_ENDPOINT_SIZE;
    config.bNumInterfaces = 1;
    config.bConfigurationValue = kConfigurationValue;
    config.bmAttributes = 0x80; // bus-powered
    config.MaxPower = kBusPowerMaxPower;
    config.interface = &block->Interface;
    *configuration = &block.release()->Configuration;
    return LIBUSB_SUCCESS;
}

// Takes only a pointer from libusb_get_config_descriptor, or null.
void libusb_free_config_descriptor(libusb_config_descriptor* configuration) {
    // Configuration is the block's first member.
    delete reinterpret_cast<ConfigurationBlock*>(configuration);
}

// When the bus refuses, *handle is left untouched and no reference is taken, so the caller has
// nothing to close.
int libusb_open(libusb_device* device, libusb_device_handle** handle) {
    if (const int result = Bus().Open(device->Id); result != LIBUSB_SUCCESS)
        return result;
    *handle = new libusb_device_handle{libusb_ref_device(device)};
    return LIBUSB_SUCCESS;
}

// The order matters: the release and the close on the bus read Device->Id, and dropping the
// reference may delete the device.
void libusb_close(libusb_device_handle* handle) {
    if (!handle)
        return;
    if (handle->Claimed)
        Bus().Release(handle->Device->Id, handle->AutoDetach);
    Bus().Close(handle->Device->Id);
    libusb_unref_device(handle->Device);
    delete handle;
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index,
                                       unsigned char* data, int length) {
    const korva::sim::UsbDeviceIdentity identity = Bus().Identity(handle->Device->Id);
    std::string text;
    if (index == kManufacturerIndex)
        text = kManufacturer;
    else if (index == kProductIndex)
        text = identity.Product;
    else if (index == kSerialIndex && !identity.Serial.empty())
        text = identity.Serial;
    else
        return LIBUSB_ERROR_PIPE;
    if (length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    // Leaves room for the terminator, which the result does not count: "FTDI" into 4 bytes becomes
    // "FTD" and returns 3. A longer text is cut, not refused.
    const std::size_t copied = text.copy(reinterpret_cast<char*>(data), std::size_t(length) - 1);
    data[copied] = '\0';
    return static_cast<int>(copied);
}

int libusb_get_configuration(libusb_device_handle*, int* configuration) {
    *configuration = kConfigurationValue;
    return LIBUSB_SUCCESS;
}

// The device counts as configured from the start, so asking for configuration 1 changes nothing
// and any other value is refused.
int libusb_set_configuration(libusb_device_handle*, int configuration) {
    return configuration == kConfigurationValue ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

// Records the choice without telling the bus, which learns of it at the next claim or release.
int libusb_set_auto_detach_kernel_driver(libusb_device_handle* handle, int enable) {
    handle->AutoDetach = enable != 0;
    return LIBUSB_SUCCESS;
}

int libusb_detach_kernel_driver(libusb_device_handle* handle, int interfaceNumber) {
    if (interfaceNumber != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    return Bus().DetachKernelDriver(handle->Device->Id);
}

int libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
    if (interfaceNumber != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    const int result = Bus().Claim(handle->Device->Id, handle->AutoDetach);
    // Set only when the bus grants the claim, as libusb_close uses it to decide whether there is
    // something to release.
    handle->Claimed = result == LIBUSB_SUCCESS;
    return result;
}

int libusb_release_interface(libusb_device_handle* handle, int interfaceNumber) {
    // A handle without a claim is turned away before the bus hears of it, so it cannot end a claim
    // made through another handle.
    if (interfaceNumber != 0 || !handle->Claimed)
        return LIBUSB_ERROR_NOT_FOUND;
    // Cleared before the bus is asked, so that libusb_close does not release a second time even if
    // this release fails.
    handle->Claimed = false;
    return Bus().Release(handle->Device->Id, handle->AutoDetach);
}

int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                            uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                            unsigned int) {
    // Null data becomes an empty span whatever length says, which suits requests without a data
    // stage. The timeout is ignored, and the bus's result is returned as it is.
    return Bus().Control(handle->Device->Id, requestType, request, value, index,
                         std::span(data, data ? length : 0));
}

int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                         int length, int* transferred, unsigned int timeoutMs) {
    int ignored = 0;
    // libusb lets the caller pass null for transferred; the local stands in, so the bus gets a
    // valid pointer either way.
    int* count = transferred ? transferred : &ignored;
    // Checked before the cast below, which would turn -1 into an enormous size.
    if (length < 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    const std::span bytes(data, static_cast<std::size_t>(length));
    // The endpoint address alone picks the direction. The timeout matters to IN, where the host
    // may wait for data; OUT is not given it.
    if (endpoint == kEndpointIn)
        return Bus().BulkIn(handle->Device->Id, bytes, count, std::chrono::milliseconds(timeoutMs));
    if (endpoint == kEndpointOut)
        return Bus().BulkOut(handle->Device->Id, bytes, count);
    return LIBUSB_ERROR_NOT_FOUND;
}

// The libftdi1 driver uses libftdi1's synchronous calls only. Its asynchronous ones fail
// here instead of reaching the real libusb with an emulated handle.
int libusb_submit_transfer(libusb_transfer*) {
    // Refused before anything is queued: no callback will follow, and the transfer stays the
    // caller's to free.
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

} // extern "C"
