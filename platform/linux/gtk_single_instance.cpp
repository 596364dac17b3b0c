// One instance per user: a GApplication owns the bundle identifier on the
// session bus, and a second start hands its command line (arguments and
// folder, as bytes) to the running instance.
#include "gtk_app.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tovix::platform::gtk {

namespace {

constexpr const char* kSecondStartAction = "second-start";

}  // namespace

// Runs in the instance that owns the identifier, when another start activates the action; it
// unpacks what claim_single_instance packed there.
void GtkApp::on_second_start(GSimpleAction*, GVariant* parameter, gpointer self) {
  GVariant* args = nullptr;
  GVariant* cwd = nullptr;
  // Each @ yields a child value with a reference of its own, hence the two unrefs below.
  g_variant_get(parameter, "(@aay@ay)", &args, &cwd);
  gsize n = 0;
  const gchar** list = g_variant_get_bytestring_array(args, &n);
  // The strings belong to args and only the array holding them is freed, so they are copied before
  // args is released.
  std::vector<std::string> argv(list, list + n);
  g_free(list);
  std::string folder = g_variant_get_bytestring(cwd);
  g_variant_unref(args);
  g_variant_unref(cwd);
  static_cast<GtkApp*>(self)->second_start(std::move(argv), std::move(folder));
}

// True means a running instance took the command line. False means this process should carry on:
// it is the first, registration failed, or there is no session bus. An error means the identifier
// is not valid, or another instance runs but the handover failed.
Result<bool> GtkApp::claim_single_instance() {
  if (!g_application_id_is_valid(context_.identifier.c_str()))
    return fail("single_instance", fmt::format("{} is no application id", context_.identifier));
  single_ = g_application_new(context_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Arguments travel as bytes: they need not be UTF-8.
  GSimpleAction* action = g_simple_action_new(kSecondStartAction, G_VARIANT_TYPE("(aayay)"));
  // Connected and added before registering, so the action is already there when the identifier
  // becomes reachable for a second start.
  g_signal_connect(action, "activate", G_CALLBACK(on_second_start), this);
  g_action_map_add_action(G_ACTION_MAP(single_), G_ACTION(action));
  g_object_unref(action);
  GError* err = nullptr;
  if (!g_application_register(single_, nullptr, &err)) {
    spdlog::warn("single instance not available: {}", take_error(err, "registration failed"));
    return false;
  }
  // Not remote means this process is the primary instance, which is also the result when there is
  // no bus at all.
  if (!g_application_get_is_remote(single_)) {
    if (!g_application_get_dbus_connection(single_))
      spdlog::warn("no session bus: a second start will run beside this one");
    return false;
  }

  // Another instance runs: hand it this command line and wait for its answer.
  std::vector<const gchar*> ptrs;
  // The pointers borrow from argv_; the variant built next copies the strings.
  for (const auto& a : argv_) ptrs.push_back(a.c_str());
  GVariant* handover = g_variant_new("(@aay@ay)", g_variant_new_bytestring_array(ptrs.data(), gssize(ptrs.size())),
                                     g_variant_new_bytestring(cwd_.c_str()));
  GVariantBuilder params;
  // Activate takes its parameter as an array of variants, empty for an action without one; here it
  // holds the single handover tuple.
  g_variant_builder_init(&params, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&params, "v", handover);
  GDBusConnection* bus = g_application_get_dbus_connection(single_);
  const gchar* path = g_application_get_dbus_object_path(single_);
  if (!bus || !path) return fail("single_instance", "the running instance cannot be reached");
  // Blocks this start until the running instance replies or kHandOverTimeoutMs passes; the empty
  // a{sv} is the platform data.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, context_.identifier.c_str(), path, "org.gtk.Actions", "Activate",
                                  g_variant_new("(s@av@a{sv})", kSecondStartAction, g_variant_builder_end(&params),
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kHandOverTimeoutMs, nullptr, &err);
  if (!reply)
    return fail("single_instance", "the running instance did not take the arguments: " + take_error(err, "no answer"));
  g_variant_unref(reply);
  return true;
}

}  // namespace tovix::platform::gtk
