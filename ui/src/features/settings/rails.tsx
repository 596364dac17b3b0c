// The pages of the rails that belong to settings. The devices, memory,
// connections, skills and health pages come with their own modules; until
// then their rails give nothing here and the desk shows its stand-in.
import type { ReactNode } from "react";
import type { Rail } from "../../nav";
import { AccountPage } from "./AccountPage";
import { SettingsPage } from "./SettingsPage";

export function railPage(rail: Rail): ReactNode | null {
  switch (rail) {
    case "settings":
      return <SettingsPage />;
    case "account":
      return <AccountPage />;
    default:
      return null;
  }
}
