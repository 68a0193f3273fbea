#include "production/station.h"

#include "link/device_session.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace korva {
namespace {

bool SameModule(const ListedDevice& a, const ListedDevice& b) {
    return a.Path == b.Path && a.Serial == b.Serial;
}

class Station {
public:
    Station(FtDriver& driver, const StationPlan& plan, StationEvents& events,
            const StopRequest& stop)
        : driver_(driver), plan_(plan), events_(events), stop_(stop) {}

    ~Station() {
        // Every thread has ended by now, but a throw on the way out must not leave one.
        for (PlugIn& plugIn : plugIns_)
            if (plugIn.Thread.joinable())
                plugIn.Thread.join();
    }

    std::vector<ModuleResult> Run() {
        // A stop request ends the wait at once; the wait has its limit besides, so a
        // notification that comes just before it begins is not missed for long.
        const StopRequest::Watch watch(stop_, [this] { ended_.notify_all(); });
        std::unique_lock lock(mutex_);
        auto nextPoll = std::chrono::steady_clock::now();
        while (!Done()) {
            ReportEnded(lock);
            if (Done())
                break;
            if (!stop_.Requested() && std::chrono::steady_clock::now() >= nextPoll) {
                lock.unlock();
                const auto devices = DiscoverDevices(driver_);
                lock.lock();
                // A failed listing says nothing of what is plugged in: nothing is taken as gone.
                if (devices)
                    Watch(*devices);
                nextPoll = std::chrono::steady_clock::now() + plan_.Poll;
            }
            ended_.wait_until(
                lock, stop_.Requested() ? std::chrono::steady_clock::now() + plan_.Poll : nextPoll,
                [this] { return !finished_.empty(); });
        }
        return std::move(results_);
    }

private:
    struct PlugIn {
        explicit PlugIn(ListedDevice device) : Device(std::move(device)) {}

        ListedDevice Device;
        bool Present = true; // still listed
        bool Waiting = true; // not started yet
        bool Running = false;
        std::vector<std::string> Creates; // its files to create: no other plug-in may take them
        std::jthread Thread;
    };

    bool Done() const {
        const bool running = std::ranges::any_of(plugIns_, &PlugIn::Running);
        if (running || !finished_.empty())
            return false;
        return stop_.Requested() || (plan_.Count > 0 && Ended() >= plan_.Count);
    }

    int Ended() const { return reported_; }

    // Under mutex_: the plug-ins that left and the ones that arrived.
    void Watch(const std::vector<ListedDevice>& devices) {
        for (PlugIn& plugIn : plugIns_) {
            if (!plugIn.Present || std::ranges::any_of(devices, [&](const ListedDevice& d) {
                    return d.IsModule && SameModule(d, plugIn.Device);
                }))
                continue;
            plugIn.Present = false;
            events_.Unplugged(plugIn.Device);
        }
        std::erase_if(plugIns_, [](const PlugIn& p) { return !p.Present && !p.Running; });
        for (const ListedDevice& device : devices)
            if (device.IsModule && std::ranges::none_of(plugIns_, [&](const PlugIn& p) {
                    return p.Present && SameModule(p.Device, device);
                })) {
                plugIns_.emplace_back(device);
                events_.Plugged(device);
            }
        if (plan_.Hold && plan_.Hold())
            return;
        for (PlugIn& plugIn : plugIns_)
            if (plugIn.Present && plugIn.Waiting)
                Start(plugIn);
    }

    void Start(PlugIn& plugIn) {
        plugIn.Waiting = false;
        if (plan_.Count > 0 && started_ >= plan_.Count)
            return;
        ++started_;
        const ListedDevice& device = plugIn.Device;
        // Two plug-ins of one name within a second: the later one's files get a copy number.
        const NameStamp stamp = FreeStamp(plan_.Files, device, TimeStamp(), Taken());
        const std::vector<NamedFile> files = PlanFiles(plan_.Files, {device}, stamp);
        // A backup that would replace a file, a folder it cannot go in, or a file in two roles:
        // the module is not touched.
        if (const std::string problem = PlanProblem(files); !problem.empty())
            return Refuse(device, Status::OutputFailed, problem);
        for (const NamedFile& file : files)
            if (file.Use == FileUse::Created)
                plugIn.Creates.push_back(file.Name);
        plugIn.Running = true;
        // A module listed busy is tried again too: the listing may show it held a moment longer.
        plugIn.Thread = std::jthread([this, &plugIn, files] {
            ModuleResult result = RunOperation(driver_, plugIn.Device, *plan_.Op, files, events_,
                                               plan_.Transfer, stop_, plan_.OpenPatience);
            std::lock_guard lock(mutex_);
            plugIn.Running = false;
            finished_.push_back(std::move(result));
            ended_.notify_all();
        });
    }

    // Under mutex_: the files that plug-ins in flight are to create.
    std::set<std::string> Taken() const {
        std::set<std::string> taken;
        for (const PlugIn& plugIn : plugIns_)
            if (plugIn.Running)
                taken.insert(plugIn.Creates.begin(), plugIn.Creates.end());
        return taken;
    }

    // A plug-in ended before its module was touched.
    void Refuse(const ListedDevice& device, Status status, std::string message) {
        ModuleResult result;
        result.Serial = device.Serial;
        result.Path = device.Path;
        result.Operation = plan_.Op->Does();
        result.Code = status;
        result.Message = std::move(message);
        finished_.push_back(std::move(result));
    }

    // Under mutex_, released while reporting: results, their log records, and the threads
    // that ended.
    void ReportEnded(std::unique_lock<std::mutex>& lock) {
        std::vector<ModuleResult> finished = std::move(finished_);
        finished_.clear();
        for (PlugIn& plugIn : plugIns_)
            if (!plugIn.Running && plugIn.Thread.joinable())
                plugIn.Thread.join();
        lock.unlock();
        for (const ModuleResult& result : finished)
            events_.Result(result);
        lock.lock();
        reported_ += static_cast<int>(finished.size());
        if (plan_.KeepResults)
            std::ranges::move(finished, std::back_inserter(results_));
    }

    FtDriver& driver_;
    const StationPlan& plan_;
    StationEvents& events_;
    const StopRequest& stop_;
    std::mutex mutex_;
    std::condition_variable ended_;
    // A list: each thread keeps a reference to its plug-in.
    std::list<PlugIn> plugIns_;
    std::vector<ModuleResult> finished_; // ended, not yet reported
    std::vector<ModuleResult> results_;
    int reported_ = 0; // results reported, kept or not
    int started_ = 0;
};

} // namespace

std::vector<ModuleResult> RunStation(FtDriver& driver, const StationPlan& plan,
                                     StationEvents& events, const StopRequest& stop) {
    return Station(driver, plan, events, stop).Run();
}

} // namespace korva
