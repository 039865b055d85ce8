// The stand-in against systemd's documented D-Bus behaviour, driven with plain sd-bus calls as
// any client would make them.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <filesystem>
#include <thread>

#include "testing/fakes/temp_dir.h"
#include "testing/systemd-standin/systemd_standin_process.h"

namespace ardenkeep::standin {

using fakes::ReadWholeFile;
using fakes::TempDir;
using fakes::WriteWholeFile;
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kNoSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";

// One client connection to the private system bus.
class Client {
 public:
  Client() { EXPECT_GE(sd_bus_open_system(&bus_), 0); }
  ~Client() { sd_bus_flush_close_unref(bus_); }

  // Calls a manager method: "" on success, else the error's name (its text in message()).
  template <typename... Args>
  std::string Call(const char* method, const char* types, Args... args) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus_, "org.freedesktop.systemd1", "/org/freedesktop/systemd1",
                                     "org.freedesktop.systemd1.Manager", method, &error, &reply,
                                     types, args...);
    const std::string name = r < 0 ? (error.name ? error.name : "?") : "";
    message_ = error.message ? error.message : "";
    path_.clear();
    const char* path = nullptr;
    if (r >= 0 && std::string(sd_bus_message_get_signature(reply, true)) == "o" &&
        sd_bus_message_read(reply, "o", &path) >= 0) {
      path_ = path;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return name;
  }
  const std::string& message() const { return message_; }
  const std::string& path() const { return path_; }
  void SetTimeout(milliseconds limit) {
    sd_bus_set_method_call_timeout(bus_, static_cast<uint64_t>(limit.count()) * 1000);
  }

  std::string Property(const std::string& path, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    std::string text = "?";
    if (sd_bus_get_property_string(bus_, "org.freedesktop.systemd1", path.c_str(),
                                   "org.freedesktop.systemd1.Unit", name, &error, &value) >= 0) {
      text = value;
      std::free(value);
    }
    sd_bus_error_free(&error);
    return text;
  }
  // "ActiveState SubState FreezerState" of a unit, loading it as the manager does.
  std::string State(const std::string& unit) {
    if (!Call("LoadUnit", "s", unit.c_str()).empty()) return "?";
    const std::string p = path_;
    return Property(p, "ActiveState") + " " + Property(p, "SubState") + " " +
           Property(p, "FreezerState");
  }
  // Waits (bounded) for the unit to show `state`.
  bool WaitFor(const std::string& unit, const std::string& state) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (State(unit) != state) {
      if (steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
  }

 private:
  sd_bus* bus_ = nullptr;
  std::string message_;
  std::string path_;
};

class SystemdStandin : public ::testing::Test {
 protected:
  void Start(const std::string& config) {
    if (!SystemdStandinProcess::BusDaemonAvailable()) {
      GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    }
    standin_ = std::make_unique<SystemdStandinProcess>(config);
    client_ = std::make_unique<Client>();
  }
  std::unique_ptr<SystemdStandinProcess> standin_;
  std::unique_ptr<Client> client_;
};

TEST_F(SystemdStandin, UnitObjectsAreAtTheEscapedPathAndUnknownUnitsAreNotFound) {
  Start("[Demo-1.service]\nactive-state=active\n");
  ASSERT_EQ(client_->Call("GetUnit", "s", "Demo-1.service"), "");
  EXPECT_EQ(client_->path(), "/org/freedesktop/systemd1/unit/Demo_2d1_2eservice");
  EXPECT_EQ(client_->Property(client_->path(), "Id"), "Demo-1.service");

  EXPECT_EQ(client_->Call("GetUnit", "s", "Missing.service"), kNoSuchUnit);
  EXPECT_EQ(client_->message(), "Unit Missing.service not loaded.");
  // LoadUnit answers with a unit object that says so instead.
  ASSERT_EQ(client_->Call("LoadUnit", "s", "Missing.service"), "");
  EXPECT_EQ(client_->Property(client_->path(), "LoadState"), "not-found");
  EXPECT_EQ(client_->Call("StartUnit", "ss", "Missing.service", "replace"), kNoSuchUnit);
  EXPECT_EQ(client_->message(), "Unit Missing.service not found.");
  EXPECT_EQ(client_->Call("StopUnit", "ss", "Missing.service", "replace"), kNoSuchUnit);
  EXPECT_EQ(client_->message(), "Unit Missing.service not loaded.");
  EXPECT_EQ(client_->Call("LoadUnit", "s", "no/slash.service"),
            "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(SystemdStandin, AnInstalledUnitIsLoadedOnDemandButUnknownToGetUnitBefore) {
  Start("[Idle.service]\nstart-ms=0\n");
  EXPECT_EQ(client_->Call("GetUnit", "s", "Idle.service"), kNoSuchUnit);
  ASSERT_EQ(client_->Call("LoadUnit", "s", "Idle.service"), "");
  EXPECT_EQ(client_->Property(client_->path(), "LoadState"), "loaded");
  EXPECT_EQ(client_->Call("GetUnit", "s", "Idle.service"), "");
}

TEST_F(SystemdStandin, StartGoesThroughActivatingAndStopThroughDeactivating) {
  Start("[Slow.service]\nstart-ms=300\nstop-ms=300\n");
  EXPECT_EQ(client_->State("Slow.service"), "inactive dead running");
  ASSERT_EQ(client_->Call("StartUnit", "ss", "Slow.service", "replace"), "");
  EXPECT_EQ(client_->path().rfind("/org/freedesktop/systemd1/job/", 0), 0u);
  EXPECT_EQ(client_->State("Slow.service"), "activating start running");
  EXPECT_TRUE(client_->WaitFor("Slow.service", "active running running"));
  // Starting what runs is no change; the job merges.
  ASSERT_EQ(client_->Call("StartUnit", "ss", "Slow.service", "replace"), "");
  EXPECT_EQ(client_->State("Slow.service"), "active running running");

  ASSERT_EQ(client_->Call("StopUnit", "ss", "Slow.service", "replace"), "");
  EXPECT_EQ(client_->State("Slow.service"), "deactivating stop-sigterm running");
  EXPECT_TRUE(client_->WaitFor("Slow.service", "inactive dead running"));
  ASSERT_EQ(client_->Call("StopUnit", "ss", "Slow.service", "replace"), "");
  EXPECT_EQ(client_->State("Slow.service"), "inactive dead running");
}

TEST_F(SystemdStandin, AStartDuringAStopRunsAfterIt) {
  Start("[Slow.service]\nactive-state=active\nstop-ms=200\nstart-ms=0\n");
  ASSERT_EQ(client_->Call("StopUnit", "ss", "Slow.service", "replace"), "");
  ASSERT_EQ(client_->Call("StartUnit", "ss", "Slow.service", "replace"), "");
  EXPECT_EQ(client_->State("Slow.service"), "deactivating stop-sigterm running");
  EXPECT_TRUE(standin_->WaitForRecord("STATE Slow.service inactive dead running"));
  EXPECT_TRUE(client_->WaitFor("Slow.service", "active running running"));
}

TEST_F(SystemdStandin, AFailingStartEndsFailedAndAStopLeavesItFailed) {
  Start("[Broken.service]\nfail-start=yes\nstart-ms=50\n");
  ASSERT_EQ(client_->Call("StartUnit", "ss", "Broken.service", "replace"), "");
  EXPECT_TRUE(client_->WaitFor("Broken.service", "failed failed running"));
  ASSERT_EQ(client_->Call("StopUnit", "ss", "Broken.service", "replace"), "");
  EXPECT_EQ(client_->State("Broken.service"), "failed failed running");
}

TEST_F(SystemdStandin, RefusalsCarrySystemdsErrorNames) {
  Start(
      "[Masked.service]\nload-state=masked\n"
      "[Guarded.service]\nrefuse-start=yes\nrefuse-stop=yes\nactive-state=active\n"
      "[Plain.service]\nstart-ms=0\n");
  struct Case {
    const char* method;
    const char* unit;
    const char* mode;
    const char* error;
  };
  for (const Case& c : {
           Case{"StartUnit", "Masked.service", "replace", "org.freedesktop.systemd1.UnitMasked"},
           Case{"StartUnit", "Guarded.service", "replace",
                "org.freedesktop.systemd1.OnlyByDependency"},
           Case{"StopUnit", "Guarded.service", "replace",
                "org.freedesktop.systemd1.OnlyByDependency"},
           Case{"StartUnit", "Plain.service", "sideways", "org.freedesktop.DBus.Error.InvalidArgs"},
       }) {
    EXPECT_EQ(client_->Call(c.method, "ss", c.unit, c.mode), c.error) << c.method << " " << c.unit;
  }
  EXPECT_EQ(client_->message(), "Job mode sideways invalid.");
  EXPECT_EQ(client_->State("Plain.service"), "inactive dead running");
}

TEST_F(SystemdStandin, FreezeAndThawAnswerOnceTheOperationEnded) {
  Start("[Worker.service]\nactive-state=active\nfreeze-ms=200\nthaw-ms=200\n");
  const auto before = steady_clock::now();
  ASSERT_EQ(client_->Call("FreezeUnit", "s", "Worker.service"), "");
  EXPECT_GE(steady_clock::now() - before, milliseconds(200));
  EXPECT_EQ(client_->State("Worker.service"), "active running frozen");
  EXPECT_TRUE(standin_->WaitForRecord("STATE Worker.service active running freezing"));

  ASSERT_EQ(client_->Call("ThawUnit", "s", "Worker.service"), "");
  EXPECT_TRUE(standin_->WaitForRecord("STATE Worker.service active running thawing"));
  EXPECT_EQ(client_->State("Worker.service"), "active running running");
  // Already in the asked state: answered at once.
  EXPECT_EQ(client_->Call("ThawUnit", "s", "Worker.service"), "");
}

TEST_F(SystemdStandin, FreezerOperationsAreRefusedWhereSystemdRefusesThem) {
  Start(
      "[Stopped.service]\nstart-ms=0\n"
      "[Starting.service]\nactive-state=activating\n"
      "[Busy.service]\nactive-state=active\nfreezer-state=thawing\n"
      "[Rigid.service]\nactive-state=active\ncan-freeze=no\n");
  ASSERT_EQ(client_->Call("LoadUnit", "s", "Stopped.service"), "");
  EXPECT_EQ(client_->Call("ThawUnit", "s", "Stopped.service"),
            "org.freedesktop.systemd1.UnitInactive");
  EXPECT_EQ(client_->Call("FreezeUnit", "s", "Starting.service"),
            "org.freedesktop.systemd1.UnitBusy");
  EXPECT_EQ(client_->Call("FreezeUnit", "s", "Busy.service"), "org.freedesktop.systemd1.UnitBusy");
  EXPECT_EQ(client_->Call("FreezeUnit", "s", "Rigid.service"),
            "org.freedesktop.DBus.Error.NotSupported");
  EXPECT_EQ(client_->Call("ThawUnit", "s", "Nowhere.service"), kNoSuchUnit);
}

TEST_F(SystemdStandin, StoppingAFrozenUnitThawsItFirst) {
  Start("[Worker.service]\nactive-state=active\nfreezer-state=frozen\nstop-ms=0\n");
  ASSERT_EQ(client_->Call("StopUnit", "ss", "Worker.service", "replace"), "");
  EXPECT_EQ(client_->State("Worker.service"), "inactive dead running");
}

TEST_F(SystemdStandin, AUnitFileIsLoadableAfterReloadAndEnablingLinksItIntoItsTarget) {
  Start("");
  const std::string file = standin_->unit_dir() + "/New.service";
  WriteWholeFile(file,
                 "[Unit]\nDescription=New one\n[Service]\nExecStart=/bin/true\n"
                 "[Install]\nWantedBy=multi-user.target\n");
  ASSERT_EQ(client_->Call("LoadUnit", "s", "New.service"), "");
  EXPECT_EQ(client_->Property(client_->path(), "LoadState"), "not-found");

  ASSERT_EQ(client_->Call("Reload", ""), "");
  ASSERT_EQ(client_->Call("LoadUnit", "s", "New.service"), "");
  EXPECT_EQ(client_->Property(client_->path(), "LoadState"), "loaded");
  EXPECT_EQ(client_->Property(client_->path(), "Description"), "New one");

  EXPECT_EQ(client_->Call("EnableUnitFiles", "asbb", 1, "New.service", 0, 1), "");
  const std::string link = standin_->unit_dir() + "/multi-user.target.wants/New.service";
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), file);
  EXPECT_EQ(client_->Call("EnableUnitFiles", "asbb", 1, "Gone.service", 0, 1), kNoSuchUnit);
  EXPECT_EQ(client_->message(), "Unit file Gone.service does not exist.");
}

TEST_F(SystemdStandin, ControlLinesChangeStatesWhileRunning) {
  Start("[Worker.service]\nactive-state=active\n");
  standin_->Set("Worker.service", "active-state", "maintenance");
  EXPECT_EQ(client_->State("Worker.service"), "maintenance maintenance running");
  EXPECT_THROW(standin_->Set("Worker.service", "start-ms", "soon"), std::runtime_error);
}

TEST_F(SystemdStandin, TheManagerCanLeaveTheBusOrHangAndComeBack) {
  Start("[Worker.service]\nactive-state=active\n");
  client_->SetTimeout(milliseconds(300));
  standin_->SetBus("leave");
  EXPECT_EQ(client_->Call("LoadUnit", "s", "Worker.service"),
            "org.freedesktop.DBus.Error.ServiceUnknown");
  standin_->SetBus("serve");
  EXPECT_EQ(client_->Call("LoadUnit", "s", "Worker.service"), "");

  standin_->SetBus("hang");
  const auto asked = steady_clock::now();
  EXPECT_NE(client_->Call("LoadUnit", "s", "Worker.service"), "");
  EXPECT_GE(steady_clock::now() - asked, milliseconds(300));
  EXPECT_EQ(standin_->RecordsWith("CALL LoadUnit").size(), 1u);  // not read while hung
  standin_->SetBus("serve");
  EXPECT_EQ(client_->State("Worker.service"), "active running running");
  EXPECT_THROW(standin_->SetBus("sleep"), std::runtime_error);
}

}  // namespace
}  // namespace ardenkeep::standin
