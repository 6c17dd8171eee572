#include "framework/desktop/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/desktop/testing/session_bus.h"

namespace kavel::desktop {
namespace {

const std::filesystem::path kDefault = "/home/ann/.local/share/dev.dovrin.app";

TEST(ApplicationId, TheDefaultFolderHasThePlainIdAndEveryOtherItsOwn) {
  struct Case {
    std::filesystem::path folder;
    bool plain;
  } cases[] = {
      {kDefault, true},
      {"/home/ann/.local/share/./dev.dovrin.app", true},
      {"/home/ann/.local//share/dev.dovrin.app", true},
      {"/tmp/t1/data/dev.dovrin.app", false},
      {"/tmp/t2/data/dev.dovrin.app", false},
      {"/home/bob/.local/share/dev.dovrin.app", false},
  };
  std::set<std::string> ids;
  for (const auto& c : cases) {
    const std::string id = application_id(c.folder, kDefault);
    EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
    EXPECT_EQ(id == kApplicationId, c.plain) << c.folder;
    EXPECT_EQ(id.rfind(kApplicationId, 0), 0u) << id;
    ids.insert(id);
  }
  // One plain id, and a different one for each of the three other folders.
  EXPECT_EQ(ids.size(), 4u);
}

TEST(ApplicationId, TheSameFolderAlwaysGivesTheSameId) {
  // Two starts, even of different builds, must meet on the bus.
  EXPECT_EQ(application_id("/tmp/t1/data/dev.dovrin.app", kDefault), "dev.dovrin.app.d2e10c10b4db985d9");
}

// A later start when the name's owner does not answer: a program that took
// the name, or an instance that is stuck. On a bus of the test's own.
class Handover : public ::testing::Test {
 protected:
  void SetUp() override { testing::session_bus(); }
  static GDBusConnection* holder(const std::string& name) { return testing::connection_owning(name); }
};

TEST_F(Handover, AProgramThatTookTheNameIsNamedWithWhatToDo) {
  const std::string id = std::string(kApplicationId) + ".other";
  GDBusConnection* other = holder(id);
  SingleInstance later;
  EXPECT_EQ(later.claim(id, "", SingleInstance::Ask::main_window, nullptr, nullptr), SingleInstance::Claim::unanswered);
  EXPECT_NE(later.problem().find("held by process " + std::to_string(getpid())), std::string::npos) << later.problem();
  EXPECT_NE(later.problem().find("kill " + std::to_string(getpid())), std::string::npos) << later.problem();
  g_object_unref(other);
}

TEST_F(Handover, AStuckInstanceIsToldAfterItsDeadline) {
  const std::string id = std::string(kApplicationId) + ".stuck";
  // The instance's objects are there, but its loop never runs to answer.
  GMainContext* stuck = g_main_context_new();
  g_main_context_push_thread_default(stuck);
  GDBusConnection* instance = holder(id);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.Application'>"
      "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
      "<method name='ActivateAction'><arg type='s' direction='in'/><arg type='av' direction='in'/>"
      "<arg type='a{sv}' direction='in'/></method></interface></node>",
      nullptr);
  // Never run (the loop is stuck); were it run, it would never answer either.
  static const GDBusInterfaceVTable kNever = {[](GDBusConnection*, const char*, const char*, const char*, const char*,
                                                 GVariant*, GDBusMethodInvocation*, gpointer) {},
                                              nullptr,
                                              nullptr,
                                              {}};
  EXPECT_NE(g_dbus_connection_register_object(instance, application_object_path(id).c_str(), node->interfaces[0],
                                              &kNever, nullptr, nullptr, nullptr),
            0u);
  g_main_context_pop_thread_default(stuck);
  SingleInstance later;
  EXPECT_EQ(later.claim(id, "", SingleInstance::Ask::launcher, nullptr, nullptr), SingleInstance::Claim::unanswered);
  EXPECT_NE(later.problem().find("did not answer within 5 seconds"), std::string::npos) << later.problem();
  EXPECT_NE(later.problem().find("kill " + std::to_string(getpid())), std::string::npos) << later.problem();
  g_dbus_node_info_unref(node);
  g_object_unref(instance);
  g_main_context_unref(stuck);
}

// An earlier Dovrin on a thread of its own: it has the launcher's action
// and shows its window on Activate only. What it was asked goes to `asked`,
// to be read once it has gone.
class EarlierInstance {
 public:
  EarlierInstance(const std::string& id, std::vector<std::string>& asked) : id_(id), asked_(asked) {
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      GDBusConnection* connection = testing::connection_owning(id_);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.Application'>"
          "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
          "<method name='ActivateAction'><arg type='s' direction='in'/><arg type='av' direction='in'/>"
          "<arg type='a{sv}' direction='in'/></method></interface>"
          "<interface name='org.gtk.Actions'><method name='List'><arg type='as' direction='out'/></method>"
          "</interface></node>",
          nullptr);
      static const GDBusInterfaceVTable kAnswer = {
          [](GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
             GDBusMethodInvocation* invocation, gpointer self) {
            auto* instance = static_cast<EarlierInstance*>(self);
            instance->asked_.push_back(method);
            const std::string_view name = method;
            if (name == "List") {
              g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(['launcher'],)"));
            } else if (name == "ActivateAction") {
              g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                    "Unknown action");
            } else {
              g_dbus_method_invocation_return_value(invocation, nullptr);
            }
          },
          nullptr,
          nullptr,
          {}};
      for (int i = 0; i < 2; ++i)
        g_dbus_connection_register_object(connection, application_object_path(id_).c_str(), node->interfaces[i],
                                          &kAnswer, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      ready_.set_value();
      g_main_loop_run(loop_);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
      g_main_context_pop_thread_default(context_);
    });
    ready_.get_future().wait();
  }
  ~EarlierInstance() {
    g_main_context_invoke(
        context_,
        +[](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  std::string id_;
  std::vector<std::string>& asked_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::promise<void> ready_;
  std::thread thread_;
};

// An earlier Dovrin has no action for the main window: it is asked the way
// it knows, and not taken for one that quits, which has no actions at all
// (a later start then waits for it to end: the desktop test of the app).
TEST_F(Handover, AnEarlierDovrinIsAskedToShowItsWindowAsItKnows) {
  const std::string id = std::string(kApplicationId) + ".earlier";
  std::vector<std::string> asked;
  SingleInstance later;
  {
    EarlierInstance instance(id, asked);
    EXPECT_EQ(later.claim(id, "", SingleInstance::Ask::main_window, nullptr, nullptr),
              SingleInstance::Claim::handed_over)
        << later.problem();
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"ActivateAction", "List", "Activate"}));
}

}  // namespace
}  // namespace kavel::desktop
