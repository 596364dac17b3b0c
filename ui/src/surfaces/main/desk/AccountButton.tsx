// The rail's account button: the avatar with the online dot and the menu of account pages.
import { useRef, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { accountQuery, handsQuery, profileQuery, type Json } from "../../../api";
import { Avatar, Menu, type MenuEntry } from "../../../kit";
import { nav } from "../../../nav";

export function AccountButton() {
  const me = useQuery(accountQuery()).data;
  const profile = useQuery(profileQuery()).data as Json | undefined;
  const hands = useQuery(handsQuery()).data;
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLButtonElement>(null);
  const name =
    (typeof profile?.displayName === "string" && profile.displayName) ||
    (typeof me?.name === "string" && me.name) ||
    me?.email ||
    "";
  const online = (hands?.items ?? []).some((h) => (h as Json).online === true);
  const items: MenuEntry[] = [
    { label: "记忆", onClick: () => nav.rail("memory") },
    { label: "连接", onClick: () => nav.rail("connections") },
    { label: "设备", onClick: () => nav.rail("devices") },
    { label: "账号", onClick: () => nav.rail("account") },
    "-",
    { label: "设置", onClick: () => nav.rail("settings") },
  ];
  return (
    <>
      <button
        ref={ref}
        type="button"
        className="rail-account ring"
        title={online ? `${name} · 电脑在线` : "电脑不在线"}
        aria-label={online ? "账号与设置，电脑在线" : "账号与设置，电脑不在线"}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(true)}
      >
        <Avatar name={name || "?"} size={28} />
        {online && <span className="rail-online" />}
      </button>
      {open && ref.current && (
        <Menu
          anchor={ref.current}
          above
          label="账号与设置"
          head={
            <div className="account-head">
              {name}
              {me?.admin === true && <span className="c-muted"> 管理员</span>}
            </div>
          }
          items={items}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  );
}
