// The settings rail page: for now the sections that are built (storage),
// with a way to the account page.
import { Page } from "../../kit";
import { nav } from "../nav";
import { NavRow, Panel } from "./parts";
import { StorageSection } from "./StorageSection";

export function SettingsPage() {
  return (
    <Page title="设置">
      <Panel>
        <NavRow title="账号" subtitle="登录方式、登录着的设备、密码" onClick={() => nav.rail("account")} />
      </Panel>
      <StorageSection />
    </Page>
  );
}
