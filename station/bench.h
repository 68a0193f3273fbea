#pragma once
// The seam between the station window and the bench that does the work: the window checks a
// configuration file through it, starts a run with the operator's settings and stops it; the
// bench's threads report through the EventInbox it is given. No Qt on either side of it.

#include "station/event_inbox.h"

#include <string>
#include <vector>

namespace korva::station {

// What a run is started with, as the options panel (or the command line) set it.
struct BenchSettings {
    std::string Configuration; // the INI file or 1024-byte image written to every module
    bool Verify = true;        // read each module back after the write and compare
    bool Backup = false;       // read each module into BackupFolder before the write
    std::string BackupFolder;  // a file pair per plug-in, named by serial number and time
    std::string TraceLog;      // a record per module is appended here
    std::string Tag;           // the lot or order, carried by every record
    int Count = 0;             // end the run after this many modules; 0: only on Stop
    int DemoModules = 0;       // emulated modules plugged in one after another; 0: the cables
};

// A configuration file as a run would take it.
struct ConfigurationCheck {
    std::string Sha256;                // of the file's bytes, in hex; empty when unreadable
    std::vector<std::string> Problems; // every reason it cannot be written; none: it can
};

class Bench {
public:
    virtual ~Bench() = default;

    // Reads the file as a run would and says what is wrong with it.
    virtual ConfigurationCheck Check(const std::string& configuration) = 0;
    // Starts watching the cables; its events go to inbox until RunEnded. Empty when the run
    // started, else why not (and no event follows).
    virtual std::string Start(const BenchSettings& settings, EventInbox& inbox) = 0;
    // Asks the run to end and returns at once: the modules in flight finish their frame in
    // flight and report "interrupted", then RunEnded.
    virtual void Stop() = 0;
    // Ends the run as Stop does and returns once none of its threads runs and no event of it
    // is pushed any more: before the window, and with it the inbox, goes.
    virtual void Finish() = 0;
};

} // namespace korva::station
