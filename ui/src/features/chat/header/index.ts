// The chat page's header: mascot button, title menu and filed strip.
export { ChatHeader, type ChatHeaderProps } from "./ChatHeader";
export type { Filed } from "./FiledStrip";
export { mascotBadge, mascotLabel, type Badge } from "./badge";
export { MascotButton, PiboMark } from "./MascotButton";
export { channelMark, headerTitle, titleEntries, TitleButton, type HeaderChannel } from "./TitleMenu";
import "./header.css";
