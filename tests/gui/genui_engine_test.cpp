// The block core inside the real main window: the library and parser tables
// that Vitest runs in Node, evaluated by the page's JavaScriptCore through the
// probe, give the results Node gave (numbers to a relative 1e-12, since the
// engines' Math functions are not exactly specified; everything else equal).
#include <gtest/gtest.h>

#include <string>

#include "core/fs.hpp"
#include "gui_probe.hpp"

namespace tovix {
namespace {

using namespace gui;

TEST(GenuiEngineGui, SharedTablesGiveNodesResultsInTheWebView) {
  auto script = read_file(TOVIX_GENUI_ENGINE_JS, 16 << 20);
  ASSERT_TRUE(script) << script.error().message;
  ASSERT_NE(script->find("genuiEngine.compare_results"), std::string::npos);

  auto data = data_folder_for("tovix-gui-genui", "http://127.0.0.1:9");  // no cloud needed
  std::string differences, engine;
  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually(
        [&] { return eval(app, "main", "document.getElementById('root').childElementCount > 0") == "true"; }));
    differences = eval(app, "main", *script);
    // The tables ran in this page: the bundle's entry points are there.
    engine = eval(app, "main", "[typeof genuiEngine.run_tables, genuiEngine.run_tables().parse.names.length > 0]");
  };
  EXPECT_EQ(run_checks(checks), 0);
  EXPECT_EQ(differences, "[]");
  EXPECT_EQ(engine, R"(["function",true])");
}

}  // namespace
}  // namespace tovix
