// The pet's preferences (in the app only): read from `pet_prefs`, followed on
// the "pet-prefs" event; an update shows at once and sends the whole record.
// A refused send reads the preferences again and says so, so nothing unsaved
// stays shown as saved.
import { useEffect, useState } from "react";
import type { PetPrefs } from "../../bridge/commands";
import { listen } from "../../bridge/framework";
import { inApp, invoke } from "../../bridge/native";
import { showError } from "../../kit";

export interface PetPrefsIo {
  read: () => Promise<PetPrefs>;
  send: (prefs: PetPrefs) => Promise<unknown>;
  refused: (e: unknown) => void;
}

const programIo: PetPrefsIo = {
  read: () => invoke("pet_prefs", {}),
  send: (prefs) => invoke("pet_prefs_set", { prefs: { ...prefs } }),
  refused: (e) => showError(e, "没存上"),
};

// Merges `change` into `current`, shows it through `show`, sends it; on a refusal shows what is saved.
export async function updatePetPrefs(
  current: PetPrefs,
  change: Partial<PetPrefs>,
  show: (p: PetPrefs) => void,
  io: PetPrefsIo = programIo,
): Promise<void> {
  const next = { ...current, ...change };
  show(next);
  try {
    await io.send(next);
  } catch (e) {
    io.refused(e);
    try {
      show(await io.read());
    } catch {
      show(current);
    }
  }
}

export const petVisibilityLabel = (prefs: PetPrefs | null) => (prefs?.on ? "隐藏桌宠" : "显示桌宠");

export function usePetPrefs(): { prefs: PetPrefs | null; update: (change: Partial<PetPrefs>) => void } {
  const [prefs, setPrefs] = useState<PetPrefs | null>(null);
  useEffect(() => {
    if (!inApp) return;
    let live = true;
    programIo.read().then(
      (p) => live && setPrefs(p),
      () => {},
    );
    const stop = listen<PetPrefs>("pet-prefs", (e) => live && setPrefs(e.payload)).catch(() => () => {});
    return () => {
      live = false;
      void stop.then((fn) => fn());
    };
  }, []);
  const update = (change: Partial<PetPrefs>) => {
    if (prefs) void updatePetPrefs(prefs, change, setPrefs);
  };
  return { prefs, update };
}
