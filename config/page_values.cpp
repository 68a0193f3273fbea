/*
 * Fills in the start-up texts; what is not set here keeps its initializer, so the PIN and admin
 * numbers are empty, lists select item 0 and ticks are off.
 */
#include "config/page_values.h"

namespace korva {

PageValues DefaultPageValues() {
    PageValues values;
    for (int i = 0; i < kInputCount; ++i) {
        // Texts count from one: i = 0 gives "alarm input 1".
        const std::string n = std::to_string(i + 1);
        InputValues& in = values.Inputs[i];
        in.MaxTime = "5";
        in.SmsMax = "10";
        in.AlarmSms = "alarm input " + n;
        in.ReturnSms = "return input " + n;
    }
    for (int o = 0; o < kOutputCount; ++o) {
        const std::string n = std::to_string(o + 1);
        OutputValues& out = values.Outputs[o];
        out.MaxTime = "10";
        out.SetSms = "set" + n;
        out.ClearSms = "clear" + n;
        out.AlarmSms = "alarm output " + n;
        out.ReturnSms = "return output " + n;
    }
    return values;
}

} // namespace korva
