// The tray flyout's entry; its page comes with the tray flyout.
export function TrayEntry() {
  return <div className="surface-placeholder" data-page="tray" />;
}
