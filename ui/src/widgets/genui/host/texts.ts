// Every text of the block host that can reach the user.
export const H = {
  notDrawn: "这块界面没画出来",
  generating: "界面正在生成",
  notFinished: "这条回话还没写完，等它说完再点",
  line: (line: number, message: string) => `第 ${line} 行：${message}`,
  crashed: (type: string, message: string) => `${type} 画不出来：${message}`,
};

export const CRASH_MAX = 200;
export const QUIET_MS = 1000;
export const POLL_MS = 2000;
export const NARROW_PX = 600;
