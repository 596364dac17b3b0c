// Files and blobs made in the app's pages inside the real program: the page
// reads them (Blob, File, FileReader, streams, slices), keeps its origin
// tovix://localhost, and its calls to the local API still carry that origin;
// an outside page in a view of its own reaches neither the pages nor the API.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui_probe.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;

// Runs the body of an async function in a window's page; "ok:" and its value
// as text, or "err:" and the rejection.
std::string run_async(AppHandle& app, const std::string& label, const std::string& body) {
  eval(app, label,
       "window.__probe_async = undefined; (async () => { " + body +
           " })().then((v) => { window.__probe_async = 'ok:' + String(v); },"
           " (e) => { window.__probe_async = 'err:' + e; }); 0");
  std::string answer;
  if (!eventually([&] { return (answer = eval(app, label, "window.__probe_async ?? null")) != "null"; }, 10s))
    return "timeout";
  return answer;
}

TEST(BlobReadGui, PageReadsItsOwnFilesAndKeepsItsOrigin) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  // The server's address points at nothing: the bridge's own answer tells
  // whether a call was let through to the cloud.
  auto dir = data_folder_for("tovix-gui-blob", "http://127.0.0.1:9");

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually(
        [&] { return eval(app, "main", "document.getElementById('root')?.childElementCount > 0") == "true"; }));
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"return await new Blob(['x']).text()", "\"ok:x\""},
        {"return new Uint8Array(await new File(['abc'], 'a.txt').arrayBuffer()).join()", "\"ok:97,98,99\""},
        {"return await new Promise((ok, no) => { const r = new FileReader(); r.onload = () => ok(r.result);"
         " r.onerror = () => no(r.error); r.readAsText(new File(['read'], 'r.txt')); })",
         "\"ok:read\""},
        {"const c = await new Blob(['streamed']).stream().getReader().read(); return c.value.length", "\"ok:8\""},
        {"return (await new Blob(['a', new Blob(['b']), new Uint8Array([99])]).slice(1).text())", "\"ok:bc\""},
        // The page keeps its origin, and its object URLs are named after it.
        {"return self.origin", "\"ok:tovix://localhost\""},
        {"return URL.createObjectURL(new Blob(['x'])).startsWith('blob:tovix://localhost/')", "\"ok:true\""},
        // A call that changes something carries the page's Origin and is let
        // through (the cloud is out of reach); one without an Origin is refused.
        {"return (await fetch('tovix://api.localhost/api/space/files', { method: 'POST' })).status", "\"ok:502\""},
        {"return (await fetch('tovix://localhost/api/space/files', { method: 'POST' })).status", "\"ok:403\""},
        {"return (await fetch('tovix://api.localhost/api/space/files', { method: 'POST',"
         " body: await new File(['abc'], 'a.txt').arrayBuffer() })).status",
         "\"ok:502\""},
        // Reading the page's own blobs does not open the computer's files to it.
        {"try { const r = await fetch('file:///etc/hostname'); return 'read ' + r.status + ' ' + (await "
         "r.text()).length; }"
         " catch (e) { return 'refused'; }",
         "\"ok:refused\""},
        {"return await new Promise((ok) => { const x = new XMLHttpRequest(); x.open('GET', 'file:///etc/hostname');"
         " x.onload = () => ok('read ' + x.responseText.length); x.onerror = () => ok('refused'); x.send(); })",
         "\"ok:refused\""},
    };
    for (const auto& [body, expected] : reads) EXPECT_EQ(run_async(app, "main", body), expected) << body;

    // An outside page reaches neither the app's pages nor the local API.
    on_main<bool>([&] { return bool(app.build_window({.label = "web", .page = cloud->url(), .foreign = true})); });
    ASSERT_TRUE(eventually([&] { return eval(app, "web", "location.protocol") == "\"http:\""; }, 10s))
        << eval(app, "web", "location.href");
    // Without CORS a load that is let through answers with an opaque response.
    const std::vector<std::string> outside = {
        "return (await fetch('tovix://api.localhost/api/auth/me', { mode: 'no-cors' })).type",
        "return (await fetch('tovix://localhost/index.html', { mode: 'no-cors' })).type",
    };
    for (const auto& body : outside) EXPECT_TRUE(run_async(app, "web", body).starts_with("\"err:")) << body;
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
}  // namespace tovix
