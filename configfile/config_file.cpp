#include "config_file.h"

#include "config/int_conversion.h"

#include <string>

namespace korva {

namespace {

// The one table of the file's keys, in file order: for each key its section, its name, its
// kind (the visitor's member called) and the page value it belongs to. Values is PageValues
// or const PageValues; the visitor offers Text, Integer, ListFlag and CheckFlag.
template <class Values, class Visitor> void VisitConfigKeys(Values& values, Visitor& visit) {
    const std::string sim = "SIM";
    visit.Text(sim, "Pin", values.Pin);
    for (int k = 0; k < kAdminCount; ++k)
        visit.Text(sim, "Phone" + std::to_string(k + 1), values.AdminNumbers[k]);

    for (int n = 0; n < kInputCount; ++n) {
        const std::string section = "INPUT" + std::to_string(n + 1);
        auto& input = values.Inputs[n];
        visit.ListFlag(section, "Enabled", input.Enabled);
        visit.ListFlag(section, "Type", input.Type);
        visit.Integer(section, "TimeToAlarm", input.MaxTime);
        for (int k = 0; k < kAdminCount; ++k)
            visit.CheckFlag(section, "SendTo" + std::to_string(k + 1), input.Notify[k]);
        visit.Integer(section, "MaxSMS", input.SmsMax);
        visit.Text(section, "AlarmSMS", input.AlarmSms);
        visit.Text(section, "ReturnSMS", input.ReturnSms);
    }

    for (int n = 0; n < kOutputCount; ++n) {
        const std::string section = "OUTPUT" + std::to_string(n + 1);
        auto& output = values.Outputs[n];
        visit.ListFlag(section, "Stability", output.Stability);
        visit.ListFlag(section, "Type", output.Type);
        visit.Integer(section, "ActiveTime", output.MaxTime);
        visit.Text(section, "SetSMS", output.SetSms);
        visit.Text(section, "ClearSMS", output.ClearSms);
        visit.Text(section, "AlarmSMS", output.AlarmSms);
        visit.Text(section, "ReturnSMS", output.ReturnSms);
    }
}

class KeyWriter {
public:
    explicit KeyWriter(IniFile& file) : file_(file) {}

    void Text(const std::string& section, const std::string& key, const std::string& text) {
        file_.WriteString(section, key, text);
    }
    void Integer(const std::string& section, const std::string& key, const std::string& text) {
        file_.WriteInteger(section, key, StrToInt(text));
    }
    void ListFlag(const std::string& section, const std::string& key, int index) {
        file_.WriteBool(section, key, index != 0);
    }
    void CheckFlag(const std::string& section, const std::string& key, bool ticked) {
        file_.WriteBool(section, key, ticked);
    }

private:
    IniFile& file_;
};

// Each page value holds its start-up value when visited, which is the key's default.
class KeyReader {
public:
    explicit KeyReader(const IniFile& file) : file_(file) {}

    void Text(const std::string& section, const std::string& key, std::string& text) {
        text = file_.ReadString(section, key, text);
    }
    void Integer(const std::string& section, const std::string& key, std::string& text) {
        text = std::to_string(file_.ReadInteger(section, key, StrToInt(text)));
    }
    void ListFlag(const std::string& section, const std::string& key, int& index) {
        index = file_.ReadBool(section, key, index != 0) ? 1 : 0;
    }
    void CheckFlag(const std::string& section, const std::string& key, bool& ticked) {
        ticked = file_.ReadBool(section, key, ticked);
    }

private:
    const IniFile& file_;
};

} // namespace

void SaveConfigFile(IniFile& file, const PageValues& values) {
    KeyWriter writer(file);
    VisitConfigKeys(values, writer);
}

PageValues LoadConfigFile(const IniFile& file) {
    PageValues values = DefaultPageValues();
    KeyReader reader(file);
    VisitConfigKeys(values, reader);
    return values;
}

} // namespace korva
