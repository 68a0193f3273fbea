#pragma once
// The SMS texts of a channel: which page value goes into which image slot, and the caption
// that validation messages name the field by. Shared by the encoder and the decoder, in the
// order both walk them.

#include "config_image.h"
#include "page_values.h"

#include <array>
#include <string>
#include <string_view>

namespace korva {

template <typename Values, typename Slots> struct TextField {
    std::string Values::*Value;
    char (Slots::*Slot)[kSmsSlot];
    std::string_view Caption;
};

using InputTextField = TextField<InputValues, InputTextSlots>;
using OutputTextField = TextField<OutputValues, OutputTextSlots>;

inline constexpr std::array kInputTextFields{
    InputTextField{&InputValues::AlarmSms, &InputTextSlots::AlarmSms, "Alarm activation text"},
    InputTextField{&InputValues::ReturnSms, &InputTextSlots::ReturnSms, "Alarm deactivation text"},
};

inline constexpr std::array kOutputTextFields{
    OutputTextField{&OutputValues::SetSms, &OutputTextSlots::SetSms, "Activation text"},
    OutputTextField{&OutputValues::ClearSms, &OutputTextSlots::ClearSms, "Deactivation text"},
    OutputTextField{&OutputValues::AlarmSms, &OutputTextSlots::AlarmSms,
                    "Activation notification text"},
    // "Dectivation" is the established wording of this message; users and manuals quote it.
    OutputTextField{&OutputValues::ReturnSms, &OutputTextSlots::ReturnSms,
                    "Dectivation notification text"},
};

} // namespace korva
