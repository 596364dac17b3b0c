// The settings rail page: for now the sections that are built (notification
// style, storage), with a way to the account page.
import { useState } from "react";
import { Page } from "../../kit";
import { nav } from "../nav";
import { NotifySheet } from "./NotifySheet";
import { NavRow, Panel } from "./parts";
import { StorageSection } from "./StorageSection";

export function SettingsPage() {
  const [notify, setNotify] = useState(false);
  return (
    <Page title="设置">
      <Panel>
        <NavRow title="账号" subtitle="登录方式、登录着的设备、密码" onClick={() => nav.rail("account")} />
        <NavRow title="提醒方式" subtitle="每类通知怎么提醒、安静时段" onClick={() => setNotify(true)} />
      </Panel>
      <StorageSection />
      {notify && <NotifySheet onClose={() => setNotify(false)} />}
    </Page>
  );
}
