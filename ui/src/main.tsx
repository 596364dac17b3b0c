import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { MainPage } from "./pages/MainPage";
import { surfaceFromHash } from "./surfaces/surface";
import "./styles.css";

const root = document.getElementById("root")!;
const { surface, attribute } = surfaceFromHash(window.location.hash);
root.dataset.surface = attribute;
if (window.__TOVIX_MICA__) root.dataset.mica = "1";

// The tray flyout and the pet window draw their own pages once they exist.
const page = surface === "main" ? <MainPage /> : <div className="surface-placeholder" />;
createRoot(root).render(<StrictMode>{page}</StrictMode>);
