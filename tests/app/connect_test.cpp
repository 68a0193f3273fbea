// Connect: discovery, opening, the three outcomes and a Connect while connected.

#include "tests/app/transfer_logs.h"
#include "tests/app/window_fixture.h"

#include "sim/sample_configuration.h"

using korva::sim::DeviceAccess;
using korva::sim::DriverCall;

// Drives the window's Connect against an emulated driver and checks what the user and the program
// are left with. Each test arranges the devices or a failure in the driver first, then triggers
// Connect and looks at the message box, the log, the worker and the device handles. Where a
// connection has to prove usable, a read follows, and its log lines are awaited because they
// arrive later. The log also tells whether an attempt added an explanation to the message box.
class ConnectTest : public QObject {
    Q_OBJECT

private slots:
    void theModuleIsOpenedAtItsListPosition() {
        WindowFixture f;
        QVERIFY(f.Connect());
        // The emulated module is not first in the list, so opening by a fixed position 0 would be
        // noticed here and in the handle checks below.
        QCOMPARE(f.Window->Session.OpenPosition(), 1);
        QVERIFY(f.Driver.IsOpen(f.kModule));
        // The device table's record of that position holds the open device.
        QVERIFY(f.Window->DeviceRecords[1].Handle != korva::kNoHandle);
        QCOMPARE(f.Window->DeviceRecords[0].Handle, korva::kNoHandle);
        QVERIFY(!f.Driver.IsOpen(0));
        // Connecting also sets up the line; a read on it gives up after 300 ms.
        QCOMPARE(f.Driver.Line(f.kModule).ReadTimeoutMs, korva::DWORD(300));
        QCOMPARE(f.Boxes.Messages.back().Caption, QString("Information"));
        QCOMPARE(f.Boxes.Messages.back().Icon, QMessageBox::Information);
    }

    // The window's device table has 16 records: a module listed further on is not opened.
    void aModuleBeyondTheDeviceTableIsNotOpened() {
        // The other devices fill positions 0 to 15, which puts the module at 16, one past the last
        // record.
        std::vector<std::string> devices(korva::kDeviceTableSize, "FT232R USB UART");
        devices.push_back("KORVA");
        WindowFixture f(devices);
        f.Window->Connect1->trigger();
        // The module was found by name, so the box reports a failed opening and not a missing
        // module.
        QCOMPARE(f.LastMessage(), QString("Device port open error."));
        QVERIFY(!f.Driver.IsOpen(korva::kDeviceTableSize));
        QVERIFY(!f.Window->Session.WorkerRunning());
        // No record may have taken a handle, since the position has no record of its own.
        for (const korva::PortSettings& record : f.Window->DeviceRecords)
            QCOMPARE(record.Handle, korva::kNoHandle);
    }

    void noModuleIsReported() {
        // The second name ends in a space: only an exact match counts as the module.
        WindowFixture f({"FT232R USB UART", "KORVA "});
        f.Window->Connect1->trigger();
        QCOMPARE(f.LastMessage(), QString("KORVA not found."));
        QVERIFY(!f.Window->Session.WorkerRunning());
    }

    void anOpenFailureIsReportedAndAPermissionProblemExplained() {
        WindowFixture f;
        f.Driver.FailCall(DriverCall::Open, korva::FT_ACCESS_DENIED);
        f.Window->Connect1->trigger();
        QCOMPARE(f.LastMessage(), QString("Device port open error."));
        QVERIFY(!f.Window->Session.WorkerRunning());
        QCOMPARE(f.Log().size(), 1);
        // A refused permission is the one failure here that gets a hint in the log, naming the
        // udev rule that grants access.
        QVERIFY(f.Log().front().contains("70-korva-ftdi.rules"));

        f.Driver.FailCall(DriverCall::Open, korva::FT_DEVICE_NOT_OPENED);
        f.Window->Connect1->trigger();
        QCOMPARE(f.LastMessage(), QString("Device port open error."));
        QCOMPARE(f.Log().size(), 1); // no hint for other failures
    }

    // The box stays as it is; the log says what kept the module from use, and how to mend it.
    void whatKeepsTheModuleFromUseIsLogged() {
        // Shared by the two cases that come down to permissions; a module held by another program
        // gets no such advice.
        const QString remedy = "install the korva-configurator package (or its udev rule "
                               "70-korva-ftdi.rules) and re-plug the module.";
        // An unreadable name keeps the module from being recognised, so the box says not found. In
        // the other two cases it is recognised and only the opening fails.
        const struct {
            DeviceAccess Access;
            QString Message;
            QStringList Lines;
        } cases[] = {
            {DeviceAccess::Unreadable,
             "KORVA not found.",
             {"1 FTDI device found; it is not a KORVA module.",
              "1 FTDI device found whose name cannot be read, most likely for lack of "
              "permission: " +
                  remedy}},
            {DeviceAccess::HeldElsewhere,
             "Device port open error.",
             {"KORVA KV000002 at 1-2 is in use by another program."}},
            {DeviceAccess::Denied,
             "Device port open error.",
             {"No permission to open the USB device: " + remedy}},
        };
        // A new window for each case starts with an empty log, so the lines can be compared as a
        // whole.
        for (const auto& c : cases) {
            WindowFixture f;
            f.Driver.SetAccess(f.kModule, c.Access);
            f.Window->Connect1->trigger();
            QCOMPARE(f.LastMessage(), c.Message);
            QCOMPARE(f.Log(), c.Lines);
            QVERIFY(!f.Window->Session.WorkerRunning());
            // Once the module is free, Connect reaches it.
            f.Driver.SetAccess(f.kModule, DeviceAccess::Granted);
            // The same window must recover, without a restart, once the obstacle is gone.
            QVERIFY(f.Connect());
        }
    }

    void aSecondConnectReplacesTheFirst() {
        WindowFixture f;
        f.Driver.SetEeprom(f.kModule, korva::sim::SampleConfiguration());
        QVERIFY(f.Connect());
        // This Connect comes while the first connection is still running, so the module has to be
        // released and opened again.
        QVERIFY(f.Connect());
        QVERIFY(f.Driver.IsOpen(f.kModule));
        f.Window->Odczytajzurzadzenia1->trigger();
        // Two successful connects add no lines, so the read's own lines are all there is to wait
        // for.
        KORVA_WAIT_FOR_LOG_LINES(f, ReadLog().size());
        QCOMPARE(f.Log().back(), QString("Eeprom read finished."));
    }

    void aConnectThatFindsNoModuleLeavesTheRunningOneAlone() {
        WindowFixture f;
        f.Driver.SetEeprom(f.kModule, korva::sim::SampleConfiguration());
        QVERIFY(f.Connect());
        // The device search itself fails, before a new connection could take the place of the old
        // one, so the running worker must survive.
        f.Driver.FailCall(DriverCall::CreateDeviceInfoList, korva::FT_OTHER_ERROR);
        f.Window->Connect1->trigger();
        QCOMPARE(f.LastMessage(), QString("KORVA not found."));
        QVERIFY(f.Window->Session.WorkerRunning());
        // A worker that still runs is not enough; the read shows that it can still reach the
        // module.
        f.Window->Odczytajzurzadzenia1->trigger();
        // What the failed search saw, then the read.
        KORVA_WAIT_FOR_LOG_LINES(f, 1 + ReadLog().size());
        QCOMPARE(f.Log(), QStringList("No FTDI device is plugged in.") + ReadLog());
    }

    void anUnpluggedModuleIsReportedOnceAndReachedAgainAfterReplug() {
        WindowFixture f;
        f.Driver.SetEeprom(f.kModule, korva::sim::SampleConfiguration());
        QVERIFY(f.Connect());
        f.Driver.Unplug(f.kModule);
        // No command is given: the worker has to notice the loss by itself and stop, within 10
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!f.Window->Session.WorkerRunning(), 10000);
        QCOMPARE(f.Log(), QStringList("Connection to KORVA lost."));

        f.Driver.Replug(f.kModule);
        QVERIFY(f.Connect());
        f.Window->Odczytajzurzadzenia1->trigger();
        KORVA_WAIT_FOR_LOG_LINES(f, 1 + ReadLog().size()); // the lost connection, then the read
        QCOMPARE(f.Log().back(), QString("Eeprom read finished."));
        // Counted over the whole log, so neither the reconnect nor the read may report the old
        // loss again.
        QCOMPARE(f.Log().count("Connection to KORVA lost."), 1);
    }
};

KORVA_WINDOW_TEST_MAIN(ConnectTest)
#include "connect_test.moc"
