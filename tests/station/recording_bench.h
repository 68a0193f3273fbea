#pragma once
// A bench for the window's tests and previews: it checks files from a table, records every
// Start, Stop and Finish, and does nothing else; the test plays the bench's events itself.

#include "station/bench.h"

#include <map>
#include <string>
#include <vector>

class RecordingBench : public korva::station::Bench {
public:
    // The check of each file; a file not in it is good, with a digest of its own.
    std::map<std::string, korva::station::ConfigurationCheck> Checks;
    std::string Refusal; // what Start answers
    std::vector<std::string> Checked;
    std::vector<korva::station::BenchSettings> Started;
    korva::station::EventInbox* Inbox = nullptr; // of the last Start
    int Stops = 0;
    int Finishes = 0;

    korva::station::ConfigurationCheck Check(const std::string& configuration) override {
        Checked.push_back(configuration);
        const auto found = Checks.find(configuration);
        if (found != Checks.end())
            return found->second;
        return {"e2a8f1604177c42d60e7662e5237e7b2de4cdc4c304c510ac820a3871c59b4fe", {}};
    }
    std::string Start(const korva::station::BenchSettings& settings,
                      korva::station::EventInbox& inbox) override {
        Started.push_back(settings);
        Inbox = &inbox;
        return Refusal;
    }
    void Stop() override { ++Stops; }
    void Finish() override { ++Finishes; }
};
