// The reply text renderer and the copy text of a message.
export { copyWithoutZwsp, openLink, ReplyText, safeHref, type ReplyTextProps, type ReplyUi } from "./ReplyText";
export { copy_text, expand_markers, fileName, workspacePath } from "./markers";
export { cut_bare_link, remarkBareLinks, repair_text, ZWSP } from "./repair";
