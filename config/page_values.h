#pragma once
// The contents of the configuration pages as plain values: what the window shows, what the
// encoder reads, what the decoder and the file loader fill. Texts are 8-bit byte strings. The
// field table (field_table.h) says for each value its label, list items, file key and place in
// the image.

#include <array>
#include <string>

namespace korva {

inline constexpr int kInputCount = 8;
inline constexpr int kOutputCount = 4;
inline constexpr int kAdminCount = 4;

// Index of the selected item of a drop-down list; kNoItem when the typed text matches no item.
inline constexpr int kNoItem = -1;

struct InputValues {
    int Enabled = 0;                        // Combo_INn_ENABLED
    int Type = 0;                           // Combo_INn_TYPE
    std::string MaxTime;                    // Edit_INn_MAXTIME: time to alarm, x 100 ms
    std::array<bool, kAdminCount> Notify{}; // CheckBox_INn_NUMBERk: notify admin number k+1
    std::string SmsMax;                     // Edit_INn_SMSMAX: SMS per hour
    std::string AlarmSms;                   // Edit_INn_ALARMSMS
    std::string ReturnSms;                  // Edit_INn_RETURNSMS

    bool operator==(const InputValues&) const = default;
};

struct OutputValues {
    int Stability = 0;     // Combo_OUTn_STABILITY
    int Type = 0;          // Combo_OUTn_TYPE
    std::string MaxTime;   // Edit_OUTn_MAXTIME: active time, x 100 ms
    std::string SetSms;    // Edit_OUTn_SETSMS
    std::string ClearSms;  // Edit_OUTn_CLEARSMS
    std::string AlarmSms;  // Edit_OUTn_ALARMSMS
    std::string ReturnSms; // Edit_OUTn_RETURNSMS

    bool operator==(const OutputValues&) const = default;
};

struct PageValues {
    std::string Pin;                                   // Edit_PIN
    std::array<std::string, kAdminCount> AdminNumbers; // Edit_ADMINNUMBER0..3
    std::array<InputValues, kInputCount> Inputs;
    std::array<OutputValues, kOutputCount> Outputs;

    bool operator==(const PageValues&) const = default;
};

// The start-up content of the pages; also the defaults a configuration file falls back to.
PageValues DefaultPageValues();

} // namespace korva
