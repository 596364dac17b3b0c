// The right panel's web page and the page-wide web state.
export { PLACE_AGAIN_MS, WEB_FOOTER, WebPanel } from "./WebPanel";
export {
  followWebState,
  openWebPage,
  resetWebState,
  setWebState,
  takePending,
  useWebState,
  webState,
  webSubtitle,
  type WebState,
} from "../../widgets/webpanel/store";
