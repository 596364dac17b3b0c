/*
 * Answers `link::WebPanel` calls with the web policy and a callback that shows the page.
 * `open_page` does no check of its own, so the caller has to ask `check_web_url` first.
 */
#include "web/panel_route.hpp"

namespace tovix::web {

namespace {

class PanelRoute final : public link::WebPanel {
 public:
  PanelRoute(PolicyConfig config, std::function<Status(const std::string&)> open)
      : config_(std::move(config)), open_(std::move(open)) {}

  std::optional<std::string> check_web_url(std::string_view text) override {
    auto address = url::parse(text);
    if (!address) return std::string(kBadAddressText);
    // May block, as names are resolved here when the config has a resolver.
    return web::check_first_load(config_, *address);
  }

  Status open_page(std::string_view text) override {
    if (!open_) return tovix::not_available("the main window");
    return open_(std::string(text));
  }

 private:
  PolicyConfig config_;
  std::function<Status(const std::string&)> open_;
};

}  // namespace

std::shared_ptr<link::WebPanel> panel_route(PolicyConfig config, std::function<Status(const std::string& url)> open) {
  return std::make_shared<PanelRoute>(std::move(config), std::move(open));
}

}  // namespace tovix::web
