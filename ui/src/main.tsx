import { StrictMode, lazy, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { installErrorReports, queryClient } from "./api";
import { startSession } from "./session";
import { MainRoot } from "./surfaces/MainRoot";
import { PetEntry } from "./surfaces/PetEntry";
import { TrayPage } from "./surfaces/tray/TrayPage";
import { surfaceFromHash } from "./surfaces/surface";
import { inApp } from "./bridge/native";
import { installPageGuards, startAppearance } from "./kit";
import "./kit/theme/tokens.css";
import "./kit/theme/base.css";
import "./kit/components/kit.css";
import "./styles.css";

const root = document.getElementById("root")!;
const { surface, attribute } = surfaceFromHash(window.location.hash);
root.dataset.surface = attribute;
if (window.__TOVIX_MICA__) root.dataset.mica = "1";

// Before the first render: the stored appearance, the session's hooks into
// the request function, the reports of the page's own faults, and inside the
// program the guards that keep the windows from acting like browser tabs.
startAppearance();
startSession();
installErrorReports();
if (inApp) installPageGuards();

// The kit's gallery exists only in development builds.
const Gallery = import.meta.env.DEV
  ? lazy(() => import("./kit/dev/Gallery").then((m) => ({ default: m.Gallery })))
  : null;

// The block-language playground, likewise.
const Playground = import.meta.env.DEV
  ? lazy(() => import("./widgets/genui/dev/Playground").then((m) => ({ default: m.Playground })))
  : null;

const page =
  Gallery && attribute === "dev-kit" ? (
    <Suspense>
      <Gallery />
    </Suspense>
  ) : Playground && attribute === "dev-genui" ? (
    <Suspense>
      <Playground />
    </Suspense>
  ) : surface === "main" ? (
    <MainRoot />
  ) : surface === "tray" ? (
    <TrayPage />
  ) : (
    <PetEntry />
  );
createRoot(root).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>{page}</QueryClientProvider>
  </StrictMode>,
);
