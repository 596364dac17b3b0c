// The right panel's "网页" page in its frame.
import { WEB_FOOTER, WebPanel, useWebState, webSubtitle } from "../../../features/webpanel";
import { PanelFrame } from "./PanelFrame";

export function WebPanelFrame({ onClose }: { onClose: () => void }) {
  const web = useWebState();
  return (
    <PanelFrame name="网页" subtitle={webSubtitle(web.url)} footer={WEB_FOOTER} onClose={onClose}>
      <WebPanel />
    </PanelFrame>
  );
}
